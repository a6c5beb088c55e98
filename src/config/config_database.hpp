// Database configuration (config/configDatabase/database.yaml): four connection handles.
#pragma once

#include <cstdint>
#include <string>

namespace config {

struct MasterMysqlSetUp {
  std::string UrlPath;       // yaml key "url_path"
  int64_t Port = 0;          // yaml key "port"
  std::string Charset;       // yaml key "charset"
  bool ParseTime = false;    // yaml key "parseTime"
  std::string Loc;           // yaml key "loc"
  std::string Name;          // yaml key "name": schema name, printed at start-up
  std::string UserName;      // yaml key "username"
  std::string PassWord;      // yaml key "password"
  int64_t MaxIdleConns = 0;  // yaml key "max_idle_conns"
  int64_t MaxOpenConns = 0;  // yaml key "max_open_conns"
  bool LogSql = false;       // yaml key "logsql": statement log on standard output
};

struct MysqlSetUp {
  MasterMysqlSetUp MasterMysql;  // yaml key "master"
  MasterMysqlSetUp WechatMysql;  // yaml key "wechat"
  MasterMysqlSetUp HrMysql;      // yaml key "hrdatabase"
  MasterMysqlSetUp HrMysqlJin;   // yaml key "hrdatabasejin"
};

}  // namespace config
