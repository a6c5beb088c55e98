#include "initialization/databaseinit/database_init.hpp"

#include <cstdio>
#include <memory>

#include "overall/overall.hpp"
#include "platform/mysql/handle.hpp"

namespace initialization {

namespace {

void OpenOne(const config::MasterMysqlSetUp& entry,
             std::shared_ptr<platform::mysql::Handle>& global) {
  global = entry.OpenSql();
  std::printf(global ? "%s数据库开启成功！\n" : "%s数据库开启失败！\n", entry.Name.c_str());
  std::fflush(stdout);
}

}  // namespace

void LoadDatabase(const config::MysqlSetUp& setup) {
  OpenOne(setup.MasterMysql, overall::CONSTANT_DB_Master);
  OpenOne(setup.WechatMysql, overall::CONSTANT_DB_Wechat);
  OpenOne(setup.HrMysql, overall::CONSTANT_DB_HR);
  OpenOne(setup.HrMysqlJin, overall::CONSTANT_DB_HR_Jin);
}

}  // namespace initialization
