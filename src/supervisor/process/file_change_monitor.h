// Watches files and directory trees for content changes by MD5 digest.
//
// Every period (10 s by default) one thread lists the files of every watched
// item again and reports, per file accepted by the item's matcher, whether it
// is new, changed or removed since the last look. Callbacks run on that thread,
// one after another, with no lock of the monitor held, so they may add items.
// Thread-safe. Global() is the process-wide instance, never destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/error.h"

namespace orvane::process {

enum class FileChange { kCreated, kChanged, kRemoved };

// "create", "write" or "remove".
const char* FileChangeName(FileChange change);

// Watches files for changed content.
class FileChangeMonitor {
 public:
  using Matcher = std::function<bool(const std::string& path)>;
  using Callback = std::function<void(const std::string& path, FileChange change)>;

  explicit FileChangeMonitor(std::chrono::milliseconds period = std::chrono::seconds(10));
  ~FileChangeMonitor();
  FileChangeMonitor(const FileChangeMonitor&) = delete;
  FileChangeMonitor& operator=(const FileChangeMonitor&) = delete;

  // Watches `path` (a file, or a directory: its files, and with `recursive`
  // those of every subdirectory). The files' current contents are recorded
  // now. Adding a path again replaces the earlier item.
  void AddItem(const std::string& path, bool recursive, Matcher matcher, Callback callback);
  size_t ItemCount() const;

  static FileChangeMonitor& Global();

 private:
  struct FileState {
    int64_t size = -1;
    int64_t mtime_ns = -1;
    std::string digest;
  };
  using Snapshot = std::map<std::string, FileState>;
  struct Item {
    std::string path;
    bool recursive = false;
    Matcher matcher;
    Callback callback;
    Snapshot files;  // touched only by the monitor thread after creation
  };

  void loop();
  void checkItem(Item* item);
  static Snapshot takeSnapshot(const std::string& path, bool recursive, const Snapshot* previous);

  const std::chrono::milliseconds period_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::shared_ptr<Item>> items_;  // guarded by mu_
  bool stopping_ = false;                                // guarded by mu_
  std::thread thread_;
};

// The MD5 digest of a file's content in hexadecimal.
Result<std::string> fileMd5(const std::string& path);

}  // namespace orvane::process
