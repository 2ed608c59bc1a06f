// The application log: one structured logger shared by every subsystem.
//
// A record has a level, a message and optional named fields, and becomes one
// line on standard output: key=value pairs when standard output is not a
// terminal, a coloured line when it is. Records above the threshold (info by
// default) are dropped; a fatal record ends the process with status 1 after
// it is written. Thread-safe: each record is formatted and written whole
// under one lock, so lines never interleave. SetOutput is the seam through
// which the supervisor sends the log into its own file.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvane::applog {

enum class Level { kPanic = 0, kFatal, kError, kWarning, kInfo, kDebug, kTrace };

// "panic", "fatal", "error", "warning", "info", "debug", "trace".
std::string_view LevelName(Level level);
// Accepts the names above and "warn"; letter case is ignored.
std::optional<Level> ParseLevel(std::string_view name);

void SetLevel(Level level);
Level GetLevel();
bool Enabled(Level level);

// Receives each formatted line, newline included.
using Writer = std::function<void(std::string_view line)>;
// Sends lines to `writer` instead of standard output; `terminal` picks the
// coloured form. ResetOutput goes back to standard output.
void SetOutput(Writer writer, bool terminal);
void ResetOutput();
// What a fatal record calls after it is written (default: flush and _exit).
// For tests.
void SetExitFunc(std::function<void(int status)> exit_func);

using Fields = std::vector<std::pair<std::string, std::string>>;

// Formats one record in either form; `time` is seconds since the epoch.
std::string FormatText(Level level, int64_t time, const std::string& msg, Fields fields);
std::string FormatTerminal(Level level, int64_t time, const std::string& msg, Fields fields);
// A value as it stands in a key=value line: bare, or quoted with escapes.
std::string QuoteValue(std::string_view value);

namespace detail {
struct Part {
  std::string text;
  bool is_string;
};
inline Part ToPart(std::string_view s) { return {std::string(s), true}; }
inline Part ToPart(const std::string& s) { return {s, true}; }
inline Part ToPart(const char* s) { return {s ? s : "", true}; }
inline Part ToPart(char c) { return {std::string(1, c), true}; }
inline Part ToPart(const ::orvane::Error& e) { return {e.String(), false}; }
inline Part ToPart(bool b) { return {b ? "true" : "false", false}; }
template <typename T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
Part ToPart(T v) {
  return {fmt::format("{}", v), false};
}
template <typename T>
  requires(!std::is_arithmetic_v<T> && !std::is_convertible_v<const T&, std::string_view> &&
           fmt::is_formattable<T>::value)
Part ToPart(const T& v) {
  return {fmt::format("{}", v), false};
}
std::string Join(const std::vector<Part>& parts);
}  // namespace detail

// Joins parts as a record message: a space only between two adjacent parts
// that are both not texts ("Install:" + name reads "Install:name").
template <typename... A>
std::string Sprint(const A&... args) {
  return detail::Join(std::vector<detail::Part>{detail::ToPart(args)...});
}

// The text of a value as a field holds it.
template <typename T>
std::string FieldValue(const T& v) {
  return detail::ToPart(v).text;
}

// A record under construction: fields first, then one of the level calls.
class Entry {
 public:
  Entry() = default;
  explicit Entry(Fields fields) : fields_(std::move(fields)) {}

  template <typename T>
  Entry WithField(std::string key, const T& value) const {
    Entry e = *this;
    e.fields_.emplace_back(std::move(key), FieldValue(value));
    return e;
  }

  void Log(Level level, const std::string& msg) const;

  template <typename... A> void Trace(const A&... a) const { Emit(Level::kTrace, a...); }
  template <typename... A> void Debug(const A&... a) const { Emit(Level::kDebug, a...); }
  template <typename... A> void Info(const A&... a) const { Emit(Level::kInfo, a...); }
  template <typename... A> void Warn(const A&... a) const { Emit(Level::kWarning, a...); }
  template <typename... A> void Error(const A&... a) const { Emit(Level::kError, a...); }
  template <typename... A> [[noreturn]] void Fatal(const A&... a) const {
    Log(Level::kFatal, Sprint(a...));
    Exit();
  }

  template <typename... A> void Infof(fmt::format_string<A...> f, A&&... a) const {
    if (Enabled(Level::kInfo)) Log(Level::kInfo, fmt::format(f, std::forward<A>(a)...));
  }
  template <typename... A> void Warnf(fmt::format_string<A...> f, A&&... a) const {
    if (Enabled(Level::kWarning)) Log(Level::kWarning, fmt::format(f, std::forward<A>(a)...));
  }
  template <typename... A> void Errorf(fmt::format_string<A...> f, A&&... a) const {
    if (Enabled(Level::kError)) Log(Level::kError, fmt::format(f, std::forward<A>(a)...));
  }
  template <typename... A> void Debugf(fmt::format_string<A...> f, A&&... a) const {
    if (Enabled(Level::kDebug)) Log(Level::kDebug, fmt::format(f, std::forward<A>(a)...));
  }
  template <typename... A> [[noreturn]] void Fatalf(fmt::format_string<A...> f, A&&... a) const {
    Log(Level::kFatal, fmt::format(f, std::forward<A>(a)...));
    Exit();
  }

 private:
  template <typename... A>
  void Emit(Level level, const A&... a) const {
    if (Enabled(level)) Log(level, Sprint(a...));
  }
  [[noreturn]] static void Exit();

  Fields fields_;
};

template <typename T>
Entry WithField(std::string key, const T& value) {
  return Entry().WithField(std::move(key), value);
}

template <typename... A> void Trace(const A&... a) { Entry().Trace(a...); }
template <typename... A> void Debug(const A&... a) { Entry().Debug(a...); }
template <typename... A> void Info(const A&... a) { Entry().Info(a...); }
template <typename... A> void Warn(const A&... a) { Entry().Warn(a...); }
template <typename... A> void Error(const A&... a) { Entry().Error(a...); }
template <typename... A> [[noreturn]] void Fatal(const A&... a) { Entry().Fatal(a...); }
template <typename... A> void Infof(fmt::format_string<A...> f, A&&... a) {
  Entry().Infof(f, std::forward<A>(a)...);
}
template <typename... A> void Warnf(fmt::format_string<A...> f, A&&... a) {
  Entry().Warnf(f, std::forward<A>(a)...);
}
template <typename... A> void Errorf(fmt::format_string<A...> f, A&&... a) {
  Entry().Errorf(f, std::forward<A>(a)...);
}
template <typename... A> void Debugf(fmt::format_string<A...> f, A&&... a) {
  Entry().Debugf(f, std::forward<A>(a)...);
}
template <typename... A> [[noreturn]] void Fatalf(fmt::format_string<A...> f, A&&... a) {
  Entry().Fatalf(f, std::forward<A>(a)...);
}

}  // namespace orvane::applog
