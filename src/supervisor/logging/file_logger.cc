#include "supervisor/logging/file_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "supervisor/logging/background_closer.h"

namespace orvane::logging {
namespace {

Error BadArguments() { return Error::Fault(kFaultBadArguments, "BAD_ARGUMENTS"); }
Error Failed() { return Error::Fault(kFaultFailed, "FAILED"); }

// A read-only handle of a reader's own, closed on every way out.
class ReadHandle {
 public:
  explicit ReadHandle(const std::string& path) {
    do {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) error_ = Error::Errno("open " + path, errno);
  }
  ~ReadHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadHandle(const ReadHandle&) = delete;
  ReadHandle& operator=(const ReadHandle&) = delete;

  // The file's size, or the error of opening or of the look-up.
  Result<int64_t> Size(const std::string& path) const {
    if (fd_ < 0) return error_;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Error::Errno("stat " + path, errno);
    return static_cast<int64_t>(st.st_size);
  }

  // Reads exactly `count` bytes at `offset`; a short read is an error.
  Result<std::string> ReadAt(const std::string& path, int64_t offset, int64_t count) const {
    std::string buf(static_cast<size_t>(count), '\0');
    size_t done = 0;
    while (done < buf.size()) {
      ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done, offset + done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Error::Errno("read " + path, errno);
      if (n == 0) return Error::Msg("read " + path + ": unexpected end of file");
      done += static_cast<size_t>(n);
    }
    return buf;
  }

 private:
  int fd_ = -1;
  Error error_;
};

// Writes the whole block; returns the count written and the failure, if any.
WriteResult WriteAll(int fd, std::string_view block, const std::string& name) {
  WriteResult r;
  while (r.n < block.size()) {
    ssize_t n = ::write(fd, block.data() + r.n, block.size() - r.n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.error = Error::Errno("write " + name, errno);
      return r;
    }
    r.n += static_cast<size_t>(n);
  }
  return r;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Renames `from` to `to`, replacing what is there. The old `to` is removed
// first: renaming over an existing file makes the file system flush the
// renamed file's pending data at once (a replace-by-rename safeguard), which
// would stall the writer for the whole backlog at every rotation. A handle on
// the old `to` is held across its removal and closed in the background, so
// that freeing its pages does not stall the writer either.
void ReplaceFile(const std::string& from, const std::string& to) {
  int old_fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  (void)::unlink(to.c_str());
  (void)::rename(from.c_str(), to.c_str());
  CloseInBackground(old_fd);
}

}  // namespace

std::string BackupFileName(const std::string& name, int n) { return fmt::format("{}.{}", name, n); }

FileLogger::FileLogger(std::string name, int64_t max_size, int backups,
                       std::shared_ptr<LogEventEmitter> emitter, std::shared_ptr<Locker> locker)
    : name_(std::move(name)),
      max_size_(max_size),
      backups_(backups),
      emitter_(emitter ? std::move(emitter) : std::make_shared<NullLogEventEmitter>()),
      locker_(locker ? std::move(locker) : std::make_shared<NullLocker>()) {
  std::lock_guard<std::mutex> lock(mu_);
  (void)openFile(false);
}

FileLogger::~FileLogger() {
  if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<FileLogger> NewFileLogger(std::string name, int64_t max_size, int backups,
                                          std::shared_ptr<LogEventEmitter> emitter,
                                          std::shared_ptr<Locker> locker) {
  return std::make_shared<FileLogger>(std::move(name), max_size, backups, std::move(emitter),
                                      std::move(locker));
}

Error FileLogger::openFile(bool trunc) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  struct stat st;
  bool found = ::stat(name_.c_str(), &st) == 0;
  int flags = O_RDWR | O_APPEND | O_CLOEXEC;
  if (trunc || !found) {
    flags |= O_CREAT | O_TRUNC;
  } else {
    file_size_ = st.st_size;
  }
  int fd;
  do {
    fd = ::open(name_.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Error err = Error::Errno("open " + name_, errno);
    std::string line = fmt::format("Fail to open log file --{}-- with error {}\n", name_, err.message());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return err;
  }
  fd_ = fd;
  return Error();
}

void FileLogger::backupFiles() {
  for (int i = backups_ - 1; i > 0; i--) {
    std::string from = BackupFileName(name_, i);
    if (Exists(from)) ReplaceFile(from, BackupFileName(name_, i + 1));
  }
  ReplaceFile(name_, BackupFileName(name_, 1));
}

Error FileLogger::rotateIfNeeded() {
  if (file_size_ < max_size_) return Error();
  struct stat st;
  if (::stat(name_.c_str(), &st) != 0) {
    int err = errno;
    // The file was removed under us: later output would go to a file nobody
    // can read, so start a new one at the path (this write still reports it).
    if (err == ENOENT) (void)openFile(false);
    return Error::Errno("stat " + name_, err);
  }
  file_size_ = st.st_size;
  if (file_size_ < max_size_) return Error();
  ::close(fd_);
  fd_ = -1;
  backupFiles();
  (void)openFile(true);  // printed by openFile; the writer is not told
  return Error();
}

WriteResult FileLogger::Write(std::string_view block) {
  LockerGuard guard(*locker_);
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ < 0) return {0, Error::Errno("write " + name_, EINVAL)};
  WriteResult r = WriteAll(fd_, block, name_);
  if (r.error.failed()) return r;
  emitter_->emitLogEvent(block);
  file_size_ += static_cast<int64_t>(r.n);
  r.error = rotateIfNeeded();
  return r;
}

Error FileLogger::ClearCurLogFile() {
  LockerGuard guard(*locker_);
  std::lock_guard<std::mutex> lock(mu_);
  return openFile(true);
}

Error FileLogger::ClearAllLogFile() {
  LockerGuard guard(*locker_);
  std::lock_guard<std::mutex> lock(mu_);
  for (int i = backups_; i > 0; i--) {
    std::string path = BackupFileName(name_, i);
    if (!Exists(path)) continue;
    if (::unlink(path.c_str()) != 0) {
      return Error::Fault(kFaultFailed, Error::Errno("remove " + path, errno).message());
    }
  }
  Error err = openFile(true);
  if (err.failed()) return Error::Fault(kFaultFailed, err.message());
  return Error();
}

Error FileLogger::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ < 0) return Error();
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0 && errno != EINTR) return Error::Errno("close " + name_, errno);
  return Error();
}

int64_t FileLogger::fileSize() const {
  std::lock_guard<std::mutex> lock(mu_);
  return file_size_;
}

Result<std::string> FileLogger::ReadLog(int64_t offset, int64_t length) {
  if ((offset < 0 && length != 0) || (offset >= 0 && length < 0)) return BadArguments();
  LockerGuard guard(*locker_);
  ReadHandle file(name_);
  Result<int64_t> size = file.Size(name_);
  if (!size.ok()) return Failed();
  int64_t start = 0;
  int64_t count = 0;
  if (offset < 0) {
    start = std::max<int64_t>(*size + offset, 0);
    count = *size - start;
  } else if (length == 0) {
    if (offset > *size) return std::string();
    start = offset;
    count = *size - offset;
  } else {
    if (offset >= *size) return std::string();
    start = offset;
    count = std::min(length, *size - offset);
  }
  Result<std::string> text = file.ReadAt(name_, start, count);
  if (!text.ok()) return Failed();
  return text;
}

TailRead FileLogger::ReadTailLog(int64_t offset, int64_t length) {
  if (offset < 0) return {"", offset, false, Error::Msg("offset should not be less than 0")};
  if (length < 0) return {"", offset, false, Error::Msg("length should be not be less than 0")};
  LockerGuard guard(*locker_);
  ReadHandle file(name_);
  Result<int64_t> size = file.Size(name_);
  if (!size.ok()) return {"", 0, false, size.error()};
  if (offset >= *size) return {"", *size, true, Error()};
  int64_t count = std::min(length, *size - offset);
  Result<std::string> text = file.ReadAt(name_, offset, count);
  if (!text.ok()) return {"", offset, false, text.error()};
  return {std::move(*text), offset + count, false, Error()};
}

}  // namespace orvane::logging
