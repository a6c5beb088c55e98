// The protectorg setting puts the organization and Kingdee groups behind the token check; the
// token issue stays public. Without the setting they stay public (every /org suite shows it).
#include <string>

#include "support/service_process.hpp"
#include "token_fixture.hpp"

namespace {

using orgtest::Json;

class ProtectOrg : public tokentest::ProtectedApiTest {
 protected:
  static void SetUpTestSuite() {
    const int port = testsupport::FreePort();
    std::string app = testsupport::AppYaml(port);
    const auto at = app.find("appsetup:\n");
    ASSERT_NE(at, std::string::npos);
    app.insert(at + 10, "  protectorg: true\n");
    svc_ =
        new testsupport::ServiceProcess(app, testsupport::DatabaseYaml(), testsupport::RedisYaml());
    svc_->set_port(port);
    svc_->Start();
    ASSERT_TRUE(svc_->WaitReady()) << svc_->Output();
  }
};

TEST_F(ProtectOrg, OrgAndKingdeeGroupsNeedTheToken) {
  for (const char* path : {"/org/govclasslist", "/org", "/dockjindie"}) {
    Json open = Json::parse(testsupport::Post(svc_->port(), path, "{}").body);
    EXPECT_EQ(open["code"], 2001) << path;
    Json with = Json::parse(Protected(path, "{}"));
    EXPECT_EQ(with["code"], 0) << path << " " << with;
  }
}

}  // namespace
