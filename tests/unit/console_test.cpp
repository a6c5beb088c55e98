#include "platform/console.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Values from outside are cut to a bounded head that never ends inside a UTF-8 sequence, and
// say how long they were.
TEST(LogValue, CutsLongValuesAtCharacterBoundaries) {
  struct Case {
    std::string value;
    size_t limit;
    std::string logged;
  };
  const std::string zhong = "中";  // three bytes
  const Case cases[] = {
      {"", 4, ""},
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abcd…(5 bytes)"},
      {"ab" + zhong, 4, "ab…(5 bytes)"},        // would end after the first byte of 中
      {"a" + zhong + "b", 4, "a中…(5 bytes)"},  // ends right after it
      {zhong + zhong, 4, "中…(6 bytes)"},
      // Not UTF-8 (more continuation bytes than a sequence has): cut where it falls.
      {"\xe4\x80\x80\x80\x80\x80x", 4, "\xe4\x80\x80\x80…(7 bytes)"},
      {"\x80\x80\x80\x80\x80\x80", 2, "\x80\x80…(6 bytes)"},
  };
  for (const auto& c : cases) {
    std::string out = "[";
    platform::AppendLogValue(out, c.value, c.limit);
    EXPECT_EQ(out, "[" + c.logged) << c.value;
  }
}

TEST(LogValue, FormattedLikeAppendedWithTheDefaultLimit) {
  const std::string huge(platform::kLogValueLimit * 3 + 5, 'x');
  std::string appended;
  platform::AppendLogValue(appended, huge);
  EXPECT_EQ(fmt::format("{}", platform::LogValue{huge}), appended);
  EXPECT_EQ(appended, std::string(platform::kLogValueLimit, 'x') + "…(12293 bytes)");
  EXPECT_EQ(fmt::format("<{}>", platform::LogValue{"short"}), "<short>");
}

}  // namespace
