/*
 * Turns cron expressions into one 64-bit mask per field, where bit v set means value v matches,
 * plus an optional time zone or a fixed "@every" interval. Parse splits the words, strips a zone
 * prefix, resolves the zone and expands descriptors, then feeds each field through parseField,
 * parseItem and parseNumber; only the day-of-month and day-of-week fields record whether a bare
 * star was written. Next calls nextFields, which converts the instant to local time, walks forward
 * day by day through dayMatches, picks hour, minute and second with nextBit, and converts back.
 * parseGoDuration stands alone and serves "@every".
 */
#include "supervisor/process/cron_schedule.h"

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <exception>
#include <vector>

namespace orvane::process {

struct CronSchedule::Zone {
  const date::time_zone* tz = nullptr;  // null: UTC
};

namespace {

// Inclusive range of a field; a name at index i of `names` means value i + min, and `label` only
// appears in error messages.
struct Bounds {
  unsigned min, max;
  const std::array<std::string_view, 12>* names;  // index + min is the value
  std::string_view label;
};

constexpr std::array<std::string_view, 12> kMonthNames = {
    "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
// The empty entries are skipped by parseNumber, so only the seven day names match, with "sun" as
// 0.
constexpr std::array<std::string_view, 12> kDayNames = {"sun", "mon", "tue", "wed", "thu",
                                                        "fri", "sat", "",    "",    "",
                                                        "",    ""};

const Bounds kSecond{0, 59, nullptr, "second"};
const Bounds kMinute{0, 59, nullptr, "minute"};
const Bounds kHour{0, 23, nullptr, "hour"};
const Bounds kDom{1, 31, nullptr, "day of month"};
const Bounds kMonth{1, 12, &kMonthNames, "month"};
const Bounds kDow{0, 6, &kDayNames, "day of week"};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Always yields at least one piece, and keeps empty ones: "a,,b" gives "a", "", "b", and an empty
// input gives one empty piece.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t pos = s.find(sep, start);
    out.push_back(s.substr(start, pos - start));
    if (pos == std::string_view::npos) return out;
    start = pos + 1;
  }
}

// Runs of white space collapse, so no returned word is ever empty.
std::vector<std::string_view> splitBlanks(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    const size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Digits must make up the whole text; otherwise the lower-cased text is looked up among the names.
// No range check happens here, parseItem does it.
Result<unsigned> parseNumber(std::string_view text, const Bounds& b) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
  if (b.names != nullptr) {
    const std::string name = lower(text);
    for (size_t i = 0; i < b.names->size(); ++i) {
      if (!(*b.names)[i].empty() && (*b.names)[i] == name) return static_cast<unsigned>(i) + b.min;
    }
  }
  return Error::Msg(fmt::format("failed to parse {} '{}'", b.label, text));
}

// One list item: "*", "?", "a", "a-b", each optionally followed by "/step".
Result<uint64_t> parseItem(std::string_view item, const Bounds& b, bool* star) {
  const std::vector<std::string_view> range_step = split(item, '/');
  if (range_step.size() > 2) return Error::Msg(fmt::format("too many slashes in '{}'", item));
  const std::vector<std::string_view> low_high = split(range_step[0], '-');
  if (low_high.size() > 2) return Error::Msg(fmt::format("too many hyphens in '{}'", item));
  unsigned start = 0, end = 0, step = 1;
  if (low_high[0] == "*" || low_high[0] == "?") {
    if (low_high.size() > 1) return Error::Msg(fmt::format("bad range '{}'", item));
    start = b.min;
    end = b.max;
    *star = *star || range_step.size() == 1;
  } else {
    Result<unsigned> low = parseNumber(low_high[0], b);
    if (!low.ok()) return low.error();
    start = end = *low;
    if (low_high.size() == 2) {
      Result<unsigned> high = parseNumber(low_high[1], b);
      if (!high.ok()) return high.error();
      end = *high;
    } else if (range_step.size() == 2) {
      // In minutes, "5/20" gives 5, 25 and 45.
      end = b.max;  // "a/n": from a to the end of the range
    }
  }
  if (range_step.size() == 2) {
    // A step has no names and no bounds of its own; this Bounds only supplies the label.
    Result<unsigned> n = parseNumber(range_step[1], Bounds{0, 0, nullptr, "step"});
    if (!n.ok()) return n.error();
    step = *n;
    if (step == 0) return Error::Msg(fmt::format("step of zero in '{}'", item));
  }
  // Rejects reversed ranges such as "5-2" and values outside the field, such as day of month 0.
  if (start < b.min || end > b.max || start > end) {
    return Error::Msg(fmt::format("{} '{}' out of range {}-{}", b.label, item, b.min, b.max));
  }
  uint64_t bits = 0;
  // All field maxima are below 64, so every value has a bit; "1-10/3" in hours sets bits 1, 4, 7
  // and 10.
  for (unsigned v = start; v <= end; v += step) bits |= uint64_t{1} << v;
  return bits;
}

// Items are ORed together, and any bare "*" among them sets the shared star flag.
Result<uint64_t> parseField(std::string_view field, const Bounds& b, bool* star) {
  uint64_t bits = 0;
  for (std::string_view item : split(field, ',')) {
    Result<uint64_t> one = parseItem(item, b, star);
    if (!one.ok()) return one.error();
    bits |= *one;
  }
  return bits;
}

// First set bit at or above `from`, or -1.
int nextBit(uint64_t mask, int from) {
  // Shifting a 64-bit value by 64 or more is undefined, hence the guard. With bits {0, 15, 30, 45}
  // and from 16, the shifted mask has 14 trailing zeros, giving 30.
  if (from >= 64) return -1;
  const uint64_t rest = mask >> from;
  return rest == 0 ? -1 : from + std::countr_zero(rest);
}

// An empty result marks an unknown descriptor for Parse.
std::string_view descriptorFields(std::string_view d) {
  if (d == "@yearly" || d == "@annually") return "0 0 0 1 1 *";
  if (d == "@monthly") return "0 0 0 1 * *";
  if (d == "@weekly") return "0 0 0 * * 0";
  if (d == "@daily" || d == "@midnight") return "0 0 0 * * *";
  if (d == "@hourly") return "0 0 * * * *";
  return {};
}

// An empty name means the system's current zone; if that cannot be found, a null zone makes
// nextFields treat times as UTC. A bad explicit name is an error.
Result<const date::time_zone*> findZone(const std::string& name) {
  try {
    if (name.empty()) return date::current_zone();
    return date::locate_zone(name);
  } catch (const std::exception& e) {
    if (name.empty()) return static_cast<const date::time_zone*>(nullptr);
    return Error::Msg(fmt::format("provided bad location {}: {}", name, e.what()));
  }
}

}  // namespace

Result<CronSchedule> CronSchedule::Parse(std::string_view expression) {
  std::vector<std::string_view> words = splitBlanks(expression);
  if (words.empty()) return Error::Msg("empty cron expression");
  CronSchedule s;
  std::string zone_name;
  // Only the first word is checked, and at most one prefix is removed.
  for (std::string_view prefix : {"TZ=", "CRON_TZ="}) {
    if (words[0].substr(0, prefix.size()) == prefix) {
      zone_name = std::string(words[0].substr(prefix.size()));
      words.erase(words.begin());
      break;
    }
  }
  Result<const date::time_zone*> zone = findZone(zone_name);
  if (!zone.ok()) return zone.error();
  s.zone_ = std::make_shared<const Zone>(Zone{*zone});
  s.zone_name_ = zone_name;
  if (words.empty()) return Error::Msg("empty cron expression");
  if (words[0] == "@every") {
    if (words.size() != 2) return Error::Msg("@every takes one duration");
    Result<std::chrono::nanoseconds> d = parseGoDuration(words[1]);
    if (!d.ok()) return Error::Msg(fmt::format("failed to parse duration {}: {}", words[1], d.error().message()));
    // Floored to whole seconds with a minimum of one, so "1500ms" and "250ms" both become one
    // second.
    s.every_ = std::max(std::chrono::seconds(1), std::chrono::floor<std::chrono::seconds>(*d));
    return s;
  }
  // Indexing the first character is valid because splitBlanks never returns an empty word.
  if (words[0][0] == '@') {
    const std::string_view fields = descriptorFields(words[0]);
    if (fields.empty() || words.size() != 1) {
      return Error::Msg(fmt::format("unrecognized descriptor: {}", words[0]));
    }
    words = splitBlanks(fields);
  }
  // Five-field expressions without seconds are rejected here.
  if (words.size() != 6) {
    return Error::Msg(fmt::format("expected exactly 6 fields, found {}: {}", words.size(), expression));
  }
  bool unused = false;
  const std::array<std::pair<const Bounds*, uint64_t*>, 6> fields = {{
      {&kSecond, &s.fields_.second}, {&kMinute, &s.fields_.minute}, {&kHour, &s.fields_.hour},
      {&kDom, &s.fields_.dom}, {&kMonth, &s.fields_.month}, {&kDow, &s.fields_.dow}}};
  for (size_t i = 0; i < fields.size(); ++i) {
    // Indices 3 and 5 are day of month and day of week; the other fields' star flags are
    // discarded.
    bool* star = i == 3 ? &s.fields_.dom_star : i == 5 ? &s.fields_.dow_star : &unused;
    Result<uint64_t> bits = parseField(words[i], *fields[i].first, star);
    if (!bits.ok()) return bits.error();
    *fields[i].second = *bits;
  }
  return s;
}

// If either day field was written as a bare star, both must match, which reduces to the other
// field alone; otherwise either suffices, so "0 0 0 1 * 1" fires on each 1st and on every Monday.
bool CronSchedule::dayMatches(unsigned dom, unsigned month, unsigned dow) const {
  if ((fields_.month >> month & 1) == 0) return false;
  const bool dom_ok = (fields_.dom >> dom & 1) != 0;
  const bool dow_ok = (fields_.dow >> dow & 1) != 0;
  if (fields_.dom_star || fields_.dow_star) return dom_ok && dow_ok;
  return dom_ok || dow_ok;
}

std::optional<CronTime> CronSchedule::Next(CronTime after) const {
  if (every_.count() > 0) return after + every_;
  // A local time that repeats (clocks set back) can map to an instant not
  // after `after`: search on from there.
  CronTime from = after;
  // Each retry starts the search one hour later, at most four times, before giving up.
  for (int guard = 0; guard < 4; ++guard) {
    std::optional<CronTime> next = nextFields(from);
    if (!next || *next > after) return next;
    from += std::chrono::hours(1);
  }
  return std::nullopt;
}

std::optional<CronTime> CronSchedule::nextFields(CronTime after) const {
  using namespace std::chrono;  // NOLINT: local brevity for calendar types
  const date::time_zone* tz = zone_ ? zone_->tz : nullptr;
  const date::local_seconds local_after =
      tz ? tz->to_local(after) : date::local_seconds(after.time_since_epoch());
  // Starting one second past `after` keeps the result strictly later in local time.
  const date::local_seconds start = local_after + seconds(1);
  date::local_days day = floor<days>(start);
  const date::hh_mm_ss<seconds> first_tod(start - day);
  // Scans at most 1830 days, which bounds the search for dates that never occur.
  for (int i = 0; i < 366 * 5; ++i, day += days(1)) {
    const date::year_month_day ymd(day);
    const unsigned dow = date::weekday(day).c_encoding();
    if (!dayMatches(unsigned(ymd.day()), unsigned(ymd.month()), dow)) continue;
    // Lower bounds for hour, minute and second apply only on the first day and the first matching
    // hour and minute. From 10:30:45 with hours {10, 11}, minutes {0, 30} and second {0}, minute
    // 30 has no second left, so the result is 11:00:00.
    const int h0 = i == 0 ? int(first_tod.hours().count()) : 0;
    for (int h = nextBit(fields_.hour, h0); h >= 0; h = nextBit(fields_.hour, h + 1)) {
      const bool first_hour = i == 0 && h == h0;
      const int m0 = first_hour ? int(first_tod.minutes().count()) : 0;
      for (int m = nextBit(fields_.minute, m0); m >= 0; m = nextBit(fields_.minute, m + 1)) {
        const int s0 = first_hour && m == m0 ? int(first_tod.seconds().count()) : 0;
        const int s = nextBit(fields_.second, s0);
        if (s < 0) continue;
        const date::local_seconds when = day + hours(h) + minutes(m) + seconds(s);
        if (!tz) return CronTime(when.time_since_epoch());
        // For a local time that occurs twice this picks the earlier instant, which may not be
        // after `after`; Next handles that.
        return tz->to_sys(when, date::choose::earliest);
      }
    }
  }
  return std::nullopt;
}

// Masks are printed in hex, with "*" after dom or dow when written as a bare star.
std::string CronSchedule::Serialize() const {
  if (every_.count() > 0) return fmt::format("every {}s", every_.count());
  return fmt::format("sec={:x} min={:x} hour={:x} dom={:x}{} month={:x} dow={:x}{}{}", fields_.second,
                     fields_.minute, fields_.hour, fields_.dom, fields_.dom_star ? "*" : "",
                     fields_.month, fields_.dow, fields_.dow_star ? "*" : "",
                     zone_name_.empty() ? "" : " tz=" + zone_name_);
}

Result<std::chrono::nanoseconds> parseGoDuration(std::string_view text) {
  struct Unit {
    std::string_view name;
    double ns;
  };
  // Several units share prefixes, so the loop below takes the longest match and reads "ms" as
  // milliseconds rather than minutes followed by seconds.
  static constexpr Unit kUnits[] = {{"ns", 1},         {"us", 1e3},  {"\xC2\xB5s", 1e3},
                                    {"\xCE\xBCs", 1e3}, {"ms", 1e6},  {"s", 1e9},
                                    {"m", 60e9},        {"h", 3600e9}};
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // A lone zero is the only number accepted without a unit.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return Error::Msg(fmt::format("invalid duration \"{}\"", text));
  double total = 0;
  while (!s.empty()) {
    size_t i = 0;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
    double number = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + i, number);
    // Catches a unit with no number before it and malformed numbers such as "1..5".
    if (i == 0 || ec != std::errc() || end != s.data() + i) {
      return Error::Msg(fmt::format("invalid duration \"{}\"", text));
    }
    s.remove_prefix(i);
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      if (s.substr(0, u.name.size()) == u.name && (unit == nullptr || u.name.size() > unit->name.size())) unit = &u;
    }
    if (unit == nullptr) return Error::Msg(fmt::format("missing or unknown unit in duration \"{}\"", text));
    s.remove_prefix(unit->name.size());
    // "1h30m" sums 3600e9 and 1800e9 to 5.4e12 nanoseconds, and "1.5h" gives the same.
    total += number * unit->ns;
  }
  // Keeps the total below the int64 maximum, about 9.22e18, before the cast.
  if (total > 9.2e18) return Error::Msg(fmt::format("invalid duration \"{}\"", text));
  const auto ns = std::chrono::nanoseconds(static_cast<int64_t>(total));
  return negative ? -ns : ns;
}

}  // namespace orvane::process
