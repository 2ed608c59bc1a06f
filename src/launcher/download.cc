#include "launcher/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/http_client.h"

namespace orvane {
namespace {

// The destination file, opened at the first byte (or at the end for an
// empty body) and closed on every path.
class Destination {
 public:
  explicit Destination(std::string path) : path_(std::move(path)) {}
  ~Destination() {
    if (fd_ >= 0) ::close(fd_);
  }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  Error Open() {
    if (fd_ >= 0) return Error();
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd_ < 0 ? Error::Errno("open " + path_, errno) : Error();
  }
  Error Write(std::string_view data) {
    if (Error e = Open(); e.failed()) return e;
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Error::Errno("write " + path_, errno);
      data.remove_prefix(static_cast<size_t>(n));
    }
    return Error();
  }
  Error Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) != 0 ? Error::Errno("close " + path_, errno) : Error();
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

Error DownloadFile(const std::string& url, const std::string& path, const DownloadLimits& limits) {
  HttpRequest req;
  req.url = url;
  req.low_speed_bytes = limits.low_speed_bytes;
  req.low_speed_time = limits.low_speed_time;
  Destination dest(path);
  Error write_error;
  auto resp = HttpDo(req, [&](std::string_view chunk) {
    write_error = dest.Write(chunk);
    return write_error.ok();
  });
  if (write_error.failed()) return write_error;
  if (!resp.ok()) return resp.error();
  if (Error e = dest.Open(); e.failed()) return e;
  return dest.Close();
}

}  // namespace orvane
