/*
 * Orders program entries for start-up in two parts. Entries whose program name takes part in any
 * "depends_on" relation, as dependent or as dependency, are ordered by a deterministic topological
 * sort over a graph of names. The other entries follow, stably sorted by priority. A name can
 * stand for several entries, which keep their input order within it, and graph names without an
 * entry only shape the order.
 */
#include "supervisor/config/process_sort.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "supervisor/config/value_text.h"

namespace orvane::config {
namespace {

struct Program {
  EntryPtr entry;
  std::string name;
};

// Names of the dependency graph, as indices in name order.
struct Graph {
  std::vector<std::string> names;                 // sorted
  std::vector<std::set<size_t>> depends_on;       // distinct dependencies of each name
  // Names that appear only as dependencies keep false here and are placed first.
  std::vector<bool> has_list;                     // declared a non-empty "depends_on"
  std::vector<std::vector<size_t>> dependents;    // reverse edges
};

Graph BuildGraph(const std::map<std::string, std::vector<std::string>>& lists) {
  std::set<std::string> all;
  for (const auto& [name, deps] : lists) {
    all.insert(name);
    all.insert(deps.begin(), deps.end());
  }
  Graph g;
  g.names.assign(all.begin(), all.end());
  std::unordered_map<std::string, size_t> index;
  // Indices follow name order, which makes every later tie-break pick the smallest name.
  for (size_t i = 0; i < g.names.size(); ++i) index[g.names[i]] = i;
  g.depends_on.resize(g.names.size());
  g.has_list.assign(g.names.size(), false);
  g.dependents.resize(g.names.size());
  for (const auto& [name, deps] : lists) {
    size_t i = index[name];
    g.has_list[i] = true;
    // The set drops repeated dependencies, so pending counts each distinct one once.
    for (const std::string& d : deps) g.depends_on[i].insert(index[d]);
  }
  for (size_t i = 0; i < g.names.size(); ++i) {
    // Filled in ascending i, so each dependents list is in name order.
    for (size_t d : g.depends_on[i]) g.dependents[d].push_back(i);
  }
  return g;
}

// Kahn's algorithm over the graph; a cycle is broken by placing the unplaced
// name with the fewest unplaced dependencies (smallest name on ties).
std::vector<std::string> DependencyOrder(const Graph& g) {
  size_t n = g.names.size();
  std::vector<size_t> pending(n);
  std::vector<bool> placed(n, false);
  std::vector<std::string> order;
  std::deque<size_t> released;
  auto place = [&](size_t i) {
    placed[i] = true;
    order.push_back(g.names[i]);
    released.push_back(i);
  };
  for (size_t i = 0; i < n; ++i) pending[i] = g.depends_on[i].size();
  for (size_t i = 0; i < n; ++i) {
    if (!g.has_list[i]) place(i);
  }
  while (order.size() < n) {
    while (!released.empty()) {
      size_t done = released.front();
      released.pop_front();
      for (size_t d : g.dependents[done]) {
        // A self-dependent name is placed only by the pick below, because it releases itself only
        // after it is already placed.
        if (!placed[d] && --pending[d] == 0) place(d);
      }
    }
    if (order.size() == n) break;
    size_t pick = n;
    for (size_t i = 0; i < n; ++i) {
      // Strict < keeps the smallest index on ties. For A on B, B on A and C on A, every pending
      // count is 1, so A is picked; releasing A frees B and C, giving A, B, C.
      if (!placed[i] && (pick == n || pending[i] < pending[pick])) pick = i;
    }
    place(pick);
  }
  return order;
}

std::vector<std::string> ReadDependsOn(const Entry& entry) {
  std::vector<std::string> names;
  if (!entry.HasParameter("depends_on")) return names;
  for (const std::string& item : SplitString(entry.GetString("depends_on", ""), ",")) {
    std::string_view name = TrimSpace(item);
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

}  // namespace

std::vector<EntryPtr> SortProgram(const std::vector<EntryPtr>& entries) {
  std::vector<Program> programs;
  std::map<std::string, std::vector<std::string>> lists;
  for (const EntryPtr& e : entries) {
    if (e == nullptr || !e->IsProgram()) continue;
    Program p{e, e->GetProgramName()};
    std::vector<std::string> deps = ReadDependsOn(*e);
    // Lists from entries sharing a program name are concatenated.
    if (!deps.empty()) {
      std::vector<std::string>& list = lists[p.name];
      list.insert(list.end(), deps.begin(), deps.end());
    }
    programs.push_back(std::move(p));
  }
  Graph graph = BuildGraph(lists);
  std::set<std::string> in_graph(graph.names.begin(), graph.names.end());
  std::unordered_map<std::string, std::vector<EntryPtr>> by_name;
  std::vector<std::pair<int64_t, EntryPtr>> free;
  for (const Program& p : programs) {
    if (in_graph.count(p.name) != 0) {
      by_name[p.name].push_back(p.entry);
    } else {
      free.emplace_back(p.entry->GetInt("priority", 999), p.entry);
    }
  }
  std::vector<EntryPtr> result;
  // Graph names without entries, such as a dependency on an unknown program, add nothing here.
  for (const std::string& name : DependencyOrder(graph)) {
    auto it = by_name.find(name);
    if (it != by_name.end()) result.insert(result.end(), it->second.begin(), it->second.end());
  }
  std::stable_sort(free.begin(), free.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [priority, entry] : free) result.push_back(std::move(entry));
  return result;
}

}  // namespace orvane::config
