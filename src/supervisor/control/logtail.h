// Logtail: the live view of a program's output under "/logtail/{program}/
// stdout" and ".../stderr". Each request attaches a channel logger to the
// program's composite logger and streams every block written from then on,
// chunk by chunk, until the client goes, the log is closed or the server is
// being destroyed. Holds only shared pointers: safe from many threads.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "supervisor/control/router.h"

namespace orvane::supervisor {

class Supervisor;

class Logtail {
 public:
  // How often an idle tail looks whether its client or the server is gone.
  static constexpr std::chrono::milliseconds kLookInterval{500};

  Logtail(Supervisor* s, std::shared_ptr<std::atomic<bool>> closing)
      : supervisor_(s), closing_(std::move(closing)) {}

  HttpHandler CreateHandler();
  void getStdoutLog(ServerRequest& req, httplib::Response& res) { getLog(req, res, true); }
  void getStderrLog(ServerRequest& req, httplib::Response& res) { getLog(req, res, false); }

 private:
  void getLog(ServerRequest& req, httplib::Response& res, bool stdout_log);

  Supervisor* supervisor_;
  std::shared_ptr<std::atomic<bool>> closing_;
};

inline Logtail NewLogtail(Supervisor* s, std::shared_ptr<std::atomic<bool>> closing) {
  return Logtail(s, std::move(closing));
}

}  // namespace orvane::supervisor
