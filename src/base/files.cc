/*
 * POSIX file helpers that report failure as Error or Result: whole-file read and write, recursive
 * directory creation, and lookup of the working directory and absolute paths. open, read and write
 * are retried on EINTR, and descriptors are opened close-on-exec. Failures from open, read, write,
 * close and mkdir go through PathError, so they read "<op> <path>: <reason>".
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/path.h"

namespace orvane {
namespace {

// "<op> <path>: <reason>" with the reason in lower case, as the system says it.
Error PathError(const char* op, const std::string& path, int err) {
  // For example, "No such file or directory" becomes "no such file or directory", giving "open /x:
  // no such file or directory".
  std::string reason = std::strerror(err);
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Error::Msg(std::string(op) + " " + path + ": " + reason);
}

// Closes the descriptor on every return from ReadWholeFile's read loop, both on error and at end
// of file.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { ::close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

// Loops because write may accept fewer bytes than asked. Returns false with errno still set by the
// failing write.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

Result<std::string> ReadWholeFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return PathError("open", path, errno);
  FdCloser closer(fd);
  std::string out;
  // Reads in 64 KiB chunks and appends each one until read returns 0 at end of file.
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return PathError("read", path, errno);
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

Error WriteWholeFile(const std::string& path, std::string_view data, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return PathError("open", path, errno);
  if (!WriteAll(fd, data)) {
    // errno is saved first because the close below may overwrite it.
    int err = errno;
    ::close(fd);
    return PathError("write", path, err);
  }
  // An EINTR from close is not counted as a failure.
  if (::close(fd) != 0 && errno != EINTR) return PathError("close", path, errno);
  return {};
}

Error MakeDirAll(const std::string& path, mode_t mode) {
  struct stat st;
  // An existing directory is success. An existing non-directory fails with ENOTDIR.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return PathError("mkdir", path, ENOTDIR);
  }
  std::string clean = CleanPath(path);
  size_t slash = clean.find_last_of('/');
  // Creates the parents first. For example, "x/y/z" makes "x", then "x/y", then "z". slash > 0
  // stops the recursion at the root, so "/a" does not recurse.
  if (slash != std::string::npos && slash > 0) {
    Error parent = MakeDirAll(clean.substr(0, slash), mode);
    if (parent.failed()) return parent;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int err = errno;
    // A racing creator, or "a/b/.." style names: what counts is a directory now.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return PathError("mkdir", path, err);
  }
  return {};
}

Result<std::string> Getwd() {
  // Starts at 4096 bytes and doubles the buffer on ERANGE until the path fits. c_str() cuts the
  // result at the terminating NUL.
  std::string buf(4096, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.c_str());
    if (errno != ERANGE) return Error::Errno("getwd", errno);
    buf.resize(buf.size() * 2);
  }
}

Result<std::string> AbsPath(const std::string& path) {
  // An absolute path is only cleaned; a relative one is joined to the current working directory.
  if (!path.empty() && path[0] == '/') return CleanPath(path);
  auto cwd = Getwd();
  if (!cwd.ok()) return cwd.error();
  return JoinPath(*cwd, path);
}

// Write errors are ignored.
void WriteStdout(std::string_view text) { (void)WriteAll(STDOUT_FILENO, text); }

}  // namespace orvane
