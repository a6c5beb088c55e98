// The one reader of decimal ids and the comma-list codec of stored id lists (moved here from the
// organization walks when the reader became the only one).
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "models/id_text.hpp"

namespace models {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The result 0 stands for both a real "0" and unreadable text, so it cannot tell them apart.
// Numbers out of range clamp by sign: twenty nines give kMax, and with a minus kMin.
TEST(ParseDecimalId, ReadsSignedDecimalTextClampingAndZeroForTheRest) {
  struct Case {
    const char* text;
    int64_t want;
  };
  const Case cases[] = {
      {"12", 12},
      {"+7", 7},
      {"-3", -3},
      {"0", 0},
      {"", 0},
      {"-", 0},
      {"x12", 0},
      {"12x", 0},
      {" 12", 0},
      {"1.5", 0},
      {"9223372036854775807", kMax},
      {"99999999999999999999", kMax},
      {"-99999999999999999999", kMin},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimalId(c.text), c.want) << c.text;
}

// An empty optional keeps a failed reading apart from the value 0. Out of range is refused here,
// not clamped: the same twenty nines give nullopt.
TEST(ParseDecimal, StrictReadingRefusesAnythingButOneSignedNumberInRange) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {"12", 12},
      {"+7", 7},
      {"-3", -3},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"5 ", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.want) << c.text;
}

TEST(CommaList, SplitsJoinsAndReadsIdsAsStoredListsHoldThem) {
  // Empty text gives no fields, not one empty field.
  EXPECT_TRUE(SplitCommaList("").empty());
  EXPECT_EQ(SplitCommaList("a,,b"), (std::vector<std::string_view>{"a", "", "b"}));
  // A trailing comma does add an empty last field.
  EXPECT_EQ(SplitCommaList("a,"), (std::vector<std::string_view>{"a", ""}));
  // The unreadable "x" and the empty field are dropped, not read as 0.
  EXPECT_EQ(CommaListIds("3,x,,-4,5"), (std::vector<int64_t>{3, -4, 5}));
  EXPECT_EQ(JoinCommaList(std::vector<int64_t>{1, 22}), "1,22");
  EXPECT_EQ(JoinCommaList(std::vector<std::string>{"a", "b"}), "a,b");
  EXPECT_EQ(JoinCommaList(std::vector<std::string>{}), "");
}

}  // namespace
}  // namespace models
