// Manager: the registry of the supervisor's processes, one per program
// instance and per event listener, looked up by name or by group pattern.
// Walks over the programs follow their start order ("depends_on", then
// "priority"); event listeners are kept apart and never walked or found.
//
// Thread-safety: every member may be called from any thread. One lock guards
// both maps; ForEachProcess runs its action under it, so an action must not
// call back into the manager. Threads started by AsyncForEachProcess are
// joined at the latest when the manager is destroyed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "supervisor/config/entry.h"
#include "supervisor/process/process.h"
#include "supervisor/process/process_queue.h"

namespace orvane::process {

class Manager {
 public:
  using Action = std::function<void(const std::shared_ptr<Process>&)>;

  // `options` are handed to every process the manager creates.
  explicit Manager(ProcessOptions options = {});
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // The process of a program or event-listener entry: the existing one of
  // that name (unchanged) or a new one; null for other entries.
  std::shared_ptr<Process> CreateProcess(const std::string& supervisorID, const config::EntryPtr& entry);
  void Add(const std::string& name, std::shared_ptr<Process> process);
  // Takes the program process out of the registry; null when there was none.
  std::shared_ptr<Process> Remove(const std::string& name);
  // The one process `name` ("web" or "group:web") names; null otherwise.
  std::shared_ptr<Process> Find(const std::string& name);
  // "web", "group:web" or "group:*".
  std::vector<std::shared_ptr<Process>> FindMatch(const std::string& pattern);
  // Forgets every program process; event listeners stay.
  void Clear();
  // Runs `action` on every program process in start order, under the lock.
  void ForEachProcess(const Action& action);
  // Runs `action` on every program process, each on a thread of its own, and
  // puts the process on `results` when done; returns the number of threads.
  size_t AsyncForEachProcess(const Action& action, ProcessQueue& results);
  // Starts (without waiting) every program whose "autostart" is exactly "true".
  void StartAutoStartPrograms();
  // Stops every program in parallel; returns when all have stopped.
  void StopAllProcesses();

 private:
  std::shared_ptr<Process> createProgram(const std::string& supervisorID, const config::EntryPtr& entry);
  std::shared_ptr<Process> createEventListener(const std::string& supervisorID, const config::EntryPtr& entry);
  // Program processes in start order; the lock must be held.
  std::vector<std::shared_ptr<Process>> startOrder() const;
  void joinFinished(bool all);

  const ProcessOptions options_;
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<Process>> procs_;           // guarded by lock_
  std::map<std::string, std::shared_ptr<Process>> eventListeners_;  // guarded by lock_

  struct AsyncThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex async_mu_;
  std::vector<AsyncThread> async_;  // guarded by async_mu_
};

}  // namespace orvane::process
