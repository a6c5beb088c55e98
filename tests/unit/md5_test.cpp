/*
 * Checks the MD5 helper, the keyed digest built on it, the bounded random number and the
 * constant-time comparison. The keyed tests share one process-wide setting, the application key in
 * CONSTANT_CONFIG, so their fixture saves the configuration before a test and puts it back
 * afterwards. Known digests anchor the results, and the remembering digest is also compared with a
 * fresh one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>

#include "identification/token.hpp"
#include "overall/overall.hpp"
#include "platform/crypto/crypto.hpp"
#include "platform/crypto/keyed_digest.hpp"

namespace {

TEST(Md5Hex, KnownDigests) {
  EXPECT_EQ(platform::crypto::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(platform::crypto::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The explicit length keeps the zero byte and the "b" in the input; without it the text would
  // end after "a".
  EXPECT_EQ(platform::crypto::Md5Hex(std::string_view("a\0b", 3)),
            "70350f6027bce3713f6b76473084309b");
}

// Digests worked out with md5sum: H(H(H("123456") + H(key)) + key).
constexpr const char* kDigestHrkey = "65acf6719ebbde0e06d78913941136d5";  // key "hrkey"
constexpr const char* kDigestOther = "4055564ce94d3664cda66a11d0b022da";  // key "other"

// TearDown runs even when an ASSERT ends the test early, so a changed key does not leak into later
// tests.
class KeyedDigestTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = overall::CONSTANT_CONFIG.Load(); }
  void TearDown() override { overall::CONSTANT_CONFIG.Store(*saved_); }
  static void SetAppKey(const std::string& key) {
    // Load gives a pointer to a const configuration, so the key is changed in a copy, which is
    // then stored whole.
    config::Server cfg = *overall::CONSTANT_CONFIG.Load();
    cfg.Appsetup.AppKey = key;
    overall::CONSTANT_CONFIG.Store(cfg);
  }

 private:
  std::shared_ptr<const config::Server> saved_;
};

// The token check's remembered digests equal fresh ones, across key changes and past the
// memory's bound.
TEST_F(KeyedDigestTest, RememberedDigestsEqualFreshOnes) {
  using identification::RequestDigest;
  // Going back to "hrkey" after "other" would expose digests remembered under the wrong key.
  for (const char* key : {"hrkey", "other", "hrkey"}) {
    SetAppKey(key);
    const RequestDigest fresh;
    const RequestDigest remembered(RequestDigest::kRemembered);
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < 5000; i += pass + 1) {
        const std::string text = "text " + std::to_string(i);
        ASSERT_EQ(remembered(text), fresh(text)) << key << " " << text;
      }
    // One side must be a std::string, as comparing two char pointers would compare addresses.
    EXPECT_EQ(remembered("123456"), key == std::string("hrkey") ? kDigestHrkey : kDigestOther);
  }
}

// Moved with the keyed digest: the key is now always passed, or read from the setting by
// AppKeyDigest when the digest is taken.
TEST_F(KeyedDigestTest, ExplicitKeyIgnoresTheSetting) {
  // The setting differs from the key passed next, so a digest that read the setting would not
  // match.
  SetAppKey("other");
  EXPECT_EQ(platform::crypto::KeyedDigest("123456", "hrkey"), kDigestHrkey);
  EXPECT_EQ(platform::crypto::KeyedDigest("123456", "other"), kDigestOther);
}

TEST_F(KeyedDigestTest, AppKeyDigestTakesTheSettingAtDigestTime) {
  SetAppKey("other");
  EXPECT_EQ(overall::AppKeyDigest("123456"), kDigestOther);
  // No object is rebuilt between the two calls, so a key kept from the first one would show here.
  SetAppKey("hrkey");
  EXPECT_EQ(overall::AppKeyDigest("123456"), kDigestHrkey);
}

TEST(SecureRandomBelow, StaysInRangeAndCoversIt) {
  // No number lies below 0, so a zero bound throws; a bound of 1 leaves 0 as the one possible
  // result.
  EXPECT_THROW(platform::crypto::SecureRandomBelow(0), std::invalid_argument);
  EXPECT_EQ(platform::crypto::SecureRandomBelow(1), 0u);
  std::set<uint64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const uint64_t r = platform::crypto::SecureRandomBelow(7);
    ASSERT_LT(r, 7u);
    seen.insert(r);
  }
  // With 2000 draws from seven values, missing one by chance is practically impossible.
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_LT(platform::crypto::SecureRandomBelow(UINT64_MAX), UINT64_MAX);
}

TEST(ConstantTimeEquals, ComparesLengthAndBytes) {
  struct Case {
    std::string_view a, b;
    bool want;
  };
  // The last pair agrees up to the zero byte, so a comparison that stopped there would wrongly
  // call it equal.
  const Case cases[] = {
      {"", "", true},       {"abc", "abc", true}, {"abc", "abd", false},
      {"abc", "ab", false}, {"", "a", false},     {std::string_view("a\0b", 3), "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::crypto::ConstantTimeEquals(c.a, c.b), c.want);
}

}  // namespace
