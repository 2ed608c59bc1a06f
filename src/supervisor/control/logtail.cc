#include "supervisor/control/logtail.h"

#include <httplib.h>

#include "supervisor/logging/chan_logger.h"
#include "supervisor/supervisor.h"

namespace orvane::supervisor {

HttpHandler Logtail::CreateHandler() {
  auto self = std::make_shared<Logtail>(*this);
  auto router = std::make_shared<HttpRouter>();
  router->Route("/logtail/{program}/stdout", {},
                [self](ServerRequest& q, httplib::Response& r) { self->getStdoutLog(q, r); });
  router->Route("/logtail/{program}/stderr", {},
                [self](ServerRequest& q, httplib::Response& r) { self->getStderrLog(q, r); });
  return [router](ServerRequest& q, httplib::Response& r) { router->Serve(q, r); };
}

void Logtail::getLog(ServerRequest& req, httplib::Response& res, bool stdout_log) {
  std::shared_ptr<process::Process> p = supervisor_->GetManager().Find(req.vars["program"]);
  if (!p) {
    res.status = 400;
    return;
  }
  std::shared_ptr<logging::CompositeLogger> composite =
      stdout_log ? p->StdoutCompositeLog() : p->StderrCompositeLog();
  res.status = 200;
  if (!composite) return;
  // Compressing would hold blocks back until the compressor's buffer fills;
  // a live view sends each block as it comes. (The request is httplib's own
  // non-const object; its encoding is read when the response is written.)
  const_cast<httplib::Request&>(req.http).headers.erase("Accept-Encoding");
  auto reader = std::make_shared<logging::ChanReader>(composite, 100);
  std::shared_ptr<std::atomic<bool>> closing = closing_;
  res.set_chunked_content_provider("text/plain; charset=utf-8", [reader, closing](size_t, httplib::DataSink& sink) {
    std::string block;
    for (;;) {
      logging::BlockChannel::TakeStatus st = reader->Take(&block, kLookInterval);
      if (closing->load()) return false;
      if (st == logging::BlockChannel::TakeStatus::kClosed) {
        sink.done();
        return true;
      }
      if (st == logging::BlockChannel::TakeStatus::kBlock) return sink.write(block.data(), block.size());
      if (!sink.is_writable()) return false;  // idle: is the client still there?
    }
  });
}

}  // namespace orvane::supervisor
