// Six-field cron schedules (seconds, minutes, hours, day of month, month, day of week) and a
// scheduler that runs each due job on a thread of its own. Times are read in the process's
// local time zone. A field takes "*" (or "?" in the day fields), a value, a range "a-b", a step
// "*/n", "a-b/n" or "a/n", names of months (JAN-DEC) and weekdays (SUN-SAT), and lists of these
// joined by commas. Descriptors: @yearly (@annually), @monthly, @weekly, @daily (@midnight),
// @hourly. As in classic cron, when both day fields are restricted a day matching either runs.
#pragma once

#include <bitset>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.hpp"

namespace platform::cron {

class Schedule {
 public:
  static Result<Schedule> Parse(std::string_view expression);

  // The first time strictly after `after` (Unix seconds) that matches, in local time; none
  // when nothing matches within five years (a 30th of February).
  std::optional<std::time_t> Next(std::time_t after) const;

 private:
  bool DayMatches(const std::tm& day) const;

  std::bitset<60> seconds_, minutes_;
  std::bitset<24> hours_;
  std::bitset<32> days_;     // 1..31
  std::bitset<13> months_;   // 1..12
  std::bitset<7> weekdays_;  // 0 = Sunday
  bool any_day_ = false, any_weekday_ = false;
};

// Runs registered jobs at their times. Run waits on the wall clock (system_clock), re-checked
// at least every second, so a changed clock or a time-shifting tool is followed: after a jump
// forward past a due time the job runs once; after a jump back it waits for the next match of
// the new time. Missed runs are not made up. Add before Run; Run never returns. Run is a fiber's
// work: each due job starts as a fiber beside it on the same loop.
class Scheduler {
 public:
  // The job is given the time it was due (Unix seconds): the scheduled time, not the moment its
  // fiber starts, so hosts whose clocks differ by a little give the same value.
  Status Add(std::string_view expression, std::function<void(std::time_t due)> job);
  [[noreturn]] void Run();

 private:
  struct Entry {
    Schedule schedule;
    std::function<void(std::time_t)> job;
    std::optional<std::time_t> next;
  };
  std::mutex mu_;
  std::vector<Entry> entries_;
};

}  // namespace platform::cron
