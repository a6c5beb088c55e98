/*
 * Pins the Base64 encoder and the strict decoder to each other. Fixed pairs are checked in both
 * directions, then inputs of 0 to 256 bytes are encoded and decoded back, and last come texts the
 * decoder must answer with nullopt.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/crypto/base64.hpp"

namespace platform::crypto {
namespace {

TEST(Base64, StandardVectorsBothWays) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
  };
  // The growing prefixes of "foobar" pass through two, one and no padding characters. In the last
  // case the bits split into 62, 63, 62, 63, which gives "+/+/".
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The last two letters of the alphabet, and bytes above 0x7F.
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(Base64Decode(c.text), std::string(c.bytes)) << c.text;
  }
}

TEST(Base64, EveryByteValueRoundTripsAtEveryRemainder) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  for (std::size_t len = 0; len <= all.size(); ++len) {
    // Takes the last len bytes, so the short inputs consist of the highest byte values.
    const std::string_view bytes(all.data() + all.size() - len, len);
    const std::string text = Base64Encode(bytes);
    // Rounds up to whole groups of three: 4 bytes give 6 / 3 * 4 = 8 characters.
    EXPECT_EQ(text.size(), (len + 2) / 3 * 4);
    EXPECT_EQ(Base64Decode(text), std::string(bytes)) << len;
  }
}

TEST(Base64, RefusesWhatIsNotCanonicalPaddedBase64) {
  struct Case {
    std::string_view text;
    const char* why;
  };
  // "Zg==" is the one spelling of "f". In "Zh==" the h stands for 33, or 100001, whose low four
  // bits belong to no byte and must be zero.
  const Case cases[] = {
      {"Zg", "padding left off"},
      {"Zg=", "short padding"},
      {"Zm9vY", "length not a multiple of four"},
      {"Z===", "three padding characters"},
      {"====", "padding only"},
      {"Zg==Zm8=", "padding before the end"},
      {"Zg=a", "text after padding"},
      {"Zh==", "bits set under two padding characters"},
      {"Zm9=", "bits set under one padding character"},
      {"Zm9v\n", "line break"},
      {"Zm 9", "blank"},
      {"-_-_", "URL-safe alphabet"},
      {"Zm9v!A==", "punctuation"},
      {std::string_view("Zm\0v", 4), "NUL"},
      {"Zm\xc3\xa9", "non-ASCII"},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.text), std::nullopt) << c.why;
}

}  // namespace
}  // namespace platform::crypto
