/*
 * Ties YAML keys to the members of the configuration records, as data for the loader instead of
 * code per key. The small tables each cover one kind of section, and the three KeysOf
 * specialisations join them under the top-level keys of the application, database and Redis files.
 * Each table is a function-local static: the first call builds it, once even if several threads
 * arrive together, and later calls return the same object. A new setting needs an entry in its
 * table as well as a field in its struct.
 */
#include "config/decode.hpp"

namespace config {

using platform::yaml::Field;
using platform::yaml::Section;
using platform::yaml::Table;

namespace {

// Key and member names may differ: "password" fills DefaultPassword. The table sets no ranges or
// fallbacks, so a 0 that stands for a default has to be resolved where the setting is used.
// Entries of trustedproxies go through ParseRange one by one, since the list holds address ranges
// rather than plain values.
const Table<appsetup>& AppsetupKeys() {
  static const Table<appsetup> table = {
      Field("port", &appsetup::Port),
      Field("readtime", &appsetup::Readtime),
      Field("writetime", &appsetup::Writetime),
      Field("appkey", &appsetup::AppKey),
      Field("password", &appsetup::DefaultPassword),
      Field("prefix", &appsetup::PreFix),
      Field("protectorg", &appsetup::ProtectOrg),
      Field("maxbodykib", &appsetup::MaxBodyKib),
      Field("accesslog", &appsetup::AccessLog),
      Field("address", &appsetup::Address),
      Field("readytimeoutms", &appsetup::ReadyTimeoutMs),
      Field("stoptimeoutms", &appsetup::StopTimeoutMs),
      Field("headertimeoutms", &appsetup::HeaderTimeoutMs),
      Field("maxconnections", &appsetup::MaxConnections),
      Field("gainfaillimit", &appsetup::GainFailLimit),
      Field("gainfailaddresslimit", &appsetup::GainFailAddressLimit),
      Field("gainfailwindow", &appsetup::GainFailWindow),
      Field("metrics", &appsetup::Metrics),
      Field("docs", &appsetup::Docs),
      platform::yaml::ListField("trustedproxies", &appsetup::TrustedProxies,
                                platform::http::ParseRange, "an address or CIDR range"),
  };
  return table;
}

const Table<logsetup>& LogsetupKeys() {
  static const Table<logsetup> table = {Field("path", &logsetup::Path)};
  return table;
}

const Table<kingdeesetup>& KingdeeKeys() {
  static const Table<kingdeesetup> table = {
      Field("url", &kingdeesetup::Url),
      Field("powerdepartments", &kingdeesetup::PowerDepartments),
      Field("locklifetime", &kingdeesetup::LockLifetime),
      Field("lockrefresh", &kingdeesetup::LockRefresh),
      Field("lockpoll", &kingdeesetup::LockPoll),
      Field("timeoutms", &kingdeesetup::TimeoutMs),
  };
  return table;
}

const Table<changessetup>& ChangesKeys() {
  static const Table<changessetup> table = {Field("retaindays", &changessetup::RetainDays)};
  return table;
}

// The four database sections share this table, so a key added here becomes available in each of
// them.
const Table<MasterMysqlSetUp>& MasterMysqlKeys() {
  static const Table<MasterMysqlSetUp> table = {
      Field("url_path", &MasterMysqlSetUp::UrlPath),
      Field("port", &MasterMysqlSetUp::Port),
      Field("charset", &MasterMysqlSetUp::Charset),
      Field("parseTime", &MasterMysqlSetUp::ParseTime),
      Field("loc", &MasterMysqlSetUp::Loc),
      Field("name", &MasterMysqlSetUp::Name),
      Field("username", &MasterMysqlSetUp::UserName),
      Field("password", &MasterMysqlSetUp::PassWord),
      Field("max_idle_conns", &MasterMysqlSetUp::MaxIdleConns),
      Field("max_open_conns", &MasterMysqlSetUp::MaxOpenConns),
      Field("logsql", &MasterMysqlSetUp::LogSql),
      Field("wsrep_sync_wait", &MasterMysqlSetUp::WsrepSyncWait),
  };
  return table;
}

// Here "name" is a number, the database to select, whereas the same key in a MySQL section holds
// the schema's name as text.
const Table<RedisConfitSetUp>& RedisConfitKeys() {
  static const Table<RedisConfitSetUp> table = {
      Field("url_path", &RedisConfitSetUp::UrlPath),
      Field("port", &RedisConfitSetUp::Port),
      Field("name", &RedisConfitSetUp::Name),
      Field("password", &RedisConfitSetUp::PassWord),
      Field("sentinels", &RedisConfitSetUp::Sentinels),
      Field("mastername", &RedisConfitSetUp::MasterName),
  };
  return table;
}

}  // namespace

// The initialiser calls the section functions, so their tables are complete before this one is and
// are destroyed after it. That holds whichever table is asked for first. Note that the key
// logconfig, not logsetup, fills Logsetup.
template <>
const Table<Server>& KeysOf<Server>() {
  static const Table<Server> table = {
      Section("appsetup", &Server::Appsetup, AppsetupKeys()),
      Section("logconfig", &Server::Logsetup, LogsetupKeys()),
      Section("kingdee", &Server::Kingdee, KingdeeKeys()),
      Section("changes", &Server::Changes, ChangesKeys()),
  };
  return table;
}

// The section picks the record and the shared table picks the field: port under hrdatabase lands
// in HrMysql.Port, port under master in MasterMysql.Port.
template <>
const Table<MysqlSetUp>& KeysOf<MysqlSetUp>() {
  static const Table<MysqlSetUp> table = {
      Section("master", &MysqlSetUp::MasterMysql, MasterMysqlKeys()),
      Section("wechat", &MysqlSetUp::WechatMysql, MasterMysqlKeys()),
      Section("hrdatabase", &MysqlSetUp::HrMysql, MasterMysqlKeys()),
      Section("hrdatabasejin", &MysqlSetUp::HrMysqlJin, MasterMysqlKeys()),
  };
  return table;
}

// The six members have one type, so swapping two of them still compiles; exchanging master3 with
// another would point the token store at that entry's server.
template <>
const Table<RedisSetUp>& KeysOf<RedisSetUp>() {
  static const Table<RedisSetUp> table = {
      Section("master", &RedisSetUp::MasterRedis, RedisConfitKeys()),
      Section("master1", &RedisSetUp::MasterRedis1, RedisConfitKeys()),
      Section("master2", &RedisSetUp::MasterRedis2, RedisConfitKeys()),
      Section("master3", &RedisSetUp::MasterRedis3, RedisConfitKeys()),
      Section("master4", &RedisSetUp::MasterRedis4, RedisConfitKeys()),
      Section("master5", &RedisSetUp::MasterRedis5, RedisConfitKeys()),
  };
  return table;
}

}  // namespace config
