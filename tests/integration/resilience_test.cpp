// The service keeps serving when its data stores are away, and heals when they come back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"
#include "support/test_env.hpp"

namespace {

using testsupport::Call;
using testsupport::PostJson;
using testsupport::ServiceProcess;

TEST(Resilience, StartsAndServesWithMariaDbDown) {
  const int port = testsupport::FreePort();
  ServiceProcess svc(testsupport::AppYaml(port), testsupport::DatabaseYaml(testsupport::FreePort()),
                     testsupport::RedisYaml());
  svc.set_port(port);
  svc.Start();
  ASSERT_TRUE(svc.WaitReady()) << svc.Output();
  auto out = svc.Output();
  for (const char* name : {"hrmaster", "hrwechat", "hrdb", "hrjin"})
    EXPECT_NE(out.find(std::string(name) + "数据库开启失败！\n"), std::string::npos) << out;
  // A table read on a handle that never opened is a query failure, not a crash.
  EXPECT_EQ(PostJson(port, "/org/govclasslist", "{}")["code"], 105);
  EXPECT_EQ(Call(port, "GET", "/").status, 200);
}

TEST(Resilience, StartsAndServesWithRedisDown) {
  const int port = testsupport::FreePort();
  ServiceProcess svc(testsupport::AppYaml(port), testsupport::DatabaseYaml(),
                     testsupport::RedisYaml(testsupport::FreePort()));
  svc.set_port(port);
  svc.Start();
  ASSERT_TRUE(svc.WaitReady()) << svc.Output();
  auto out = svc.Output();
  for (int db = 0; db < 6; ++db)
    EXPECT_NE(out.find(std::to_string(db) + " Redis链接失败！原因："), std::string::npos) << out;
  EXPECT_EQ(Call(port, "GET", "/").body, "\"通讯成功！\"");
}

TEST(Resilience, MariaDbRestartHealsWithoutRestartingTheService) {
  testsupport::Truncate({"administrative_organization_type"});
  testsupport::MustExec(
      "INSERT INTO administrative_organization_type (name, level, state) VALUES ('集团', 1, 1)");
  auto svc = ServiceProcess::StartDefault();
  ASSERT_EQ(PostJson(svc->port(), "/org/govclasslist", "{}")["data"]["total"], 1);

  const std::string services = testenv::SourceDir() + "/scripts/services";
  const std::string dir = testenv::ServicesDir();
  ASSERT_EQ(std::system((services + " stop-mysql " + dir + " >/dev/null").c_str()), 0);
  EXPECT_EQ(PostJson(svc->port(), "/org/govclasslist", "{}")["code"], 105);
  ASSERT_EQ(std::system((services + " start-mysql " + dir + " >/dev/null").c_str()), 0);

  auto after = PostJson(svc->port(), "/org/govclasslist", "{}");
  EXPECT_EQ(after["code"], 0) << after.dump();
  EXPECT_EQ(after["data"]["list"][0]["name"], "集团") << after.dump();
}

}  // namespace
