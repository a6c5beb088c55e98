// The one clock of the service and the local-time date helpers. Times are Unix seconds
// converted in the host's local time zone; every function is safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace platform::clock {

// Unix seconds now. Tests steer it with faketime.
int64_t Now();

// Local time of unix_seconds in the form chosen by selector (1 "YYYY/MM/DD hh:mm:ss", ...,
// 20 "YYYYMMDD", 21 "YYYYMM"); unknown selectors give "YYYY-MM-DD hh:mm:ss".
std::string UnixTimeToDay(int64_t unix_seconds, int64_t selector);

// The selectors our callers use.
inline constexpr int64_t kDaySlashed = 4;     // "YYYY/MM/DD"
inline constexpr int64_t kClockTime = 5;      // "hh:mm:ss"
inline constexpr int64_t kDayCompact = 20;    // "YYYYMMDD"
inline constexpr int64_t kMonthCompact = 21;  // "YYYYMM"
inline constexpr int64_t kFullTime = 50;      // none of the listed forms: "YYYY-MM-DD hh:mm:ss"

// Unix seconds of a local time written exactly as "YYYY-MM-DD hh:mm:ss" and true; for any other
// text (or an impossible date) a negative number and false.
std::pair<int64_t, bool> DateToTimeStamp(std::string_view text);

// Unix seconds of local midnight of a date written exactly "YYYY-MM-DD"; 0 ("not set") when the
// text does not convert or the date precedes 1970, which the unsigned date columns cannot hold.
int64_t DateOrZero(std::string_view yyyy_mm_dd);

// unix_seconds moved forward in local time by amount months (unit kMonths), years (unit kYears)
// or days (any other unit). An impossible day of month runs over: 31 January + 1 month = 3 March
// (2 March in a leap year).
inline constexpr int64_t kMonths = 2;
inline constexpr int64_t kYears = 3;
int64_t GetFutureMonthTime(int64_t unix_seconds, int64_t amount, int64_t unit);

}  // namespace platform::clock
