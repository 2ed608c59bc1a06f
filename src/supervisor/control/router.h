// Request routing for the control server: the request record the handlers
// see, a path multiplexer (exact paths and "/"-ended prefixes, the longest
// pattern winning) and a route table with path templates ("{name}" matches
// one segment) and method lists, which answers 404 for no route and 405 for
// a known route asked with another method. Built once, then read-only: safe
// to use from many request threads.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace orvane::supervisor {

// One request as the control handlers see it.
struct ServerRequest {
  const httplib::Request& http;
  std::string body;                          // the whole request body
  std::map<std::string, std::string> vars;   // path template variables
};

using HttpHandler = std::function<void(ServerRequest& req, httplib::Response& res)>;

// Sets a plain-text body with the given status.
void ReplyText(httplib::Response& res, int status, const std::string& text);

// Exact paths ("/RPC2") and subtree prefixes ("/program/"); the longest
// matching pattern wins. No match: 404.
class HttpMux {
 public:
  void Handle(std::string pattern, HttpHandler handler);
  void Serve(ServerRequest& req, httplib::Response& res) const;

 private:
  std::vector<std::pair<std::string, HttpHandler>> routes_;
};

// Path templates with optional method lists (empty: any method).
class HttpRouter {
 public:
  void Route(std::string path_template, std::vector<std::string> methods, HttpHandler handler);
  void Serve(ServerRequest& req, httplib::Response& res) const;

 private:
  struct Entry {
    std::vector<std::string> segments;
    std::vector<std::string> methods;
    HttpHandler handler;
  };
  static bool Match(const Entry& r, const std::vector<std::string>& path,
                    std::map<std::string, std::string>* vars);
  std::vector<Entry> routes_;
};

}  // namespace orvane::supervisor
