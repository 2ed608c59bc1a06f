/*
 * Detects content changes in watched files by comparing MD5 digests between periodic listings.
 * AddItem records a baseline snapshot and publishes the item under mu_. The thread started by the
 * constructor then wakes once per period, copies the item pointers and, with the lock released,
 * rescans each item still registered, reusing the digests of files whose size and mtime are
 * unchanged. The difference between the old and new snapshot goes, file by file, through the
 * item's matcher to its callback.
 */
#include "supervisor/process/file_change_monitor.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>
#include <vector>

namespace orvane::process {
namespace fs = std::filesystem;

const char* FileChangeName(FileChange change) {
  switch (change) {
    case FileChange::kCreated: return "create";
    case FileChange::kChanged: return "write";
    case FileChange::kRemoved: return "remove";
  }
  return "unknown";
}

// Retries open on EINTR, hashes the file in 64 KiB reads and prints each digest byte as two
// lowercase hex digits, so an MD5 gives 32 characters.
Result<std::string> fileMd5(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::Errno("open '" + path + "'", errno);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  char buf[65536];
  Error err;
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    // An interrupted read is retried; any other error is kept so the descriptor is closed before
    // the error is returned.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = Error::Errno("read '" + path + "'", errno);
    if (n <= 0) break;
    EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (err.failed()) return err;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < len; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  return hex;
}

FileChangeMonitor::FileChangeMonitor(std::chrono::milliseconds period)
    : period_(period), thread_([this] { loop(); }) {}

// stopping_ is set under the lock so loop() cannot miss it between its check and its wait; the
// join also waits for any callback still running.
FileChangeMonitor::~FileChangeMonitor() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

FileChangeMonitor& FileChangeMonitor::Global() {
  // Never destroyed: callbacks may run until the very end of the program.
  static FileChangeMonitor* monitor = new FileChangeMonitor();
  return *monitor;
}

// The absolute, normalised path is the key, so one location named two ways is one item. The
// baseline is hashed before locking, so files already present are never reported as created.
void FileChangeMonitor::AddItem(const std::string& path, bool recursive, Matcher matcher,
                                Callback callback) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  auto item = std::make_shared<Item>();
  item->path = ec ? path : abs.lexically_normal().string();
  item->recursive = recursive;
  item->matcher = std::move(matcher);
  item->callback = std::move(callback);
  item->files = takeSnapshot(item->path, recursive, nullptr);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A replaced item is skipped by loop's identity check even if a round has already copied its
    // pointer.
    items_[item->path] = std::move(item);
  }
  cv_.notify_all();
}

size_t FileChangeMonitor::ItemCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return items_.size();
}

// Lists the regular files under `path` with their digests; a file whose size
// and modification time are those of `previous` keeps its recorded digest.
FileChangeMonitor::Snapshot FileChangeMonitor::takeSnapshot(const std::string& path, bool recursive,
                                                            const Snapshot* previous) {
  std::vector<std::string> files;
  std::error_code ec;
  // Errors are not reported: a missing or unreadable path gives an empty snapshot, so every file
  // recorded for it counts as removed.
  if (fs::is_directory(path, ec)) {
    const auto opts = fs::directory_options::skip_permission_denied;
    if (recursive) {
      for (auto it = fs::recursive_directory_iterator(path, opts, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) files.push_back(it->path().string());
      }
    } else {
      for (auto it = fs::directory_iterator(path, opts, ec); !ec && it != fs::directory_iterator();
           it.increment(ec)) {
        if (it->is_regular_file(ec)) files.push_back(it->path().string());
      }
    }
  } else if (fs::is_regular_file(path, ec)) {
    files.push_back(path);
  }
  Snapshot snap;
  for (const std::string& file : files) {
    struct stat st {};
    // A file that vanishes before stat, or cannot be hashed, is left out and so reads as removed
    // in this round.
    if (::stat(file.c_str(), &st) != 0) continue;
    // Nanoseconds since the epoch: 5 s plus 250 ns gives 5000000250.
    FileState state{st.st_size, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec, ""};
    if (previous != nullptr) {
      auto old = previous->find(file);
      // Matching size and mtime skip rehashing; a rewrite that keeps both is not noticed.
      if (old != previous->end() && old->second.size == state.size &&
          old->second.mtime_ns == state.mtime_ns) {
        snap.emplace(file, old->second);
        continue;
      }
    }
    Result<std::string> md5 = fileMd5(file);
    if (!md5.ok()) continue;
    state.digest = std::move(*md5);
    snap.emplace(file, std::move(state));
  }
  return snap;
}

// New names are reported as created, a differing digest as changed and vanished names as removed;
// rewriting identical content reports nothing. The snapshot is stored before callbacks run, so
// each change is reported once.
void FileChangeMonitor::checkItem(Item* item) {
  Snapshot now = takeSnapshot(item->path, item->recursive, &item->files);
  std::vector<std::pair<std::string, FileChange>> changes;
  for (const auto& [file, state] : now) {
    auto old = item->files.find(file);
    if (old == item->files.end()) {
      changes.emplace_back(file, FileChange::kCreated);
    } else if (old->second.digest != state.digest) {
      changes.emplace_back(file, FileChange::kChanged);
    }
  }
  for (const auto& [file, state] : item->files) {
    if (now.count(file) == 0) changes.emplace_back(file, FileChange::kRemoved);
  }
  item->files = std::move(now);
  for (const auto& [file, change] : changes) {
    if (item->matcher && !item->matcher(file)) continue;
    if (item->callback) item->callback(file, change);
  }
}

void FileChangeMonitor::loop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    // With no items the thread sleeps until AddItem or the destructor notifies it.
    if (items_.empty()) {
      cv_.wait(lock);
      continue;
    }
    // Each round first waits one full period; a true result means stopping_ was set.
    if (cv_.wait_for(lock, period_, [this] { return stopping_; })) break;
    std::vector<std::shared_ptr<Item>> items;
    for (const auto& [path, item] : items_) items.push_back(item);
    // The copied shared_ptrs keep the items alive while hashing and callbacks run without the
    // lock.
    lock.unlock();
    for (const auto& item : items) {
      {
        // An item replaced meanwhile (by a callback's restart) starts afresh.
        std::lock_guard<std::mutex> current(mu_);
        auto it = items_.find(item->path);
        if (it == items_.end() || it->second != item) continue;
      }
      checkItem(item.get());
    }
    lock.lock();
  }
}

}  // namespace orvane::process
