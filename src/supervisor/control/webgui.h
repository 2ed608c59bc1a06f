// SupervisorWebgui: static pages under "/", served from a directory
// ("./webgui" relative to the working directory). A directory is served by
// its "index.html"; there are no listings; a path never leads outside the
// directory, through ".." or through a symbolic link. Stateless apart from
// the directory name: safe from many threads.
#pragma once

#include <string>

#include "supervisor/control/router.h"

namespace orvane::supervisor {

class Supervisor;

class SupervisorWebgui {
 public:
  explicit SupervisorWebgui(Supervisor* s, std::string root = "webgui") : supervisor_(s), root_(std::move(root)) {}

  HttpHandler CreateHandler();

 private:
  Supervisor* supervisor_;
  std::string root_;
};

inline SupervisorWebgui NewSupervisorWebgui(Supervisor* s) { return SupervisorWebgui(s); }

// The content type of a file name, by its extension.
std::string ContentTypeForPath(const std::string& path);
// Serves `url_path` (already URL-decoded) from directory `root`.
void ServeStaticFile(const std::string& root, const std::string& url_path, const std::string& method,
                     httplib::Response& res);

}  // namespace orvane::supervisor
