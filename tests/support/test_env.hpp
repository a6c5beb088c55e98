// Where the private MariaDB and Redis of a test run live. scripts/test starts them and
// exports these variables; a test that needs a server it cannot reach fails, never skips.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testenv {

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0')
    throw std::runtime_error(std::string("test environment variable missing: ") + name +
                             " (run the tests through scripts/test)");
  return v;
}

inline int MysqlPort() { return std::stoi(Env("HR_TEST_MYSQL_PORT")); }
inline int RedisPort() { return std::stoi(Env("HR_TEST_REDIS_PORT")); }
// Login created by scripts/services on every schema.
inline std::string MysqlUser() { return "hrservice"; }
inline std::string MysqlPassword() { return "hrservice"; }
// Schema names: main, WeChat, HR, earlier HR.
inline std::string MasterSchema() { return "hrmaster"; }
inline std::string WechatSchema() { return "hrwechat"; }
inline std::string HrSchema() { return "hrdb"; }
inline std::string HrJinSchema() { return "hrjin"; }
// Folder handed to `scripts/services <command> <folder>` (restart tests use it).
inline std::string ServicesDir() { return Env("HR_TEST_SERVICES_DIR"); }
inline std::string SourceDir() { return Env("HR_SOURCE_DIR"); }

}  // namespace testenv
