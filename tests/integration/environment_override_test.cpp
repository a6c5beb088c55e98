// Environment variables over the configuration files, in the real binary: a variable beats the
// file's key at start and after the file is reloaded, and a NAME_FILE variable reads the value
// from a file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/crypto/crypto.hpp"
#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"
#include "support/test_env.hpp"

namespace {

using nlohmann::json;
using testsupport::ServiceProcess;

std::string Keyed(const std::string& text, const std::string& key) {
  using platform::crypto::Md5Hex;
  return Md5Hex(Md5Hex(Md5Hex(text) + Md5Hex(key)) + key);
}

int GainCode(int port) {
  auto r = testsupport::Post(port, "/empower/gaintoken", R"({"username":"env","password":"pw"})",
                             {{"Content-Type", "application/json"},
                              {"Origin", "http://env.example"},
                              {"User-Agent", "env/1"}});
  json j = json::parse(r.body, nullptr, false);
  return j.is_object() ? j["code"].get<int>() : -1;
}

TEST(EnvironmentOverride, BeatsTheFileAtStartAndAfterAReload) {
  testsupport::Truncate({"empoweruser"});
  testsupport::MustExec("INSERT INTO empoweruser (userkey, password) VALUES ('env', ?)",
                        Keyed("pw", "env-key"));
  const int port = testsupport::FreePort();
  // The files name a port nobody listens on, a wrong key and a wrong database password.
  ServiceProcess svc(testsupport::AppYaml(1, "file-key"), testsupport::DatabaseYaml() + "",
                     testsupport::RedisYaml());
  std::string db_yaml = testsupport::DatabaseYaml();
  const std::string good = "password: " + testenv::MysqlPassword() + "\n";
  db_yaml.replace(db_yaml.find(good, db_yaml.find("hrdatabase:")), good.size(),
                  "password: wrong\n");
  svc.WriteFile("config/configDatabase/database.yaml", db_yaml);
  svc.WriteFile("secret/db", testenv::MysqlPassword() + "\n");
  svc.set_port(port);
  svc.SetEnv("HR_APPSETUP_PORT", std::to_string(port));
  svc.SetEnv("HR_APPSETUP_APPKEY", "env-key");
  svc.SetEnv("HR_DATABASE_HRDATABASE_PASSWORD_FILE", svc.Dir() + "/secret/db");
  svc.Start();
  ASSERT_TRUE(svc.WaitReady()) << svc.Output();
  EXPECT_EQ(GainCode(port), 0);
  EXPECT_NE(svc.Output().find("配置项取自环境变量：HR_APPSETUP_PORT, HR_APPSETUP_APPKEY\n"),
            std::string::npos)
      << svc.Output();
  // Names only: no value of a variable reaches the console.
  EXPECT_EQ(svc.Output().find("env-key"), std::string::npos);

  // A reload of the file keeps the variable's key: tokens still use env-key.
  svc.WriteFile("config/configApp/appConfig.yaml", testsupport::AppYaml(1, "other-file-key"));
  ASSERT_TRUE(svc.WaitForOutput("配置文件已经更改：")) << svc.Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(GainCode(port), 0);
}

TEST(EnvironmentOverride, UnreadableValueFileStopsTheStart) {
  ServiceProcess svc(testsupport::AppYaml(testsupport::FreePort()), testsupport::DatabaseYaml(),
                     testsupport::RedisYaml());
  svc.SetEnv("HR_DATABASE_MASTER_PASSWORD_FILE", svc.Dir() + "/no-such-file");
  svc.Start();
  EXPECT_EQ(svc.WaitExit(), 1);
  EXPECT_NE(svc.Output().find("配置文件读取失败？原因：HR_DATABASE_MASTER_PASSWORD_FILE: open "),
            std::string::npos)
      << svc.Output();
}

}  // namespace
