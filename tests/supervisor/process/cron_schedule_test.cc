/*
 * Checks that CronSchedule parses six-field expressions with a seconds field, month and weekday
 * names, @ shortcuts, @every durations and an optional TZ= or CRON_TZ= zone prefix. Next must
 * return the first match strictly after the given instant, or nothing when no date can ever match.
 * Instants are built in UTC with At and compared as text through Show, so a failure prints
 * readable timestamps. Rejected expressions and parseGoDuration are checked separately.
 */
#include "supervisor/process/cron_schedule.h"

#include <date/date.h>
#include <gtest/gtest.h>

#include <string>

namespace orvane::process {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Builds a UTC instant from a civil date plus time of day; At(2026, 12, 15, 10, 2, 30) is
// 2026-12-15 10:02:30 UTC.
CronTime At(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return CronTime(date::sys_days(date::year(y) / mo / d)) + hours(h) + minutes(mi) + seconds(s);
}

std::string Show(std::optional<CronTime> t) {
  // Formats as date and time of day in UTC, or "none" when Next found no match, as for 30
  // February.
  return t ? date::format("%F %T", *t) : "none";
}

struct NextCase {
  std::string expression;
  CronTime after;
  // Kept in UTC even for zoned expressions: 09:00 in Berlin in December is 08:00. The 02:30 that
  // Berlin skips on its spring-forward day gives 01:00 UTC, the instant local clocks jump to
  // 03:00.
  std::string next;  // UTC
};

class CronNextTest : public ::testing::TestWithParam<NextCase> {};

TEST_P(CronNextTest, NextMatch) {
  Result<CronSchedule> s = CronSchedule::Parse(GetParam().expression);
  ASSERT_TRUE(s.ok()) << s.error().message();
  // Serialize output is attached to a failure to show how the expression was read.
  EXPECT_EQ(Show(s->Next(GetParam().after)), GetParam().next) << s->Serialize();
}

// 2026-12-15 is a Tuesday.
INSTANTIATE_TEST_SUITE_P(
    Cases, CronNextTest,
    ::testing::Values(
        NextCase{"TZ=UTC 0 */5 * * * *", At(2026, 12, 15, 10, 2, 30), "2026-12-15 10:05:00"},
        NextCase{"TZ=UTC 0 */5 * * * *", At(2026, 12, 15, 10, 5), "2026-12-15 10:10:00"},
        NextCase{"TZ=UTC ? ? ? ? ? ?", At(2026, 12, 15, 23, 59, 59), "2026-12-16 00:00:00"},
        NextCase{"TZ=UTC 30 0 0 1 jan *", At(2026, 12, 15), "2027-01-01 00:00:30"},
        NextCase{"TZ=UTC 0 0 12 * * mon-fri", At(2026, 12, 19, 13), "2026-12-21 12:00:00"},
        NextCase{"TZ=UTC 0 0 0 * DEC Sun", At(2026, 12, 15), "2026-12-20 00:00:00"},
        NextCase{"TZ=UTC 0 0 1-3,22/1 * * *", At(2026, 12, 15, 4), "2026-12-15 22:00:00"},
        NextCase{"TZ=UTC 15,45 10/20 * * * *", At(2026, 12, 15, 7, 50, 45), "2026-12-15 08:10:15"},
        // Both day fields restricted: either decides; one of them "*": the other.
        NextCase{"TZ=UTC 0 0 0 13 * fri", At(2026, 12, 15), "2026-12-18 00:00:00"},
        NextCase{"TZ=UTC 0 0 0 * * fri", At(2026, 12, 15), "2026-12-18 00:00:00"},
        NextCase{"TZ=UTC 0 0 0 13 * *", At(2026, 12, 15), "2027-01-13 00:00:00"},
        NextCase{"TZ=UTC 0 0 0 13 * ?", At(2026, 12, 15), "2027-01-13 00:00:00"},
        NextCase{"TZ=UTC 0 0 0 30 feb *", At(2026, 12, 15), "none"},
        NextCase{"TZ=UTC 0 0 0 29 feb *", At(2026, 12, 15), "2028-02-29 00:00:00"},
        NextCase{"TZ=UTC @yearly", At(2026, 12, 15), "2027-01-01 00:00:00"},
        NextCase{"TZ=UTC @annually", At(2026, 12, 15), "2027-01-01 00:00:00"},
        NextCase{"TZ=UTC @monthly", At(2026, 12, 15), "2027-01-01 00:00:00"},
        NextCase{"TZ=UTC @weekly", At(2026, 12, 15), "2026-12-20 00:00:00"},
        NextCase{"TZ=UTC @daily", At(2026, 12, 15, 10), "2026-12-16 00:00:00"},
        NextCase{"TZ=UTC @midnight", At(2026, 12, 15, 10), "2026-12-16 00:00:00"},
        NextCase{"TZ=UTC @hourly", At(2026, 12, 15, 10, 0, 1), "2026-12-15 11:00:00"},
        NextCase{"@every 1h30m", At(2026, 12, 15, 10), "2026-12-15 11:30:00"},
        NextCase{"@every 1.5s", At(2026, 12, 15, 10), "2026-12-15 10:00:01"},
        NextCase{"@every 10ms", At(2026, 12, 15, 10), "2026-12-15 10:00:01"},
        // Zones: Berlin is UTC+1 in December, New York UTC-4 in July.
        NextCase{"TZ=Europe/Berlin 0 0 9 * * *", At(2026, 12, 15, 7), "2026-12-15 08:00:00"},
        NextCase{"CRON_TZ=America/New_York 0 0 9 * * *", At(2026, 7, 1), "2026-07-01 13:00:00"},
        // Spring forward in Berlin (2027-03-28 02:00 does not exist locally).
        NextCase{"TZ=Europe/Berlin 0 30 2 * * *", At(2027, 3, 27, 2), "2027-03-28 01:00:00"}));

// Without a zone prefix the fields are read in the machine's local time. The result is therefore
// converted back with localtime_r instead of being compared with a fixed string.
TEST(CronSchedule, DefaultZoneIsLocalTime) {
  Result<CronSchedule> s = CronSchedule::Parse("0 0 9 * * *");
  ASSERT_TRUE(s.ok());
  const CronTime after = At(2026, 12, 15, 12);
  std::optional<CronTime> next = s->Next(after);
  ASSERT_TRUE(next.has_value());
  // The tick count is passed to localtime_r as seconds since the epoch.
  const time_t t = next->time_since_epoch().count();
  struct tm local {};
  localtime_r(&t, &local);
  EXPECT_EQ(local.tm_hour, 9);
  EXPECT_EQ(local.tm_min, 0);
  // A daily 09:00 job must fall after the start and within the next 24 hours, whatever the local
  // offset.
  EXPECT_GT(*next, after);
  EXPECT_LE(*next - after, hours(24));
}

// Each of these must fail: five or seven fields, and values out of range (second or minute 60,
// hour 24, day 0 or 32, month 0 or 13, weekday 7). So must a zero step, reversed or chained
// ranges, a range from *, and unknown names. The same holds for @reboot, @every without a duration
// with a unit, words after a shortcut, an unknown zone, blank text and a zone with no fields.
TEST(CronSchedule, Rejects) {
  for (const char* expr :
       {"*/5 * * * *", "* * * * * * *", "60 * * * * *", "* 60 * * * *", "* * 24 * * *",
        "* * * 0 * *", "* * * 32 * *", "* * * * 13 *", "* * * * 0 *", "* * * * * 7",
        "*/0 * * * * *", "5-1 * * * * *", "1-2-3 * * * * *", "1/2/3 * * * * *", "a * * * * *",
        "*-5 * * * * *", "* * * * foo *", "@reboot", "@every", "@every x", "@every 5",
        "@daily extra", "TZ=No/Such_Zone 0 * * * * *", "", "  ", "TZ=UTC"}) {
    EXPECT_FALSE(CronSchedule::Parse(expr).ok()) << expr;
  }
}

// Durations are number-unit pairs such as 1h30m, with optional fractions, so 1.5h is 90 minutes. A
// bare number needs a unit unless it is 0. A lone unit, a unit alone with no number, repeated dots
// or an unknown unit fails.
TEST(ParseGoDuration, Units) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(*parseGoDuration("1h30m"), hours(1) + minutes(30));
  EXPECT_EQ(*parseGoDuration("2m0s"), minutes(2));
  EXPECT_EQ(*parseGoDuration("1.5h"), minutes(90));
  EXPECT_EQ(*parseGoDuration("250ms"), nanoseconds(250000000));
  EXPECT_EQ(*parseGoDuration("3us"), nanoseconds(3000));
  EXPECT_EQ(*parseGoDuration("0"), nanoseconds(0));
  for (const char* bad : {"", "h", "1", "1x", "..s", "1.2.3s", "-"}) {
    EXPECT_FALSE(parseGoDuration(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace orvane::process
