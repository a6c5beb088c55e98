// Database configuration (config/configDatabase/database.yaml): four connection entries.
// Plain values, decoded by key name; read at start-up only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::mysql {
class Handle;
struct Options;
}  // namespace platform::mysql

namespace config {

// One connection. YAML keys: url_path, port, charset, parseTime, loc, name, username,
// password, max_idle_conns, max_open_conns, logsql, wsrep_sync_wait.
struct MasterMysqlSetUp {
  std::string UrlPath{};
  int64_t Port = 0;
  std::string Charset{};
  bool ParseTime = false;
  std::string Loc{};
  std::string Name{};  // schema name, also the name in the start-up messages
  std::string UserName{};
  std::string PassWord{};
  int64_t MaxIdleConns = 0;
  int64_t MaxOpenConns = 0;
  bool LogSql = false;  // every statement of this handle to standard output
  // wsrep_sync_wait (default 0: not sent): the session's causality checks on a MariaDB Galera
  // cluster, 1 for reads to see every write committed anywhere before them.
  int64_t WsrepSyncWait = 0;

  // "user:password@tcp(host:port)/name?charset=..." with the values as they are.
  std::string SqlDsn() const;
  // An open handle (connected once already), or nullptr when the server refused or is away
  // (with the reason in *error when given).
  std::shared_ptr<platform::mysql::Handle> OpenSql(std::string* error = nullptr) const;
  // The handle's settings as this entry gives them.
  platform::mysql::Options HandleOptions() const;
};

// YAML keys: master, wechat, hrdatabase, hrdatabasejin.
struct MysqlSetUp {
  MasterMysqlSetUp MasterMysql;
  MasterMysqlSetUp WechatMysql;
  MasterMysqlSetUp HrMysql;
  MasterMysqlSetUp HrMysqlJin;
};

}  // namespace config
