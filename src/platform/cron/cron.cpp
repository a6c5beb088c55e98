/*
 * Turns a cron expression into one bitset per field, then finds firing times by walking the local
 * calendar day by day and testing bits. Parsing splits the text into words and each word into
 * comma-separated parts, with the field tables supplying limits and names. The search filters days
 * first, then tries the allowed hours, minutes and seconds, and lets mktime turn each candidate
 * into Unix time. The scheduler keeps its entries under one mutex; its loop asks each schedule for
 * its next time on every pass and starts due jobs as separate fibers.
 */
#include "platform/cron/cron.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/concurrency/fiber.hpp"
#include "platform/console.hpp"
#include "platform/text.hpp"

namespace platform::cron {
namespace {

// Limits are inclusive and are enforced by ParseField; ParseValue uses only min and names.
struct FieldRange {
  int min, max;
  std::vector<std::string_view> names;  // names[i] stands for min + i
};

const FieldRange kSeconds{0, 59, {}};
const FieldRange kMinutes{0, 59, {}};
const FieldRange kHours{0, 23, {}};
const FieldRange kDays{1, 31, {}};
const FieldRange kMonths{
    1, 12, {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"}};
// Numbered as tm_wday is, so DayMatches can index by it directly; 7 is refused, not read as
// Sunday.
const FieldRange kWeekdays{0, 6, {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"}};

// Keeps empty pieces, so "1,,2" gives three parts and ParseValue refuses the middle one. The
// pieces are views into text.
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// Unlike Split, drops empty pieces: leading, trailing and repeated blanks do not change the field
// count.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Accepts a name in either case or a complete decimal number, so "5x" fails. Limits are left to
// the caller, and out may have been written even when the result is false.
bool ParseValue(std::string_view text, const FieldRange& range, int& out) {
  for (size_t i = 0; i < range.names.size(); ++i)
    if (EqualsNoCase(text, range.names[i])) {
      out = range.min + static_cast<int>(i);
      return true;
    }
  if (text.empty()) return false;
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// Sets the bits of one field; the bitset is indexed by value.
template <size_t N>
Status ParseField(std::string_view field, const FieldRange& range, std::bitset<N>& bits,
                  bool& any) {
  any = field == "*" || field == "?";
  for (std::string_view part : Split(field, ',')) {
    auto fail = [&] { return Status::Error("cron: bad field \"" + std::string(field) + "\""); };
    std::string_view span = part;
    int step = 1;
    if (size_t slash = part.find('/'); slash != std::string_view::npos) {
      span = part.substr(0, slash);
      if (!ParseValue(part.substr(slash + 1), FieldRange{0, 0, {}}, step) || step <= 0)
        return fail();
    }
    int lo = range.min, hi = range.max;
    if (span == "*" || span == "?") {
      // the whole range
    } else if (size_t dash = span.find('-'); dash != std::string_view::npos) {
      if (!ParseValue(span.substr(0, dash), range, lo) ||
          !ParseValue(span.substr(dash + 1), range, hi))
        return fail();
    } else {
      if (!ParseValue(span, range, lo)) return fail();
      // "a/n" runs from a to the end of the range; a plain value is itself alone.
      hi = part.find('/') == std::string_view::npos ? lo : range.max;
    }
    // Ranges do not wrap: "FRI-MON" becomes 5-1 and fails. This check also keeps each index within
    // the bitset. In minutes, "5/20" arrives here as 5 to 59 and sets 5, 25 and 45.
    if (lo < range.min || hi > range.max || lo > hi) return fail();
    for (int v = lo; v <= hi; v += step) bits.set(static_cast<size_t>(v));
  }
  return Status();
}

// Matches exact lower-case names. An empty result means unknown; the others view string literals,
// so they outlive the call.
std::string_view Descriptor(std::string_view expression) {
  if (expression == "@yearly" || expression == "@annually") return "0 0 0 1 1 *";
  if (expression == "@monthly") return "0 0 0 1 * *";
  if (expression == "@weekly") return "0 0 0 * * 0";
  if (expression == "@daily" || expression == "@midnight") return "0 0 0 * * *";
  if (expression == "@hourly") return "0 0 * * * *";
  return {};
}

std::time_t ToTime(const std::tm& local, int hour, int minute, int second, bool& exists) {
  std::tm t = local;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // Lets mktime decide whether daylight saving applies at this time, instead of inheriting the
  // noon value held in local.
  t.tm_isdst = -1;
  // Copied before mktime normalizes t. If clocks jump from 02:00 to 03:00, a request for 02:30
  // comes back with another hour, and the comparison exposes it.
  std::tm want = t;
  std::time_t out = std::mktime(&t);
  // A local time skipped by a daylight-saving change does not exist and never fires.
  exists = out != -1 && t.tm_mday == want.tm_mday && t.tm_hour == want.tm_hour &&
           t.tm_min == want.tm_min && t.tm_sec == want.tm_sec;
  return out;
}

}  // namespace

Result<Schedule> Schedule::Parse(std::string_view expression) {
  std::string_view text = expression;
  if (!text.empty() && text[0] == '@') {
    text = Descriptor(expression);
    if (text.empty())
      return Status::Error("cron: unknown descriptor \"" + std::string(expression) + "\"");
  }
  auto fields = Words(text);
  if (fields.size() != 6)
    return Status::Error("cron: expected 6 fields, found " + std::to_string(fields.size()) +
                         " in \"" + std::string(expression) + "\"");
  Schedule s;
  bool unused;
  // All six fields are parsed before the first status is looked at, in field order, so with
  // several bad fields the leftmost is reported.
  for (Status st : {ParseField(fields[0], kSeconds, s.seconds_, unused),
                    ParseField(fields[1], kMinutes, s.minutes_, unused),
                    ParseField(fields[2], kHours, s.hours_, unused),
                    ParseField(fields[3], kDays, s.days_, s.any_day_),
                    ParseField(fields[4], kMonths, s.months_, unused),
                    ParseField(fields[5], kWeekdays, s.weekdays_, s.any_weekday_)})
    if (!st.IsOk()) return st;
  return s;
}

// Needs a tm normalized by mktime, since tm_wday is read. An unrestricted day field has all its
// bits set, so "and" leaves the other field to decide. With both restricted, "13 * FRI" matches
// each 13th and each Friday.
bool Schedule::DayMatches(const std::tm& day) const {
  if (!months_.test(static_cast<size_t>(day.tm_mon + 1))) return false;
  bool dom = days_.test(static_cast<size_t>(day.tm_mday));
  bool dow = weekdays_.test(static_cast<size_t>(day.tm_wday));
  if (any_day_ || any_weekday_) return dom && dow;
  return dom || dow;
}

std::optional<std::time_t> Schedule::Next(std::time_t after) const {
  std::tm start{};
  if (localtime_r(&after, &start) == nullptr) return std::nullopt;
  for (int offset = 0; offset < 5 * 366 + 1; ++offset) {
    std::tm day{};
    day.tm_year = start.tm_year;
    day.tm_mon = start.tm_mon;
    // May run past the month's end: January 32 is normalized by mktime to February 1, with the
    // weekday filled in.
    day.tm_mday = start.tm_mday + offset;
    day.tm_hour = 12;  // noon: never skipped by a daylight-saving change
    day.tm_isdst = -1;
    if (std::mktime(&day) == -1) return std::nullopt;
    if (!DayMatches(day)) continue;
    for (int h = 0; h < 24; ++h) {
      if (!hours_.test(static_cast<size_t>(h))) continue;
      if (offset == 0 && h < start.tm_hour) continue;
      for (int m = 0; m < 60; ++m) {
        if (!minutes_.test(static_cast<size_t>(m))) continue;
        if (offset == 0 && h == start.tm_hour && m < start.tm_min) continue;
        for (int s = 0; s < 60; ++s) {
          if (!seconds_.test(static_cast<size_t>(s))) continue;
          bool exists = false;
          std::time_t t = ToTime(day, h, m, s, exists);
          // The skips above stop at the minute, so seconds already past in the starting minute are
          // dropped here, as is `after` itself.
          if (exists && t > after) return t;
        }
      }
    }
  }
  return std::nullopt;
}

Status Scheduler::Add(std::string_view expression, std::function<void(std::time_t)> job) {
  auto schedule = Schedule::Parse(expression);
  if (!schedule.IsOk()) return schedule.status();
  std::lock_guard lock(mu_);
  // With no next time yet, the job cannot fire on the first pass of Run, which only records when
  // it is due.
  entries_.push_back(Entry{*schedule, std::move(job), std::nullopt});
  return Status();
}

void Scheduler::Run() {
  using std::chrono::system_clock;
  if (!concurrency::OnFiber()) {
    platform::ConsoleLine("[cron] the schedule must run on a fiber; no job will run");
    std::abort();
  }
  for (;;) {
    const auto now = system_clock::now();
    const std::time_t now_s = system_clock::to_time_t(now);
    std::time_t wake = now_s + 1;
    {
      // Held for one pass over the entries and released before the sleep, so Add does not wait out
      // the pause.
      std::lock_guard lock(mu_);
      for (auto& e : entries_) {
        // Computed from the current second, not from the previous due time, which is why missed
        // runs collapse. If an every-second job is due at 101 and the loop resumes at 105, it
        // fires once with 101 and is next due at 106.
        const auto upcoming = e.schedule.Next(now_s);
        if (!e.next) {
          e.next = upcoming;
        } else if (*e.next <= now_s) {
          // Beside the schedule on its loop: a long job never delays the next firing.
          concurrency::SpawnBeside([job = e.job, due = *e.next] { job(due); });
          e.next = upcoming;
        } else if (upcoming && *upcoming < *e.next) {
          e.next = upcoming;  // the clock went back
        }
        if (e.next) wake = std::min(wake, *e.next);
      }
    }
    // Sleep to the next due second, never longer than a second, so a clock change is seen.
    const auto until = system_clock::from_time_t(std::max(wake, now_s + 1));
    // The clock is read again because the pass itself took time. With now_s at 10 and the clock at
    // 10.4 s, the pause is 0.6 s; if second 11 has already begun, the next pass follows without
    // sleeping.
    auto pause =
        std::min<system_clock::duration>(until - system_clock::now(), std::chrono::seconds(1));
    if (pause > system_clock::duration::zero()) concurrency::SleepFor(pause);
  }
}

}  // namespace platform::cron
