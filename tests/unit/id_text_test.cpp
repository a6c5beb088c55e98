#include <gtest/gtest.h>

#include <limits>

#include "overall/overallhandle/hierarchy.hpp"

namespace overallhandle {
namespace {

TEST(ParseDecimalId, ReadsSignedDecimalTextClampingAndZeroForTheRest) {
  struct Case {
    const char* text;
    int64_t want;
  };
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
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

}  // namespace
}  // namespace overallhandle
