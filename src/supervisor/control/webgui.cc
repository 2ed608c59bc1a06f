/*
 * Maps a URL path onto a file under a root directory and answers with the file's bytes and a
 * content type, or with a plain-text 404 or 405. The path is first cleaned by text alone. Each
 * candidate is then resolved with realpath and kept only if it stays under the resolved root, so
 * symbolic links are checked as well. A directory is answered through its index.html, which goes
 * through the same check.
 */
#include "supervisor/control/webgui.h"

#include <httplib.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace orvane::supervisor {
namespace {

// 64 << 20 bytes, that is 64 MiB; a larger regular file answers 404 and is never read into memory.
constexpr off_t kMaxFileBytes = 64 << 20;

// The path's segments with "." and empty ones dropped and ".." applied, never
// above the root.
std::string CleanPath(const std::string& path) {
  // Example: "/a/./b/../../../c" keeps a and b, drops them on the first two "..", ignores the
  // third ".." at the root and yields "/c". An empty path yields "", which names the root itself.
  std::vector<std::string> segs;
  std::stringstream in(path);
  std::string seg;
  while (std::getline(in, seg, '/')) {
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
      continue;
    }
    segs.push_back(seg);
  }
  std::string out;
  for (const std::string& s : segs) out += "/" + s;
  return out;
}

// The real path of `path` when it lies inside `real_root`; empty otherwise.
std::string Inside(const std::string& real_root, const std::string& path) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return "";
  std::string real = buf;
  // The prefix is compared with a trailing "/" so that a sibling such as "/srv/webgui2" does not
  // pass for root "/srv/webgui".
  if (real == real_root || real.compare(0, real_root.size() + 1, real_root + "/") == 0) return real;
  return "";
}

void NotFound(httplib::Response& res) { ReplyText(res, 404, "404 page not found\n"); }

}  // namespace

std::string ContentTypeForPath(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},         {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},             {".png", "image/png"},
      {".jpg", "image/jpeg"},                {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},                 {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},         {".woff", "font/woff"},
      {".woff2", "font/woff2"},              {".xml", "text/xml; charset=utf-8"},
  };
  size_t dot = path.rfind('.');
  // The dot must come after the last slash, so "/a.d/file" has no extension and gets
  // application/octet-stream.
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) {
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [e, type] : kTypes)
      if (ext == e) return type;
  }
  return "application/octet-stream";
}

void ServeStaticFile(const std::string& root, const std::string& url_path, const std::string& method,
                     httplib::Response& res) {
  if (method != "GET" && method != "HEAD") return ReplyText(res, 405, "405 method not allowed\n");
  // A NUL would cut the C string handed to realpath, so such paths are refused before any lookup.
  if (url_path.find('\0') != std::string::npos) return NotFound(res);
  char buf[PATH_MAX];
  // The root is resolved again on each request, and a root that cannot be resolved answers 404.
  if (!realpath(root.c_str(), buf)) return NotFound(res);
  std::string real_root = buf;
  std::string file = Inside(real_root, real_root + CleanPath(url_path));
  struct stat st{};
  if (file.empty() || stat(file.c_str(), &st) != 0) return NotFound(res);
  if (S_ISDIR(st.st_mode)) {
    // index.html is checked again because it may itself be a link leading outside the root.
    file = Inside(real_root, file + "/index.html");
    if (file.empty() || stat(file.c_str(), &st) != 0) return NotFound(res);
  }
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) return NotFound(res);
  std::ifstream in(file, std::ios::binary);
  if (!in) return NotFound(res);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  res.status = 200;
  res.set_content(std::move(content), ContentTypeForPath(file));
}

HttpHandler SupervisorWebgui::CreateHandler() {
  std::string root = root_;
  return [root](ServerRequest& q, httplib::Response& r) { ServeStaticFile(root, q.http.path, q.http.method, r); };
}

}  // namespace orvane::supervisor
