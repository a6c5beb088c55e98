#include "initialization/databaseinit/database_init.hpp"
#include "platform/console.hpp"

#include <cstdio>
#include <memory>

#include "overall/overall.hpp"
#include "platform/mysql/handle.hpp"
#include "platform/mysql/handles.hpp"

namespace initialization {

namespace {

void OpenOne(const config::MasterMysqlSetUp& entry,
             std::shared_ptr<platform::mysql::Handle>& global) {
  global = entry.OpenSql();
  if (global) {
    platform::ConsoleLine("{}数据库开启成功！", entry.Name);
    return;
  }
  platform::ConsoleLine("{}数据库开启失败！", entry.Name);
  // Its calls fail as database errors while the server is away, and succeed once it is up.
  global = platform::mysql::Handle::Deferred(entry.HandleOptions());
}

}  // namespace

void LoadDatabase(const config::MysqlSetUp& setup) {
  OpenOne(setup.MasterMysql, overall::CONSTANT_DB_Master);
  OpenOne(setup.WechatMysql, overall::CONSTANT_DB_Wechat);
  OpenOne(setup.HrMysql, overall::CONSTANT_DB_HR);
  OpenOne(setup.HrMysqlJin, overall::CONSTANT_DB_HR_Jin);
  // Pools are labelled by their entry's key in database.yaml.
  using platform::record::Db;
  platform::mysql::ExposePoolMetrics(Db::kMaster, "master");
  platform::mysql::ExposePoolMetrics(Db::kWechat, "wechat");
  platform::mysql::ExposePoolMetrics(Db::kHr, "hrdatabase");
  platform::mysql::ExposePoolMetrics(Db::kHrJin, "hrdatabasejin");
}

}  // namespace initialization
