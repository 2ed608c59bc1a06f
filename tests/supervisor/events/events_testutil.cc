/*
 * Test helpers for the event tests. LogLines redirects the application log into a vector guarded
 * by a mutex, with a condition variable that WaitFor sleeps on. ListenerChild spawns python3
 * running listener_child.py, with pipes on the child's descriptors 0, 1 and 3 plus a temporary
 * record file. The child writes every frame it receives into that file, and Received splits it
 * back into frames. IdleListener builds a listener on a pipe nobody writes to, and HeaderField and
 * Body pick apart encoded events.
 */
#include "events_testutil.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/log.h"

extern char** environ;

namespace orvane::events::testing {
namespace {

// Each part must occur somewhere in the line; an empty parts list matches every line.
bool ContainsAll(const std::string& line, const std::vector<std::string>& parts) {
  return std::all_of(parts.begin(), parts.end(),
                     [&](const std::string& p) { return line.find(p) != std::string::npos; });
}

// The script path is rooted at ORVANE_SOURCE_DIR, or at the current directory when that is unset.
std::string ChildScript() {
  const char* src = std::getenv("ORVANE_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/supervisor/events/listener_child.py";
}

void MakePipe(int fds[2]) {
  // O_CLOEXEC keeps these ends out of any program spawned later; the dup2 copies made for the
  // child do not carry the flag, so only its descriptors 0, 1 and 3 survive exec.
  if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
}

}  // namespace

LogLines::LogLines() {
  // The callback runs on whichever thread logs, so it appends under mu_ and wakes every WaitFor
  // caller to recount.
  applog::SetOutput(
      [this](std::string_view line) {
        std::lock_guard<std::mutex> lock(mu_);
        lines_.emplace_back(line);
        cond_.notify_all();
      },
      false);
}

// Restores the default output so the callback, which captures this, is not called after the object
// is gone.
LogLines::~LogLines() { applog::ResetOutput(); }

std::vector<std::string> LogLines::Lines() {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy so Matching can scan without holding the lock while logging goes on.
  return lines_;
}

std::vector<std::string> LogLines::Matching(const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  for (const std::string& l : Lines())
    if (ContainsAll(l, parts)) out.push_back(l);
  return out;
}

bool LogLines::WaitFor(const std::vector<std::string>& parts, size_t count) {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate recounts all lines on every wakeup and at the start, so lines logged before the
  // call count too; the result is false if the count is not reached within 10 seconds.
  return cond_.wait_for(lock, std::chrono::seconds(10), [&] {
    return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
             return ContainsAll(l, parts);
           })) >= count;
  });
}

ListenerChild::ListenerChild(const std::string& mode, const std::string& arg) {
  char tmpl[] = "/tmp/orvane-listener-XXXXXX";
  // mkstemp creates the empty record file under a unique name; its descriptor is closed at once
  // because the child gets the path in argv and opens the file itself.
  int rec = mkstemp(tmpl);
  close(rec);
  record_ = tmpl;
  int in[2], out[2], gate[2];
  MakePipe(in);
  MakePipe(out);
  MakePipe(gate);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, gate[0], 3);
  std::string script = ChildScript();
  std::vector<char*> argv = {const_cast<char*>("python3"), script.data(), const_cast<char*>(mode.c_str()),
                             record_.data()};
  if (!arg.empty()) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&fa);
  // Closing the child's ends here leaves the parent holding only its own ends, so each pipe
  // reaches end of file once the other side closes.
  close(in[0]);
  close(out[1]);
  close(gate[0]);
  stdin_w_ = in[1];
  stdout_r_ = out[0];
  gate_w_ = gate[1];
}

// Kills and reaps a child still running, then removes the record file; descriptors handed over by
// Listen are already -1 and are not closed here.
ListenerChild::~ListenerChild() {
  if (stdin_w_ >= 0) close(stdin_w_);
  if (stdout_r_ >= 0) close(stdout_r_);
  if (gate_w_ >= 0) close(gate_w_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  unlink(record_.c_str());
}

std::shared_ptr<EventListener> ListenerChild::Listen(const std::string& pool, int bufferSize) {
  auto l = NewEventListener(pool, "supervisor", stdout_r_, stdin_w_, bufferSize);
  // The listener now owns both descriptors; clearing them keeps the destructor from closing them
  // again.
  stdout_r_ = stdin_w_ = -1;
  return l;
}

void ListenerChild::OpenGate() {
  // A single byte on descriptor 3 is the signal that releases a gated child.
  ssize_t n = write(gate_w_, "g", 1);
  (void)n;
}

int ListenerChild::Wait() {
  int status = 0;
  if (pid_ > 0) {
    // waitpid is retried when a signal interrupts it; resetting pid_ makes a later Wait return 0
    // and lets the destructor skip the kill.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  return status;
}

std::vector<std::pair<std::string, std::string>> ListenerChild::Received() const {
  std::ifstream f(record_, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string all = ss.str();
  std::vector<std::pair<std::string, std::string>> frames;
  size_t pos = 0;
  // The record holds frames, each a header line ending in a newline with a len field, followed by
  // exactly len bytes of body. For a header "a:1 len:4\n" of 10 bytes followed by "ping", the
  // frame is that header and "ping", and the next frame starts at 14. A trailing header with no
  // newline ends the loop.
  while (pos < all.size()) {
    size_t nl = all.find('\n', pos);
    if (nl == std::string::npos) break;
    std::string header = all.substr(pos, nl + 1 - pos);
    size_t len = std::stoul(HeaderField(header, "len"));
    frames.emplace_back(header, all.substr(nl + 1, len));
    pos = nl + 1 + len;
  }
  return frames;
}

IdleListener::IdleListener(const std::string& pool, int bufferSize) {
  int fds[2];
  MakePipe(fds);
  child_stdout_w = fds[1];
  // No stdin descriptor is given, and nothing is ever written to fds[1], so the listener never
  // sees READY and keeps what it is handed queued.
  listener = NewEventListener(pool, "supervisor", fds[0], -1, bufferSize);
}

IdleListener::~IdleListener() {
  // The write end stays open until the listener is released, so the pipe it reads never reaches
  // end of file while it exists.
  listener.reset();
  close(child_stdout_w);
}

std::string UniquePool(const std::string& base) {
  static std::atomic<int> next{0};
  // The counter is atomic, so concurrent callers get distinct suffixes; the first call gives
  // base-1.
  return base + "-" + std::to_string(++next);
}

// Only the first line is searched, and a key matches only at the start or after a space, so "len"
// never matches inside "xlen:". For "a:1 poolserial:7 len:4", the key poolserial finds "
// poolserial:", steps past the space and the 11-byte needle, and returns "7". A missing key gives
// "".
std::string HeaderField(const std::string& encoded, const std::string& key) {
  std::string header = encoded.substr(0, encoded.find('\n'));
  std::string needle = key + ":";
  size_t p = header.find(" " + needle);
  // When no match follows a space, rfind(needle, 0) == 0 tests whether the header starts with the
  // key.
  p = (p == std::string::npos) ? (header.rfind(needle, 0) == 0 ? 0 : std::string::npos) : p + 1;
  if (p == std::string::npos) return "";
  p += needle.size();
  // For the last field find gives npos, and npos - p as a length takes the rest of the line.
  return header.substr(p, header.find(' ', p) - p);
}

// Everything after the first newline; with no newline, npos + 1 wraps to 0 and the whole string
// comes back.
std::string Body(const std::string& encoded) { return encoded.substr(encoded.find('\n') + 1); }

}  // namespace orvane::events::testing
