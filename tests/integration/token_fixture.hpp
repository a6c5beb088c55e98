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

class ProtectedApiTest : public orgtest::OrgApiTest {
 protected:
  void SetUp() override {
    OrgApiTest::SetUp();
    testsupport::Truncate({"empoweruser"});
    testsupport::MustExec(
        "INSERT INTO empoweruser (userkey, password, name) VALUES ('perm', ?, 'perm')",
        Keyed("perm-pass"));
    const testsupport::Headers issue = {{"Content-Type", "application/json"},
                                        {"Origin", "http://perm.example"},
                                        {"User-Agent", "perm-test"}};
    Json t = testsupport::PostJson(svc_->port(), "/empower/gaintoken",
                                   R"({"username":"perm","password":"perm-pass"})", issue);
    ASSERT_EQ(t["code"], 0) << t;
    headers_ = issue;
    headers_.emplace_back("token", t["data"]["token"].get<std::string>());
    headers_.emplace_back("number", Keyed(t["data"]["number"].get<std::string>()));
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
