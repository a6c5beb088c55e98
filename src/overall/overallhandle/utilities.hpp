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

#include "platform/clock.hpp"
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

// The date helpers live with the clock; the handlers know them by these names.
using platform::clock::DateOrZero;
using platform::clock::DateToTimeStamp;
using platform::clock::GetFutureMonthTime;
using platform::clock::kClockTime;
using platform::clock::kDayCompact;
using platform::clock::kDaySlashed;
using platform::clock::kFullTime;
using platform::clock::kMonthCompact;
using platform::clock::kMonths;
using platform::clock::kYears;
using platform::clock::UnixTimeToDay;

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
