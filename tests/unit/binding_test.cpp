/*
 * Checks how a JSON body is bound to a record through its descriptor, and how the record is
 * written back. Bind fills the fields and returns an error text, empty on success; ToJson walks
 * the same descriptor the other way.
 */
#include <gtest/gtest.h>

#include "platform/http/binding.hpp"

namespace platform::http {
namespace {

// The zero defaults let a test tell a field that was filled from one that was left alone.
struct Sample {
  int64_t Id = 0;
  uint64_t Key = 0;
  int32_t Small = 0;
  std::string Name;
  std::string IdStr;
  double Ratio = 0;
  bool Flag = false;
};

// The first text of each entry is an empty column name and the second is the JSON key. The order
// here is the order ToJson writes, which two tests below compare as text.
const record::Descriptor<Sample>& SampleDesc() {
  static const record::Descriptor<Sample> d{"",
                                            {
                                                {"", "id", &Sample::Id},
                                                {"", "key", &Sample::Key},
                                                {"", "small", &Sample::Small},
                                                {"", "name", &Sample::Name},
                                                {"", "idstr", &Sample::IdStr},
                                                {"", "ratio", &Sample::Ratio},
                                                {"", "flag", &Sample::Flag},
                                            }};
  return d;
}

TEST(Bind, MatchesKeysWithoutCaseAndPrefersExact) {
  Sample s;
  // An unknown key is passed over without an error, even when it holds an array.
  EXPECT_EQ(Bind(R"({"ID": 5, "NaMe": "a", "name": "b", "unknown": [1]})", s, SampleDesc()), "");
  EXPECT_EQ(s.Id, 5);
  EXPECT_EQ(s.Name, "b");
}

TEST(Bind, WrongTypeFailsButOtherFieldsDecode) {
  struct Case {
    const char* body;
  };
  const Case bad[] = {
      {R"({"id": "5", "name": "x"})"},            // text for a number
      {R"({"id": 1.5, "name": "x"})"},            // fraction for an integer
      {R"({"key": -1, "name": "x"})"},            // negative for unsigned
      {R"({"small": 3000000000, "name": "x"})"},  // out of range
      {R"({"name": "x", "idstr": 5})"},           // number for text
      {R"({"name": "x", "flag": 1})"},            // number for a flag
  };
  // Each body carries one bad value and a good name, placed before or after it. The error must not
  // stop the name from being set. The out-of-range case exceeds the int32 maximum of 2147483647.
  for (const auto& c : bad) {
    Sample s;
    EXPECT_NE(Bind(c.body, s, SampleDesc()), "") << c.body;
    EXPECT_EQ(s.Name, "x") << c.body;
  }
}

TEST(Bind, NullLeavesZeroAndBodyMustBeObject) {
  Sample s;
  EXPECT_EQ(Bind(R"({"id": null, "name": null, "ratio": 2})", s, SampleDesc()), "");
  EXPECT_EQ(s.Id, 0);
  EXPECT_EQ(s.Name, "");
  EXPECT_EQ(s.Ratio, 2.0);
  // A null is accepted for a field but not as the whole body.
  for (const char* body : {"", "[]", "5", "\"x\"", "{", "null"}) {
    Sample t;
    EXPECT_NE(Bind(body, t, SampleDesc()), "") << body;
  }
}

TEST(Bind, SixtyFourBitIntegersExact) {
  Sample s;
  // Both values lie beyond 2^53, where a detour through double would round them:
  // 9223372036854775807 would become 9223372036854775808.
  EXPECT_EQ(Bind(R"({"id": 9223372036854775807, "key": 18446744073709551615})", s, SampleDesc()),
            "");
  EXPECT_EQ(s.Id, INT64_MAX);
  EXPECT_EQ(s.Key, UINT64_MAX);
  // The first 57 characters hold both numbers in full and end inside the next key.
  EXPECT_EQ(Dump(ToJson(s, SampleDesc())).substr(0, 57),
            R"({"id":9223372036854775807,"key":18446744073709551615,"sma)");
  Sample over;
  // One above INT64_MAX must be reported, not wrapped or clamped.
  EXPECT_NE(Bind(R"({"id": 9223372036854775808})", over, SampleDesc()), "");
}

TEST(ToJson, FieldsInDescriptorOrder) {
  Sample s;
  s.Name = "n";
  // Fields still at zero, empty or false are written too, and a double keeps its fraction as 0.0.
  EXPECT_EQ(Dump(ToJson(s, SampleDesc())),
            R"({"id":0,"key":0,"small":0,"name":"n","idstr":"","ratio":0.0,"flag":false})");
}

}  // namespace
}  // namespace platform::http
