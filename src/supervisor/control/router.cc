/*
 * Implements two dispatchers. HttpMux picks a handler by whole-path or prefix match on the raw
 * path. HttpRouter splits both templates and request paths into segments and compares them one by
 * one, filling ServerRequest::vars for the chosen route.
 */
#include "supervisor/control/router.h"

#include <httplib.h>

#include <algorithm>

namespace orvane::supervisor {
namespace {

// Drops the leading slash and cuts at each later one. "/a/b" gives ["a","b"], "/a/" gives ["a",""]
// and "/" gives [""]; an empty path gives no segments.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 1;  // paths begin with "/"
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

bool IsVariable(const std::string& seg) {
  // Needs at least one character between the braces, so "{}" is matched literally.
  return seg.size() > 2 && seg.front() == '{' && seg.back() == '}';
}

}  // namespace

void ReplyText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

void HttpMux::Handle(std::string pattern, HttpHandler handler) {
  routes_.emplace_back(std::move(pattern), std::move(handler));
}

void HttpMux::Serve(ServerRequest& req, httplib::Response& res) const {
  const std::string& path = req.http.path;
  const HttpHandler* best = nullptr;
  size_t best_len = 0;
  for (const auto& [pattern, handler] : routes_) {
    bool subtree = !pattern.empty() && pattern.back() == '/';
    bool match = subtree ? path.compare(0, pattern.size(), pattern) == 0 : path == pattern;
    // Using >= lets a later pattern of equal length replace an earlier one, as when the same
    // pattern is registered twice.
    if (match && pattern.size() >= best_len) {
      best = &handler;
      best_len = pattern.size();
    }
  }
  if (!best) return ReplyText(res, 404, "404 page not found\n");
  (*best)(req, res);
}

void HttpRouter::Route(std::string path_template, std::vector<std::string> methods, HttpHandler handler) {
  routes_.push_back({Split(path_template), std::move(methods), std::move(handler)});
}

bool HttpRouter::Match(const Entry& r, const std::vector<std::string>& path,
                       std::map<std::string, std::string>* vars) {
  if (r.segments.size() != path.size()) return false;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsVariable(r.segments[i])) {
      // A variable never matches an empty segment, so "/program/start/" does not reach the {name}
      // route.
      if (path[i].empty()) return false;
      (*vars)[r.segments[i].substr(1, r.segments[i].size() - 2)] = path[i];
    } else if (r.segments[i] != path[i]) {
      return false;
    }
  }
  return true;
}

void HttpRouter::Serve(ServerRequest& req, httplib::Response& res) const {
  std::vector<std::string> path = Split(req.http.path);
  bool known_path = false;
  // Routes are tried in registration order. The first whose path and method both fit wins, and
  // only its variables are stored in the request.
  for (const Entry& r : routes_) {
    std::map<std::string, std::string> vars;
    if (!Match(r, path, &vars)) continue;
    known_path = true;
    const std::string& m = req.http.method;
    bool allowed = r.methods.empty() || std::find(r.methods.begin(), r.methods.end(), m) != r.methods.end();
    if (!allowed) continue;
    req.vars = std::move(vars);
    return r.handler(req, res);
  }
  // The path matched some route, but no route accepted the method: 405 with an empty body.
  if (known_path) return ReplyText(res, 405, "");
  ReplyText(res, 404, "404 page not found\n");
}

}  // namespace orvane::supervisor
