// Cron expressions: parsing and computing the next time one matches.
//
// Six fields (second minute hour day-of-month month day-of-week) with names,
// ranges, steps, lists and "?", the descriptors "@yearly" .. "@hourly",
// "@every <duration>", and an optional "TZ=<zone> " / "CRON_TZ=<zone> " prefix.
// A parsed schedule is immutable and safe to share between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::process {

using CronTime = std::chrono::sys_seconds;

// When a cron expression fires.
class CronSchedule {
 public:
  // Fails with a message naming the offending part of the expression.
  static Result<CronSchedule> Parse(std::string_view expression);

  // The first time strictly after `after` at which the schedule fires; none
  // when no such time exists within five years (for example 30 February).
  std::optional<CronTime> Next(CronTime after) const;

  // A readable dump of the parsed fields, for tests.
  std::string Serialize() const;

 private:
  struct Fields {
    uint64_t second = 0, minute = 0, hour = 0, dom = 0, month = 0, dow = 0;
    bool dom_star = false, dow_star = false;
  };
  struct Zone;  // time zone handle (null: local time)

  std::optional<CronTime> nextFields(CronTime after) const;
  bool dayMatches(unsigned dom, unsigned month, unsigned dow) const;

  Fields fields_;
  std::chrono::seconds every_{0};  // non-zero: "@every"
  std::shared_ptr<const Zone> zone_;
  std::string zone_name_;
};

// A Go-style duration ("1h30m", "45s", "1.5h", "250ms") in nanoseconds.
Result<std::chrono::nanoseconds> parseGoDuration(std::string_view text);

}  // namespace orvane::process
