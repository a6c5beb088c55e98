#include "platform/clock.hpp"

#include <cstdio>
#include <ctime>
#include <map>

namespace platform::clock {
namespace {

// Unix seconds of 0001-01-01 00:00:00 UTC: the value of a date that did not convert, far below
// any real date so that unsigned date columns refuse or clip it.
constexpr int64_t kNoDate = -62135596800;

bool LocalTime(int64_t unix_seconds, std::tm& out) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  return localtime_r(&t, &out) != nullptr;
}

int64_t FromLocal(std::tm tm) {
  tm.tm_isdst = -1;  // let the zone's rules decide
  return static_cast<int64_t>(std::mktime(&tm));
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Reads text[pos, pos + n) as decimal digits only; false on anything else.
bool Digits(std::string_view text, size_t pos, size_t n, int& out) {
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

std::string UnixTimeToDay(int64_t unix_seconds, int64_t selector) {
  // Y year, M month, D day, h hour, m minute, s second; any other selector: the full form.
  static const std::map<int64_t, std::string_view> kForms = {
      {1, "Y/M/D h:m:s"}, {2, "Y/M/D h:m"}, {3, "Y/M/D h"}, {4, "Y/M/D"}, {5, "h:m:s"},
      {6, "h:m"},         {7, "h"},         {8, "m:s"},     {9, "m"},     {10, "s"},
      {12, "Y-M-D h:m"},  {13, "Y-M-D h"},  {14, "Y-M-D"},  {15, "Y-M"},  {16, "Y"},
      {17, "M"},          {18, "D"},        {20, "YMD"},    {21, "YM"},
  };
  std::tm tm{};
  if (!LocalTime(unix_seconds, tm)) return {};
  auto it = kForms.find(selector);
  const std::string_view form = it == kForms.end() ? "Y-M-D h:m:s" : it->second;
  std::string out;
  char buf[16];
  for (char c : form) {
    int n = 0;
    switch (c) {
      case 'Y':
        n = std::snprintf(buf, sizeof buf, "%04d", tm.tm_year + 1900);
        break;
      case 'M':
        n = std::snprintf(buf, sizeof buf, "%02d", tm.tm_mon + 1);
        break;
      case 'D':
        n = std::snprintf(buf, sizeof buf, "%02d", tm.tm_mday);
        break;
      case 'h':
        n = std::snprintf(buf, sizeof buf, "%02d", tm.tm_hour);
        break;
      case 'm':
        n = std::snprintf(buf, sizeof buf, "%02d", tm.tm_min);
        break;
      case 's':
        n = std::snprintf(buf, sizeof buf, "%02d", tm.tm_sec);
        break;
      default:
        out.push_back(c);
        continue;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::pair<int64_t, bool> DateToTimeStamp(std::string_view text) {
  // Exactly "YYYY-MM-DD hh:mm:ss".
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':')
    return {kNoDate, false};
  int year, month, day, hour, minute, second;
  if (!Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) ||
      !Digits(text, 11, 2, hour) || !Digits(text, 14, 2, minute) || !Digits(text, 17, 2, second))
    return {kNoDate, false};
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return {kNoDate, false};
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return {FromLocal(tm), true};
}

int64_t DateOrZero(std::string_view yyyy_mm_dd) {
  const auto [seconds, ok] = DateToTimeStamp(std::string(yyyy_mm_dd) + " 00:00:00");
  return ok && seconds >= 0 ? seconds : 0;
}

int64_t GetFutureMonthTime(int64_t unix_seconds, int64_t amount, int64_t unit) {
  // Keeps the broken-down fields far from int overflow; no caller moves a date this far.
  constexpr int64_t kMaxAmount = 1'000'000;
  std::tm tm{};
  if (amount > kMaxAmount || amount < -kMaxAmount || !LocalTime(unix_seconds, tm))
    return unix_seconds;
  const int n = static_cast<int>(amount);
  switch (unit) {
    case kMonths:
      tm.tm_mon += n;
      break;
    case kYears:
      tm.tm_year += n;
      break;
    default:
      tm.tm_mday += n;
      break;
  }
  // mktime normalises the fields, so an impossible day runs over into the next month.
  return FromLocal(tm);
}

}  // namespace platform::clock
