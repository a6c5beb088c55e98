// A suite on one service with a registered client and a valid token: the base of the suites of
// the protected groups.
#pragma once

#include <string>

#include "org_fixture.hpp"
#include "platform/crypto/crypto.hpp"
#include "support/database.hpp"

namespace tokentest {

using orgtest::Json;

inline constexpr const char* kAppKey = "test-appkey";  // the key StartDefault configures

// The keyed digest the service stores for a password and checks a token's number with.
inline std::string Keyed(const std::string& text) {
  using platform::crypto::Md5Hex;
  return Md5Hex(Md5Hex(Md5Hex(text) + Md5Hex(kAppKey)) + kAppKey);
}

// The client every protected suite calls as.
inline void SeedClient() {
  testsupport::Truncate({"empoweruser"});
  testsupport::MustExec(
      "INSERT INTO empoweruser (userkey, password, name) VALUES ('perm', ?, 'perm')",
      Keyed("perm-pass"));
}

// Issues a token to the seeded client. The headers that pass the check, or nothing when the
// answer (kept in *answer) was not a token.
inline testsupport::Headers IssueToken(int port, testsupport::HttpAnswer* answer = nullptr) {
  const testsupport::Headers issue = {{"Content-Type", "application/json"},
                                      {"Origin", "http://perm.example"},
                                      {"User-Agent", "perm-test"}};
  auto r = testsupport::Post(port, "/empower/gaintoken",
                             R"({"username":"perm","password":"perm-pass"})", issue);
  if (answer != nullptr) *answer = r;
  Json t = Json::parse(r.body, nullptr, false);
  if (r.status != 200 || !t.is_object() || t["code"] != 0) return {};
  testsupport::Headers headers = issue;
  headers.emplace_back("token", t["data"]["token"].get<std::string>());
  headers.emplace_back("number", Keyed(t["data"]["number"].get<std::string>()));
  return headers;
}

class ProtectedApiTest : public orgtest::OrgApiTest {
 protected:
  void SetUp() override {
    OrgApiTest::SetUp();
    SeedClient();
    testsupport::HttpAnswer t;
    headers_ = IssueToken(svc_->port(), &t);
    ASSERT_FALSE(headers_.empty()) << t.body;
  }

  // The raw answer of POST <path> with the token; the status must be 200.
  std::string Protected(const std::string& path, const std::string& body) const {
    auto r = testsupport::Post(svc_->port(), path, body, headers_);
    EXPECT_EQ(r.status, 200) << path << " " << body;
    return r.body;
  }

  testsupport::Headers headers_;
};

}  // namespace tokentest
