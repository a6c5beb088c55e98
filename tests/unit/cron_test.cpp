// The six-field cron parser and its next-time computation in the local time zone, and the
// order of the nightly jobs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/cron/cron.hpp"
#include "scheduledtask/time_task.hpp"

namespace {

using platform::cron::Schedule;

// Runs a test body with TZ set, restoring the previous zone after.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~LocalZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

std::time_t Local(const char* text) {
  std::tm tm{};
  strptime(text, "%Y-%m-%d %H:%M:%S", &tm);
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::string Text(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %a", &tm);
  return buf;
}

std::string NextText(const char* expression, const char* after) {
  auto s = Schedule::Parse(expression);
  if (!s.IsOk()) return "error: " + s.Message();
  auto next = s->Next(Local(after));
  return next ? Text(*next) : "none";
}

TEST(Cron, NextTimes) {
  LocalZone zone("UTC0");
  struct Case {
    const char* expression;
    const char* after;
    const char* next;
  } cases[] = {
      {"0 30 22 * * *", "2026-12-15 21:00:00", "2026-12-15 22:30:00 Tue"},
      {"0 30 22 * * *", "2026-12-15 22:30:00", "2026-12-16 22:30:00 Wed"},  // strictly after
      {"0 15 0 * * *", "2026-12-31 23:59:59", "2027-01-01 00:15:00 Fri"},
      {"* * * * * *", "2026-12-15 10:00:00", "2026-12-15 10:00:01 Tue"},
      {"*/15 * * * * *", "2026-12-15 10:00:14", "2026-12-15 10:00:15 Tue"},
      {"10-20/5 1,3 * * * *", "2026-12-15 10:01:20", "2026-12-15 10:03:10 Tue"},
      {"5/20 0 0 * * *", "2026-12-15 00:00:25", "2026-12-15 00:00:45 Tue"},
      {"0 0 12 * * MON-WED", "2026-12-17 00:00:00", "2026-12-21 12:00:00 Mon"},
      {"0 0 0 29 FEB ?", "2026-03-01 00:00:00", "2028-02-29 00:00:00 Tue"},
      {"0 0 0 31 * *", "2026-04-01 00:00:00", "2026-05-31 00:00:00 Sun"},
      // Both day fields restricted: either matches.
      {"0 0 0 1 * 5", "2026-12-15 00:00:00", "2026-12-18 00:00:00 Fri"},
      {"0 0 0 30 2 *", "2026-01-01 00:00:00", "none"},
      {"@daily", "2026-12-15 10:00:00", "2026-12-16 00:00:00 Wed"},
      {"@midnight", "2026-12-15 10:00:00", "2026-12-16 00:00:00 Wed"},
      {"@hourly", "2026-12-15 10:00:00", "2026-12-15 11:00:00 Tue"},
      {"@weekly", "2026-12-15 10:00:00", "2026-12-20 00:00:00 Sun"},
      {"@monthly", "2026-12-15 10:00:00", "2027-01-01 00:00:00 Fri"},
      {"@yearly", "2026-12-15 10:00:00", "2027-01-01 00:00:00 Fri"},
      {"@annually", "2026-12-15 10:00:00", "2027-01-01 00:00:00 Fri"},
  };
  for (const auto& c : cases) EXPECT_EQ(NextText(c.expression, c.after), c.next) << c.expression;
}

TEST(Cron, RejectsBadExpressions) {
  for (const char* expression :
       {"", "0 30 22 * *", "0 30 22 * * * *", "60 * * * * *", "* 60 * * * *", "* * 24 * * *",
        "* * * 0 * *", "* * * * 13 *", "* * * * * 7", "5-1 * * * * *", "*/0 * * * * *",
        "a * * * * *", "1,,2 * * * * *", "@every 1h", "@sometimes"})
    EXPECT_FALSE(Schedule::Parse(expression).IsOk()) << '"' << expression << '"';
}

TEST(Cron, FollowsTheLocalZoneAndDaylightSaving) {
  {
    // Eight hours east of UTC: 22:30 there is 14:30 UTC.
    LocalZone zone("CST-8");
    auto next = Schedule::Parse("0 30 22 * * *")->Next(Local("2026-12-15 12:00:00"));
    ASSERT_TRUE(next);
    EXPECT_EQ(*next % 86400, 14 * 3600 + 30 * 60);
  }
  // Central Europe: 02:30 does not exist on 2026-03-29 and is skipped; on 2026-10-25 it comes
  // twice and fires at its first occurrence.
  LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(NextText("0 30 2 * * *", "2026-03-28 12:00:00"), "2026-03-30 02:30:00 Mon");
  auto s = Schedule::Parse("0 30 2 * * *");
  auto first = s->Next(Local("2026-10-25 00:00:00"));
  ASSERT_TRUE(first);
  EXPECT_EQ(Text(*first), "2026-10-25 02:30:00 Sun");
}

TEST(NightlySchedule, StartedAt2300RunsTheLaterJobsTheSameNight) {
  LocalZone zone("UTC0");
  auto jobs = scheduledtask::NightlyJobs();
  ASSERT_EQ(jobs.size(), 3u);
  const char* expected[] = {"2026-12-16 22:30:00 Wed", "2026-12-15 23:10:00 Tue",
                            "2026-12-16 00:15:00 Wed"};
  for (size_t i = 0; i < jobs.size(); ++i)
    EXPECT_EQ(NextText(std::string(jobs[i].expression).c_str(), "2026-12-15 23:00:00"),
              expected[i]);
  // The steps of each job in order, each traced by its start and end lines.
  std::string order;
  for (const auto& job : jobs)
    for (const auto& step : job.steps)
      order += std::string(step.start) + "/" + std::string(step.end) + ";";
  EXPECT_EQ(order,
            "开始执行行政组织类型对照/结束执行行政组织类型对照;开始执行职务类型对照/"
            "结束执行职务类型对照;开始执行职务对照/结束执行职务对照;开始执行行政组织对照/"
            "结束执行行政组织对照;开始执行职位对照/结束执行职位对照;");
  // A lock of its own per job: a long 22:30 run must not make the 23:10 job skip.
  EXPECT_NE(jobs[0].lock, jobs[1].lock);
  EXPECT_NE(jobs[1].lock, jobs[2].lock);
  EXPECT_NE(jobs[0].lock, jobs[2].lock);

  // The change records' prune, after the synchronisation, under a lock of its own.
  const auto prune = scheduledtask::ChangePruneJob();
  EXPECT_EQ(NextText(std::string(prune.expression).c_str(), "2026-12-15 23:00:00"),
            "2026-12-16 01:00:00 Wed");
  ASSERT_EQ(prune.steps.size(), 1u);
  for (const auto& job : jobs) EXPECT_NE(job.lock, prune.lock);
}

}  // namespace
