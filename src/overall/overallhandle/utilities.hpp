// Number, code and time helpers shared by the handlers, the synchronisation and the log.
// Times are Unix seconds converted in the host's local time zone. All functions are safe to
// call from any thread; only TableNumber keeps state (the numbers it recently handed out).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/record/record.hpp"

namespace overallhandle {

// Column name → value: conditions or new column values for the table operations.
using MapType = std::map<std::string, platform::record::Value>;

// Current Unix seconds followed by a secure random number: 1000..9998 (14 digits in all), or
// 1000000..9999998 (17 digits) when class_words is not empty. Never returns the same number
// twice within the process; when every number of the current second is taken it waits for the
// next second. Throws std::runtime_error when the random source fails.
uint64_t TableNumber(const std::vector<std::string>& class_words = {});

// Pads text with '0' to length characters (bytes), in front when front is true, else behind.
// A length that is not above the text's length returns the text unchanged.
std::string ZeroFillByStr(std::string_view text, int64_t length, bool front);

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

// Upper-case pinyin initials of the Chinese characters of a UTF-8 text ("中国实业" → "ZGSY");
// every other character and malformed bytes are dropped.
std::string ChineseFirstWordCapitalize(std::string_view text);

// Row offset of a page: page_size × (page − 1), a page below 1 counting as 1, never negative.
int64_t LimitPage(int64_t page, int64_t page_size);

// A fresh, empty map.
MapType MapOut();

bool JudgeInMap(int64_t value, const std::vector<int64_t>& list);
bool StringIsInMap(std::string_view value, const std::vector<std::string>& list);

// The candidates that do not occur in reference, in the candidates' order, repeats kept.
std::vector<std::string> DifferenceSet(const std::vector<std::string>& reference,
                                       const std::vector<std::string>& candidates);

}  // namespace overallhandle
