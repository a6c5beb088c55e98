// The /shiyan group over HTTP with a real token: the two trial endpoints, with the rows they leave
// and the console lines they write.
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "legacy_fixture.hpp"
#include "org_fixture.hpp"
#include "platform/crypto/crypto.hpp"
#include "support/database.hpp"

namespace {

using orgtest::Envelope;
using orgtest::Json;
using testsupport::Headers;
using testsupport::MustExec;
using testsupport::Scalar;

constexpr const char* kAppKey = "test-appkey";  // the key StartDefault configures

std::string Keyed(const std::string& text) {
  using platform::crypto::Md5Hex;
  return Md5Hex(Md5Hex(Md5Hex(text) + Md5Hex(kAppKey)) + kAppKey);
}

class ShiyanApi : public orgtest::OrgApiTest {
 protected:
  void SetUp() override {
    OrgApiTest::SetUp();
    testsupport::Truncate({"position", "empoweruser", "personnel", "personnel_content"});
    legacytest::TruncateLegacy();
    MustExec("INSERT INTO empoweruser (userkey, password, name) VALUES ('lab', ?, 'lab')",
             Keyed("lab-pass"));
    const Headers issue = {{"Content-Type", "application/json"},
                           {"Origin", "http://lab.example"},
                           {"User-Agent", "lab-test"}};
    Json t = testsupport::PostJson(svc_->port(), "/empower/gaintoken",
                                   R"({"username":"lab","password":"lab-pass"})", issue);
    ASSERT_EQ(t["code"], 0) << t;
    headers_ = issue;
    headers_.emplace_back("token", t["data"]["token"].get<std::string>());
    headers_.emplace_back("number", Keyed(t["data"]["number"].get<std::string>()));
  }

  std::string Shiyan(const std::string& route) const {
    auto r = testsupport::Post(svc_->port(), "/shiyan/" + route, "", headers_);
    EXPECT_EQ(r.status, 200) << route;
    return r.body;
  }

  // Console output written from mark on, once it holds needle (or after a few seconds).
  static std::string OutputSince(size_t mark, const std::string& needle) {
    for (int i = 0; i < 100; ++i) {
      std::string out = svc_->Output().substr(mark);
      if (out.find(needle) != std::string::npos) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return svc_->Output().substr(mark);
  }

  Headers headers_;
};

// ---------------------------------------------------------------- trial endpoints

TEST_F(ShiyanApi, ShiyanContGivesRole58OnlyToPeopleWithAnEmptyRole) {
  MustExec(
      "INSERT INTO personnel (number, role, eite_time) VALUES ('R1', '', 100), ('R2', '5', 100), "
      "('R3', '3,9', 100), ('R4', NULL, 100), ('R5', '', 100)");
  const size_t mark = svc_->Output().size();
  EXPECT_EQ(Shiyan("shiyan"), Envelope(0, orgtest::kOk, nullptr));
  const std::string out = OutputSince(mark, "Number ----->");
  const auto at = out.find("Number ----->");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string number = out.substr(at + 13, out.find('\n', at) - at - 13);
  EXPECT_EQ(number.size(), 14u) << number;
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;

  const std::string roles =
      "SELECT GROUP_CONCAT(CONCAT(number, '=', IFNULL(role, 'NULL')) ORDER BY number) FROM "
      "personnel";
  EXPECT_EQ(Scalar(roles), "R1=58,R2=5,R3=3,9,R4=NULL,R5=58");
  ExpectNowish(std::stoll(Scalar("SELECT eite_time FROM personnel WHERE number = 'R1'")));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel WHERE eite_time = 100"), "3");

  // A second call finds nobody with an empty role.
  MustExec("UPDATE personnel SET eite_time = 100");
  EXPECT_EQ(Shiyan("shiyan"), Envelope(0, orgtest::kOk, nullptr));
  EXPECT_EQ(Scalar(roles), "R1=58,R2=5,R3=3,9,R4=NULL,R5=58");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel WHERE eite_time = 100"), "5");
}

TEST_F(ShiyanApi, ShituAnswersRows22To41OfOrglist) {
  MustExec(
      "INSERT INTO administrative_organization_type (id, name, level, time) VALUES (1, '集团', 1, "
      "1000), (2, '公司', 2, 1000)");
  struct Case {
    int orgs;
    int first;  // first id answered; 0 for none
    int last;
  };
  for (const Case c : {Case{45, 22, 41}, Case{21, 0, 0}, Case{22, 22, 22}}) {
    testsupport::Truncate({"administrative_organization"});
    MustExec(
        "INSERT INTO administrative_organization (id, number, name, superior, organization_type, "
        "state, time) SELECT seq, CONCAT('N', seq), CONCAT('组织', seq), seq - 1, seq % 3, 1 + seq "
        "% 2, 1000 FROM seq_1_to_" +
        std::to_string(c.orgs));
    Json list = Json::array();
    for (int id = c.first; c.first != 0 && id <= c.last; ++id)
      list.push_back(Json{{"id", id},
                          {"number", "N" + std::to_string(id)},
                          {"name", "组织" + std::to_string(id)},
                          {"superior", id - 1},
                          {"typename", id % 3 == 1   ? "集团"
                                       : id % 3 == 2 ? "公司"
                                                     : ""},
                          {"level", id % 3 == 2 ? 2 : 1},
                          {"state", 1 + id % 2}});
    const size_t mark = svc_->Output().size();
    EXPECT_EQ(Shiyan("shitu"), Envelope(0, orgtest::kOk, list)) << c.orgs;
    const std::string line = "ok-----------" + list.dump() + "\n";
    EXPECT_NE(OutputSince(mark, line).find(line), std::string::npos) << c.orgs;
  }
}

}  // namespace
