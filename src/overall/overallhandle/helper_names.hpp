// The overallhandle names by which the personnel, Kingdee and schedule code still calls helpers
// that live in platform/ and overall/. A file that calls them by their own names no longer
// includes this.
#pragma once

#include <string>
#include <string_view>

#include "overall/overall.hpp"
#include "platform/clock.hpp"
#include "platform/numbers.hpp"
#include "platform/operation_log.hpp"

namespace overallhandle {

using overall::WriteLog;
using platform::LimitPage;
using platform::LogText;
using platform::TableNumber;
using platform::ZeroFillByStr;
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

inline std::string KeyedDigest(std::string_view text) { return overall::AppKeyDigest(text); }

}  // namespace overallhandle
