// A real HTTP server on 127.0.0.1 for the manifest tests: serves fixed
// bodies with a status, redirects, a path that stalls until the server is
// stopped, and one whose body breaks off. Started by the constructor,
// stopped by the destructor.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace orvane::launcher {

class ManifestServer {
 public:
  // Paths with built-in behaviour.
  static constexpr const char* kStallPath = "/stall";
  static constexpr const char* kBrokenPath = "/broken";

  ManifestServer();
  ~ManifestServer();
  ManifestServer(const ManifestServer&) = delete;
  ManifestServer& operator=(const ManifestServer&) = delete;

  void Serve(const std::string& path, int status, const std::string& body);
  void Redirect(const std::string& path, const std::string& location);
  std::string Url(const std::string& path) const;

 private:
  struct Route {
    int status = 200;
    std::string body;
    std::string location;
  };
  void Handle(const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::map<std::string, Route> routes_;
};

}  // namespace orvane::launcher
