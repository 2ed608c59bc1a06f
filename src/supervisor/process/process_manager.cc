/*
 * Keeps program processes and event listeners in two name-keyed maps under one mutex, creating
 * each process at most once per name. Lookups and walks read only the program map. Walks use
 * config::SortProgram over the processes' config entries, and AsyncForEachProcess runs one thread
 * per process. Those threads are recorded with a done flag; each later AsyncForEachProcess joins
 * the finished ones, and the destructor joins all.
 */
#include "supervisor/process/process_manager.h"

#include <atomic>

#include "base/log.h"
#include "supervisor/config/process_sort.h"

namespace orvane::process {

Manager::Manager(ProcessOptions options) : options_(options) {}

// Joins every async thread, finished or not, so destruction blocks until each action has returned.
Manager::~Manager() { joinFinished(true); }

std::shared_ptr<Process> Manager::CreateProcess(const std::string& supervisorID,
                                                const config::EntryPtr& entry) {
  std::lock_guard<std::mutex> lock(lock_);
  if (entry->IsProgram()) return createProgram(supervisorID, entry);
  if (entry->IsEventListener()) return createEventListener(supervisorID, entry);
  return nullptr;
}

std::shared_ptr<Process> Manager::createProgram(const std::string& supervisorID,
                                                const config::EntryPtr& entry) {
  const std::string name = entry->GetProgramName();
  // operator[] inserts an empty slot that is filled only when null. A second create with the same
  // name therefore returns the first process, ignores the new entry, and still logs "create".
  std::shared_ptr<Process>& slot = procs_[name];
  if (!slot) slot = Process::NewProcess(supervisorID, entry, options_);
  applog::Info("create process:", name);
  return slot;
}

std::shared_ptr<Process> Manager::createEventListener(const std::string& supervisorID,
                                                      const config::EntryPtr& entry) {
  const std::string name = entry->GetEventListenerName();
  std::shared_ptr<Process>& slot = eventListeners_[name];
  if (!slot) slot = Process::NewProcess(supervisorID, entry, options_);
  applog::Info("create event listener:", name);
  return slot;
}

void Manager::Add(const std::string& name, std::shared_ptr<Process> process) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Replaces any process already stored under that name.
    procs_[name] = std::move(process);
  }
  applog::Info("add process:", name);
}

std::shared_ptr<Process> Manager::Remove(const std::string& name) {
  std::shared_ptr<Process> removed;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = procs_.find(name);
    if (it != procs_.end()) {
      removed = std::move(it->second);
      procs_.erase(it);
    }
  }
  // Logged even when no process of that name existed.
  applog::Info("remove process:", name);
  return removed;
}

void Manager::Clear() {
  // `dropped` is declared before the lock, so it is destroyed after the unlock. Any Process freed
  // here is destroyed outside `lock_`.
  std::map<std::string, std::shared_ptr<Process>> dropped;
  std::lock_guard<std::mutex> lock(lock_);
  dropped.swap(procs_);
}

// SortProgram orders config entries, and each entry is mapped back to its process by pointer
// identity. Null processes and non-program entries are skipped.
std::vector<std::shared_ptr<Process>> Manager::startOrder() const {
  std::vector<config::EntryPtr> entries;
  std::map<const config::Entry*, std::shared_ptr<Process>> by_entry;
  for (const auto& [name, p] : procs_) {
    if (!p || !p->config()->IsProgram()) continue;
    entries.push_back(p->config());
    by_entry.emplace(p->config().get(), p);
  }
  std::vector<std::shared_ptr<Process>> ordered;
  for (const config::EntryPtr& entry : config::SortProgram(entries)) {
    auto it = by_entry.find(entry.get());
    if (it != by_entry.end()) ordered.push_back(it->second);
  }
  return ordered;
}

void Manager::ForEachProcess(const Action& action) {
  std::lock_guard<std::mutex> lock(lock_);
  for (const auto& p : startOrder()) action(p);
}

size_t Manager::AsyncForEachProcess(const Action& action, ProcessQueue& results) {
  // Reaping finished threads first keeps `async_` from growing over repeated calls.
  joinFinished(false);
  std::lock_guard<std::mutex> lock(lock_);
  // The lock order is `lock_` then `async_mu_`; joinFinished takes `async_mu_` alone.
  std::lock_guard<std::mutex> async_lock(async_mu_);
  size_t n = 0;
  for (const auto& p : startOrder()) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    // `results` is captured by reference, so the queue must outlive these threads. `done` is set
    // only after the push.
    async_.push_back({std::thread([action, p, &results, done] {
                        action(p);
                        results.Push(p);
                        done->store(true);
                      }),
                      done});
    ++n;
  }
  return n;
}

void Manager::joinFinished(bool all) {
  std::lock_guard<std::mutex> lock(async_mu_);
  for (auto it = async_.begin(); it != async_.end();) {
    if (all || it->done->load()) {
      it->thread.join();
      it = async_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<std::shared_ptr<Process>> Manager::FindMatch(const std::string& pattern) {
  std::vector<std::shared_ptr<Process>> found;
  // Without a colon the name is looked up exactly. Otherwise the pattern splits at the first
  // colon: "web:api" gives group "web" and name "api", and "*" matches any name.
  const size_t colon = pattern.find(':');
  if (colon == std::string::npos) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = procs_.find(pattern);
    if (it != procs_.end() && it->second) found.push_back(it->second);
  } else {
    const std::string group = pattern.substr(0, colon);
    const std::string name = pattern.substr(colon + 1);
    ForEachProcess([&](const std::shared_ptr<Process>& p) {
      if (p->GetGroup() == group && (name == "*" || p->GetName() == name)) found.push_back(p);
    });
  }
  if (found.empty()) applog::Info("fail to find process:", pattern);
  return found;
}

std::shared_ptr<Process> Manager::Find(const std::string& name) {
  std::vector<std::shared_ptr<Process>> found = FindMatch(name);
  // Exactly one match is accepted, and it must equal `name` in one of the two forms. "grp:*"
  // matching a single process is still rejected.
  if (found.size() != 1) return nullptr;
  const std::shared_ptr<Process>& p = found[0];
  if (p->GetName() == name || p->GetGroup() + ":" + p->GetName() == name) return p;
  return nullptr;
}

void Manager::StartAutoStartPrograms() {
  ForEachProcess([](const std::shared_ptr<Process>& p) {
    // The "autostart" setting is compared as text, with "true" when unset.
    if (p->config()->GetString("autostart", "true") == "true") p->Start(false);
  });
}

void Manager::StopAllProcesses() {
  std::vector<std::thread> stoppers;
  ForEachProcess([&](const std::shared_ptr<Process>& p) {
    // Threads are created under the manager lock but joined after ForEachProcess returns, so the
    // stops run in parallel and the waiting happens outside `lock_`.
    stoppers.emplace_back([p] { p->Stop(true); });
  });
  for (std::thread& t : stoppers) t.join();
}

}  // namespace orvane::process
