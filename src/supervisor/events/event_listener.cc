/*
 * Runs the supervisor's side of one event-listener child on a thread of its own. HandleEvent
 * encodes an event with its header and pool serial and appends it to a bounded queue under mu_.
 * Run waits for the child's READY line, writes a copy of the oldest queued event, reads a RESULT
 * frame, and removes the event only on OK. The destructor sets stopping_, wakes the queue wait and
 * interrupts the stream before joining the task. MarkEnded publishes the task's end for the
 * registry and for WaitEnded.
 */
#include "supervisor/events/event_listener.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/log.h"

namespace orvane::events {
namespace {

// Longest line and payload kept from the child; longer ones are consumed and
// cut, so a child cannot make the supervisor hold unbounded memory.
constexpr size_t kMaxLineKept = 4096;
constexpr size_t kMaxPayloadKept = 4096;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Splits on runs of whitespace and drops empty pieces, so "RESULT  2\n" gives ["RESULT", "2"] and
// a blank line gives no fields.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// A decimal integer with an optional sign, as the result length is written.
Result<int64_t> ParseInt(const std::string& text) {
  // The sign is optional but must be followed by at least one digit. "" and "+" fail, "12a" fails,
  // and "-5" parses to -5, which readResult then rejects.
  size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  bool digits = i < text.size();
  for (size_t k = i; k < text.size(); ++k) digits = digits && text[k] >= '0' && text[k] <= '9';
  if (!digits) return Error::Msg(fmt::format("strconv.Atoi: parsing \"{}\": invalid syntax", text));
  // errno is cleared first because strtoll sets it only on overflow, so a digit string past the
  // int64 range gets the out-of-range error.
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE) {
    return Error::Msg(fmt::format("strconv.Atoi: parsing \"{}\": value out of range", text));
  }
  return static_cast<int64_t>(v);
}

}  // namespace

EventListener::EventListener(std::string pool, std::string server, int read_fd, int write_fd,
                             int bufferSize)
    : pool_(std::move(pool)),
      server_(std::move(server)),
      bufferSize_(bufferSize),
      stream_(read_fd, write_fd) {
  // The thread starts in the constructor body, after every member the task reads has been built.
  task_ = std::thread([this] { Run(); });
}

EventListener::~EventListener() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  // stopping_ is set before the join, so a task waiting in getFirstEvent returns false instead of
  // waiting forever. The Interrupt call follows, and Run leaves the resulting stream failures
  // unlogged by checking interrupted().
  cond_.notify_all();
  stream_.Interrupt();
  task_.join();
}

std::string EventListener::encodeEvent(const Event& event) {
  std::string body = event.GetBody();
  // The pool serial is drawn here, before HandleEvent checks the queue, so a dropped event still
  // uses one. len counts only the body's bytes, not the header's.
  std::string out = fmt::format(
      "ver:3.0 server:{} serial:{} pool:{} poolserial:{} eventname:{} len:{}\n", server_,
      event.GetSerial(), pool_, eventPoolSerial().nextSerial(pool_), event.GetType(), body.size());
  out += body;
  return out;
}

void EventListener::HandleEvent(const Event& event) {
  std::string encoded = encodeEvent(event);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Accepts while the queue holds at most bufferSize events. With bufferSize 10, a queue of 10
    // grows to 11, and the next event is dropped.
    if (static_cast<int64_t>(events_.size()) <= bufferSize_) {
      events_.push_back(std::move(encoded));
      cond_.notify_one();
      return;
    }
  }
  applog::WithField("eventListener", pool_).Error("events reaches the bufferSize, discard the events");
}

bool EventListener::getFirstEvent(std::string* event) {
  std::unique_lock<std::mutex> lock(mu_);
  cond_.wait(lock, [this] { return stopping_ || !events_.empty(); });
  if (stopping_) return false;
  *event = events_.front();
  return true;
}

void EventListener::removeFirstEvent() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!events_.empty()) events_.pop_front();
}

std::vector<std::string> EventListener::PendingEvents() {
  std::lock_guard<std::mutex> lock(mu_);
  return std::vector<std::string>(events_.begin(), events_.end());
}

Error EventListener::waitForReady() {
  applog::Debug("start to check if event listener program is ready");
  std::string line;
  while (true) {
    if (Error e = stream_.ReadLine(&line, kMaxLineKept); e.failed()) return e;
    // Other lines are skipped. The match includes the newline, so "READY" without it, or followed
    // by "\r\n", does not count as ready.
    if (line == "READY\n") break;
  }
  applog::WithField("eventListener", pool_).Debug("the event listener is ready");
  return Error();
}

Result<std::string> EventListener::readResult() {
  std::string line;
  if (Error e = stream_.ReadLine(&line, kMaxLineKept); e.failed()) return e;
  std::vector<std::string> fields = Fields(line);
  // A frame is the line "RESULT <n>" followed by exactly n payload bytes, for example "RESULT 2\n"
  // and then "OK".
  if (fields.size() != 2 || fields[0] != "RESULT") return Error::Msg("Fail to read the result");
  Result<int64_t> n = ParseInt(fields[1]);
  if (!n.ok()) return n.error();
  if (*n < 0) return Error::Msg("Fail to read the result because the result bytes is less than 0");
  std::string payload;
  if (Error e = stream_.ReadExact(static_cast<uint64_t>(*n), &payload, kMaxPayloadKept);
      e.failed()) {
    return e;
  }
  return payload;
}

// The protocol: wait for READY, send the oldest event, read its RESULT; an
// event leaves the queue only when the child answered OK. Ends when the wait
// for READY fails (the child's output ended) or the listener is destroyed.
void EventListener::Run() {
  applog::Entry log = applog::WithField("eventListener", pool_);
  std::string event;
  while (true) {
    if (Error e = waitForReady(); e.failed()) {
      if (!stream_.interrupted()) log.Warn("fail to read from event listener, the event listener may exit");
      break;
    }
    // FAIL and a failed result read end this inner loop with the event still queued, so it is sent
    // again after the next READY. An unknown payload sets resend and writes the same event again
    // at once, without waiting for READY.
    bool resend = true;
    while (resend) {
      resend = false;
      if (!getFirstEvent(&event)) break;
      if (Error e = stream_.WriteAll(event); e.failed()) {
        if (!stream_.interrupted()) log.WithField("error", e).Warn("fail to send event");
        break;
      }
      Result<std::string> result = readResult();
      if (!result.ok()) {
        if (!stream_.interrupted()) log.WithField("error", result.error()).Warn("fail to read result");
      } else if (*result == "OK") {
        removeFirstEvent();
        log.Info("succeed to send the event");
      } else if (*result == "FAIL") {
        log.Warn("fail to send the event");
      } else {
        log.WithField("result", *result).Warn("unknown result from listener");
        resend = true;
      }
    }
  }
  // Reached on every exit of the outer loop, so Ended becomes true whether the child's output
  // ended or the listener is being destroyed.
  MarkEnded();
}

void EventListener::MarkEnded() {
  std::lock_guard<std::mutex> lock(mu_);
  // The flag is stored under mu_, so WaitEnded cannot test its predicate and then miss this
  // notify.
  ended_.store(true, std::memory_order_release);
  ended_cond_.notify_all();
}

bool EventListener::WaitEnded(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return ended_cond_.wait_for(lock, timeout, [this] { return Ended(); });
}

std::shared_ptr<EventListener> NewEventListener(std::string pool, std::string server, int read_fd,
                                                int write_fd, int bufferSize) {
  return std::make_shared<EventListener>(std::move(pool), std::move(server), read_fd, write_fd,
                                         bufferSize);
}

}  // namespace orvane::events
