// Moved with the number, text and date helpers out of overall/.
#include "platform/numbers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "overall/overall.hpp"
#include "platform/clock.hpp"
#include "platform/text.hpp"

namespace {

using namespace platform::clock;  // the date helpers under test
using platform::DifferenceSet;
using platform::LimitPage;
using platform::TableNumber;
using platform::ZeroFillByStr;

// Sets TZ for one test and puts the previous zone back afterwards.
class ScopedTimeZone {
 public:
  // The old value is copied because setenv may invalidate the pointer that getenv returned. tzset
  // makes the C library take up the new zone. TZ belongs to the whole process, so create this
  // before starting threads that read the time.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // A variable that was not set is removed again rather than set to an empty string, since an
  // empty TZ is a setting of its own and means UTC.
  ~ScopedTimeZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was not set at all, which differs from holding an empty string.
  std::optional<std::string> old_;
};

// 2024-03-05 14:07:09 in Asia/Shanghai (UTC+8).
constexpr int64_t kInstant = 1709618829;

TEST(ZeroFillByStr, PadsOnlyWhenShorter) {
  struct Case {
    std::string_view text;
    int64_t length;
    bool front;
    std::string_view want;
  };
  // The length is a minimum: "123" to 2 is not cut, and zero or negative lengths change nothing.
  // Filling in front keeps the numeric value, while filling behind does not: "7" to 4 becomes
  // "7000".
  const Case cases[] = {
      {"7", 2, true, "07"},    {"7", 4, false, "7000"}, {"123", 2, true, "123"},
      {"123", 3, true, "123"}, {"12", 0, true, "12"},   {"12", -5, true, "12"},
      {"", 3, true, "000"},    {"10", 4, true, "0010"}, {"10000", 8, true, "00010000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZeroFillByStr(c.text, c.length, c.front), c.want)
        << c.text << " to " << c.length << (c.front ? " in front" : " behind");
}

TEST(UnixTimeToDay, EverySelectorInLocalTime) {
  ScopedTimeZone tz("Asia/Shanghai");
  struct Case {
    int64_t selector;
    std::string_view want;
  };
  // Selectors 1 to 4 join the date with slashes, 12 to 15 with dashes, and 20 and 21 with nothing.
  // Numbers without a form of their own, here 0, 11, 19, 50 and -1, give the full dashed form
  // instead of an error.
  const Case cases[] = {
      {1, "2024/03/05 14:07:09"},
      {2, "2024/03/05 14:07"},
      {3, "2024/03/05 14"},
      {4, "2024/03/05"},
      {5, "14:07:09"},
      {6, "14:07"},
      {7, "14"},
      {8, "07:09"},
      {9, "07"},
      {10, "09"},
      {12, "2024-03-05 14:07"},
      {13, "2024-03-05 14"},
      {14, "2024-03-05"},
      {15, "2024-03"},
      {16, "2024"},
      {17, "03"},
      {18, "05"},
      {20, "20240305"},
      {21, "202403"},
      {0, "2024-03-05 14:07:09"},
      {11, "2024-03-05 14:07:09"},
      {19, "2024-03-05 14:07:09"},
      {50, "2024-03-05 14:07:09"},
      {-1, "2024-03-05 14:07:09"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnixTimeToDay(kInstant, c.selector), c.want) << c.selector;
}

TEST(UnixTimeToDay, FollowsTheHostZone) {
  ScopedTimeZone tz("America/New_York");
  // New York is at UTC-5 on this date, 13 hours behind Shanghai, so 14:07:09 reads 01:07:09. The
  // instant on the next line is 11:00 on 4 March there, so the day changes too.
  EXPECT_EQ(UnixTimeToDay(kInstant, 1), "2024/03/05 01:07:09");
  EXPECT_EQ(UnixTimeToDay(1709568000, 20), "20240304");  // Shanghai midnight of 5 March
}

TEST(DateToTimeStamp, AcceptsOnlyTheFullForm) {
  ScopedTimeZone tz("Asia/Shanghai");
  struct Case {
    std::string_view text;
    std::optional<int64_t> want;  // nullopt: must be refused
  };
  // The third case converts to 0, so callers must read the flag and not take zero seconds for a
  // failure. The refused texts fall into two groups: those of the wrong shape, and those of the
  // right shape that name no real time, such as 2023-02-29 or 24:00:00. The latter are not rolled
  // over to the next day, as mktime would do.
  const Case cases[] = {
      {"2024-03-05 14:07:09", kInstant},
      {"2024-03-05 00:00:00", 1709568000},
      {"1970-01-01 08:00:00", 0},
      {"2024-02-29 23:59:59", 1709222399},
      {"2024-03-05", std::nullopt},
      {"2024-3-05 00:00:00", std::nullopt},
      {"2024-03-5 00:00:00", std::nullopt},
      {"2024-03-05 0:00:00", std::nullopt},
      {"2024-03-05 00:00:00 ", std::nullopt},
      {"2024-03-05 00:00:00Z", std::nullopt},
      {" 2024-03-05 00:00:00", std::nullopt},
      {"2024-03-05T00:00:00", std::nullopt},
      {"2024/03/05 00:00:00", std::nullopt},
      {"2024-03-05 00.00.00", std::nullopt},
      {"+024-03-05 00:00:00", std::nullopt},
      {"2024-03-05 0a:00:00", std::nullopt},
      {"2024-03-05 -1:00:00", std::nullopt},
      {"2023-02-29 00:00:00", std::nullopt},
      {"2024-04-31 00:00:00", std::nullopt},
      {"2024-00-10 00:00:00", std::nullopt},
      {"2024-13-01 00:00:00", std::nullopt},
      {"2024-03-00 00:00:00", std::nullopt},
      {"2024-03-05 24:00:00", std::nullopt},
      {"2024-03-05 00:60:00", std::nullopt},
      {"2024-03-05 00:00:60", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto [seconds, ok] = DateToTimeStamp(c.text);
    if (c.want) {
      EXPECT_TRUE(ok) << c.text;
      EXPECT_EQ(seconds, *c.want) << c.text;
    } else {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_LT(seconds, 0) << c.text;  // unsigned date columns must not take it silently
    }
  }
}

TEST(DateOrZero, StoresNotSetForWhatDoesNotConvert) {
  ScopedTimeZone tz("Asia/Shanghai");
  // Only the date without a time is taken here, so the full form that DateToTimeStamp accepts
  // gives 0. The date in 1965 is a real one, but its seconds are negative and it is stored as not
  // set.
  const std::pair<std::string_view, int64_t> cases[] = {
      {"2024-03-05", 1709568000}, {"", 0},           {"2024-3-5", 0},
      {"2024-02-30", 0},          {"1965-07-01", 0},  // before 1970: no unsigned seconds
      {"2024-03-05 00:00:00", 0},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(DateOrZero(text), want) << text;
}

TEST(GetFutureMonthTime, CalendarArithmeticRunsOver) {
  ScopedTimeZone tz("Asia/Shanghai");
  struct Case {
    std::string_view from;
    int64_t amount;
    int64_t unit;
    std::string_view want;
  };
  // Unit 2 adds months and unit 3 years; the other units tried, 1, 99 and 0, add days. A day the
  // target month lacks runs into the next month: 31 January plus one month is 31 February, which
  // is 2 March in 2024 and 3 March in 2023. Going back does the same, so 31 March minus one month
  // is still in March.
  const Case cases[] = {
      {"2024-01-31 08:00:00", 1, 2, "2024-03-02 08:00:00"},  // leap year
      {"2023-01-31 08:00:00", 1, 2, "2023-03-03 08:00:00"},
      {"2024-01-31 08:00:00", 13, 2, "2025-03-03 08:00:00"},
      {"2024-12-31 00:00:00", 1, 2, "2025-01-31 00:00:00"},
      {"2024-03-31 00:00:00", -1, 2, "2024-03-02 00:00:00"},
      {"2024-03-05 00:00:00", 0, 2, "2024-03-05 00:00:00"},
      {"2024-03-05 00:00:00", 6, 2, "2024-09-05 00:00:00"},
      {"2024-02-29 12:00:00", 1, 3, "2025-03-01 12:00:00"},
      {"2024-02-29 12:00:00", 4, 3, "2028-02-29 12:00:00"},
      {"2024-02-28 12:00:00", 1, 1, "2024-02-29 12:00:00"},
      {"2023-02-28 12:00:00", 1, 99, "2023-03-01 12:00:00"},
      {"2024-12-31 23:59:59", 1, 0, "2025-01-01 23:59:59"},
  };
  for (const auto& c : cases) {
    const auto [from, ok] = DateToTimeStamp(c.from);
    ASSERT_TRUE(ok) << c.from;
    EXPECT_EQ(UnixTimeToDay(GetFutureMonthTime(from, c.amount, c.unit), 0), c.want)
        << c.from << " + " << c.amount << " unit " << c.unit;
  }
}

TEST(GetFutureMonthTime, KeepsWallClockAcrossDaylightSaving) {
  ScopedTimeZone tz("America/New_York");
  const auto [from, ok] = DateToTimeStamp("2024-03-09 12:00:00");  // DST starts 10 March
  ASSERT_TRUE(ok);
  const int64_t next = GetFutureMonthTime(from, 1, 1);
  EXPECT_EQ(UnixTimeToDay(next, 0), "2024-03-10 12:00:00");
  // The clock skips an hour that night, so noon to noon is 23 hours. Adding a fixed 86400 seconds
  // would give 13:00.
  EXPECT_EQ(next - from, 23 * 3600);
}

TEST(LimitPage, OffsetOfPage) {
  struct Case {
    int64_t page, size, want;
  };
  // The offset is (page - 1) * size, so page 3 of 10 starts at 20. Pages below 1 count as the
  // first, a size of zero or less gives 0, and a product too large for int64_t stops at INT64_MAX
  // instead of overflowing.
  const Case cases[] = {
      {3, 10, 20}, {1, 10, 0},  {0, 10, 0},  {-4, 10, 0},
      {2, 0, 0},   {2, -10, 0}, {2, 25, 25}, {INT64_MAX, INT64_MAX, INT64_MAX},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LimitPage(c.page, c.size), c.want) << c.page << " x " << c.size;
}

TEST(DifferenceSet, CandidatesMissingFromReferenceInOrder) {
  struct Case {
    std::vector<std::string> reference, candidates, want;
  };
  // Despite the name, repeats among the candidates are kept: "c" comes out twice in the first
  // case. Repeats in the reference make no difference, and letter case counts.
  const Case cases[] = {
      {{"a", "b"}, {"c", "a", "c", "d", "b"}, {"c", "c", "d"}},
      {{"a", "a"}, {"a"}, {}},
      {{}, {"x", "x"}, {"x", "x"}},
      {{"a"}, {}, {}},
      {{"A"}, {"a"}, {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(DifferenceSet(c.reference, c.candidates), c.want);
}

// The numbers drawn, with the clock read before the first draw and after the last, so that the
// seconds inside each number can be checked against both.
struct Drawn {
  int64_t before;
  int64_t after;
  std::vector<uint64_t> numbers;
};

Drawn DrawInThreads(int threads, int per_thread, const std::vector<std::string>& class_words) {
  Drawn out;
  out.before = overall::Now();
  std::mutex mu;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      // Each thread collects into its own vector and takes the lock only to merge, so the threads
      // compete in TableNumber itself and not on this mutex.
      std::vector<uint64_t> mine;
      for (int i = 0; i < per_thread; ++i) mine.push_back(TableNumber(class_words));
      std::lock_guard lock(mu);
      out.numbers.insert(out.numbers.end(), mine.begin(), mine.end());
    });
  // Joining comes before the second clock reading and the return: the threads write to out by
  // reference.
  for (auto& th : pool) th.join();
  out.after = overall::Now();
  return out;
}

// Every number: current seconds then the random part in its range; no number twice.
void ExpectWellFormedAndUnique(const Drawn& d, uint64_t scale, uint64_t low, uint64_t high,
                               size_t digits) {
  std::set<uint64_t> seen;
  for (uint64_t n : d.numbers) {
    // A failed ASSERT leaves this helper only; the calling test goes on with its next line.
    ASSERT_EQ(std::to_string(n).size(), digits) << n;
    // The quotient is the seconds and the remainder the random part: with scale 10000,
    // 17096188291234 splits into 1709618829 and 1234.
    const auto seconds = static_cast<int64_t>(n / scale);
    ASSERT_GE(seconds, d.before) << n;
    ASSERT_LE(seconds, d.after) << n;
    ASSERT_GE(n % scale, low) << n;
    ASSERT_LE(n % scale, high) << n;
    ASSERT_TRUE(seen.insert(n).second) << "repeated " << n;
  }
}

TEST(TableNumber, LongFormNeverRepeatsAcrossThreads) {
  const Drawn d = DrawInThreads(4, 5000, {"class"});
  ASSERT_EQ(d.numbers.size(), 20000u);
  // Ten digits of seconds and seven of random part make 17.
  ExpectWellFormedAndUnique(d, 10000000, 1000000, 9999998, 17);
}

TEST(TableNumber, ShortFormWaitsWhenASecondIsUsedUp) {
  // More draws than one second's 8999 random parts.
  const Drawn d = DrawInThreads(4, 2500, {});
  ASSERT_EQ(d.numbers.size(), 10000u);
  ExpectWellFormedAndUnique(d, 10000, 1000, 9998, 14);
  // The parts 1000 to 9998 allow 8999 numbers a second, so 10000 different ones need at least two
  // seconds and the clock must have moved on.
  EXPECT_GT(d.after, d.before);
}

}  // namespace
