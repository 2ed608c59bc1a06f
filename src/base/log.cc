/*
 * Formats and writes log records. The level threshold sits in an atomic that is read without
 * locking. The writer, its terminal flag and the exit hook share one mutex-guarded State.
 * Entry::Log checks the threshold and reads the clock, then under the lock picks the text or
 * coloured form, formats the record with fields sorted by key, and hands the line to the writer or
 * standard output.
 */
#include "base/log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/quote.h"

namespace orvane::applog {
namespace {

struct State {
  std::mutex mu;
  Writer writer;          // empty: standard output
  bool terminal = false;  // form used with `writer`
  std::function<void(int)> exit_func;
};

State& state() {
  // The State is never destroyed, so records logged from other static destructors during exit
  // still find a live mutex.
  static State* s = new State();  // lives for the whole process
  return *s;
}

// Lower numbers are more severe, and a level is on when its number is at most this one. With
// threshold info (4), warning (3) passes and debug (5) is dropped.
std::atomic<int> g_level{static_cast<int>(Level::kInfo)};

bool StdoutIsTerminal() {
  static const bool tty = isatty(STDOUT_FILENO) == 1;
  return tty;
}

void WriteStdout(std::string_view line) {
  // The loop retries partial writes and EINTR; any other error drops the rest of the line.
  while (!line.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    line.remove_prefix(static_cast<size_t>(n));
  }
}

std::string Rfc3339(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  localtime_r(&t, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  // An offset of 19800 seconds gives 19800/3600 = 5 hours and 1800/60 = 30 minutes, so "+05:30". A
  // zero offset writes "Z".
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  off = off < 0 ? -off : off;
  return out + fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
}

bool NeedsQuoting(std::string_view s) {
  for (unsigned char c : s) {
    // An empty value has no non-plain byte, so it is written bare.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
    if (!plain) return true;
  }
  return false;
}


int Color(Level level) {
  switch (level) {
    case Level::kPanic:
    case Level::kFatal:
    case Level::kError:
      return 31;
    case Level::kWarning:
      return 33;
    case Level::kInfo:
      return 36;
    default:
      return 37;
  }
}

// The sort is stable, so fields with the same key keep the order they were added in.
void SortFields(Fields& fields) {
  std::stable_sort(fields.begin(), fields.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace

std::string_view LevelName(Level level) {
  static const char* const kNames[] = {"panic", "fatal", "error", "warning",
                                       "info",  "debug", "trace"};
  return kNames[static_cast<int>(level)];
}

std::optional<Level> ParseLevel(std::string_view name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "warn") return Level::kWarning;
  for (int i = 0; i <= static_cast<int>(Level::kTrace); ++i)
    if (LevelName(static_cast<Level>(i)) == lower) return static_cast<Level>(i);
  return std::nullopt;
}

void SetLevel(Level level) { g_level.store(static_cast<int>(level)); }
Level GetLevel() { return static_cast<Level>(g_level.load()); }
bool Enabled(Level level) { return static_cast<int>(level) <= g_level.load(); }

void SetOutput(Writer writer, bool terminal) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.writer = std::move(writer);
  s.terminal = terminal;
}

void ResetOutput() { SetOutput(nullptr, false); }

void SetExitFunc(std::function<void(int)> exit_func) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.exit_func = std::move(exit_func);
}

std::string QuoteValue(std::string_view v) { return NeedsQuoting(v) ? QuoteGo(v) : std::string(v); }

std::string FormatText(Level level, int64_t time, const std::string& msg, Fields fields) {
  SortFields(fields);
  std::string line = "time=" + QuoteValue(Rfc3339(time)) + " level=" + std::string(LevelName(level));
  if (!msg.empty()) line += " msg=" + QuoteValue(msg);
  for (const auto& [k, v] : fields) line += " " + k + "=" + QuoteValue(v);
  line += '\n';
  return line;
}

std::string FormatTerminal(Level level, int64_t time, const std::string& msg, Fields fields) {
  SortFields(fields);
  std::string name(LevelName(level));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Names are cut to four letters: "WARNING" becomes "WARN" and "DEBUG" becomes "DEBU".
  name.resize(std::min<size_t>(name.size(), 4));
  std::string text = msg;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  int color = Color(level);
  // The message is padded on the right to 44 columns, so fields after short messages line up.
  std::string line = fmt::format("\x1b[{}m{}\x1b[0m[{}] {:<44}", color, name, Rfc3339(time), text);
  for (const auto& [k, v] : fields)
    line += fmt::format(" \x1b[{}m{}\x1b[0m={}", color, k, QuoteValue(v));
  line += '\n';
  return line;
}

namespace detail {
std::string Join(const std::vector<Part>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Sprint("n=", 3) gives "n=3", but Sprint(2, 3) gives "2 3".
    if (i > 0 && !parts[i].is_string && !parts[i - 1].is_string) out += ' ';
    out += parts[i].text;
  }
  return out;
}
}  // namespace detail

void Entry::Log(Level level, const std::string& msg) const {
  if (!Enabled(level)) return;
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  // A custom writer uses the form given to SetOutput; standard output uses its own terminal check.
  bool terminal = s.writer ? s.terminal : StdoutIsTerminal();
  std::string line = terminal ? FormatTerminal(level, now, msg, fields_)
                              : FormatText(level, now, msg, fields_);
  // The writer runs with the mutex held, so it must not log through this module, or the
  // non-recursive lock deadlocks.
  if (s.writer)
    s.writer(line);
  else
    WriteStdout(line);
}

void Entry::Exit() {
  // The hook is copied out and called after the lock is released, so it may itself log or call
  // SetExitFunc.
  std::function<void(int)> exit_func;
  {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    exit_func = s.exit_func;
  }
  if (exit_func) exit_func(1);
  // If the hook returns, stdio buffers are flushed here because _exit skips the normal exit
  // handlers.
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace orvane::applog
