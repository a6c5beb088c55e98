// Decoding configuration files into records: key matching, weak typing, errors per key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/decode.hpp"
#include "platform/mysql/handle.hpp"
#include "platform/yaml/decode.hpp"
#include "platform/yaml/node.hpp"

namespace {

using platform::yaml::Node;

// Uses EXPECT_TRUE because the ASSERT macros need a function returning void. After a parse failure
// the test is marked failed but goes on with whatever the node holds.
Node Parse(const std::string& text) {
  Node node;
  std::string error;
  EXPECT_TRUE(platform::yaml::ParseText(text, node, error)) << error;
  return node;
}

// Returns the decoder's error text, empty when everything decoded. The record type selects the key
// table through config::KeysOf, so a test only has to declare the record it wants filled.
template <class T>
std::string DecodeText(const std::string& text, T& rec) {
  return platform::yaml::Decode(Parse(text), rec, config::KeysOf<T>());
}

// Keys and member names differ in places: password fills DefaultPassword, and logconfig fills
// Logsetup. The quoted port still becomes a number, and the unquoted 1002 becomes a text in the
// list of departments.
TEST(YamlDecode, ServerRecordWithAllSections) {
  config::Server s;
  std::string err = DecodeText(R"(
appsetup:
  port: "8080"
  readtime: 10
  writetime: 20
  appkey: key-1
  password: "123456"
  prefix: hr
  maxbodykib: 64
logconfig:
  path: ./logs
kingdee:
  url: http://10.0.0.5:9000
  powerdepartments: ["1001", 1002]
  locklifetime: 90
  lockrefresh: 30
  lockpoll: 2
  timeoutms: 2500
changes:
  retaindays: 30
)",
                               s);
  EXPECT_EQ(err, "");
  EXPECT_EQ(s.Appsetup.Port, 8080);
  EXPECT_EQ(s.Appsetup.Readtime, 10);
  EXPECT_EQ(s.Appsetup.Writetime, 20);
  EXPECT_EQ(s.Appsetup.AppKey, "key-1");
  EXPECT_EQ(s.Appsetup.DefaultPassword, "123456");
  EXPECT_EQ(s.Appsetup.PreFix, "hr");
  EXPECT_EQ(s.Appsetup.MaxBodyKib, 64);
  EXPECT_EQ(s.Logsetup.Path, "./logs");
  EXPECT_EQ(s.Kingdee.Url, "http://10.0.0.5:9000");
  EXPECT_EQ(s.Kingdee.PowerDepartments, (std::vector<std::string>{"1001", "1002"}));
  EXPECT_EQ(s.Kingdee.LockLifetime, 90);
  EXPECT_EQ(s.Kingdee.LockRefresh, 30);
  EXPECT_EQ(s.Kingdee.LockPoll, 2);
  EXPECT_EQ(s.Kingdee.TimeoutMs, 2500);
  EXPECT_EQ(s.Changes.RetainDays, 30);
}

// A section that is named but has no value, like logconfig here, counts as missing and is no
// error. Empty text is accepted as well and leaves the whole record at its defaults.
TEST(YamlDecode, MissingKeysLeaveZeroValues) {
  config::Server s;
  EXPECT_EQ(DecodeText("appsetup:\n  appkey: k\nlogconfig:\n", s), "");
  EXPECT_EQ(s.Appsetup.AppKey, "k");
  EXPECT_EQ(s.Appsetup.Port, 0);
  EXPECT_EQ(s.Appsetup.PreFix, "");
  EXPECT_EQ(s.Logsetup.Path, "");
  EXPECT_TRUE(s.Kingdee.PowerDepartments.empty());

  config::Server empty;
  EXPECT_EQ(DecodeText("", empty), "");
  EXPECT_EQ(empty.Appsetup.Port, 0);
}

// Matching without case applies to section names as well as to the keys inside them. Where several
// spellings of one key are present, an exact one wins wherever it stands; without an exact one,
// the first near match wins.
TEST(YamlDecode, KeysMatchWithoutCaseExactMatchFirst) {
  config::Server s;
  EXPECT_EQ(DecodeText(R"(
AppSetup:
  PORT: 81
  AppKey: upper
  appkey: exact
LOGCONFIG:
  Path: p
)",
                       s),
            "");
  EXPECT_EQ(s.Appsetup.Port, 81);
  EXPECT_EQ(s.Appsetup.AppKey, "exact");
  EXPECT_EQ(s.Logsetup.Path, "p");

  config::MysqlSetUp m;
  EXPECT_EQ(DecodeText("master:\n  parsetime: true\n  PARSETIME: false\n", m), "");
  EXPECT_TRUE(m.MasterMysql.ParseTime);  // first case-insensitive match

  config::MysqlSetUp exact;
  EXPECT_EQ(DecodeText("master:\n  parsetime: false\n  parseTime: true\n", exact), "");
  EXPECT_TRUE(exact.MasterMysql.ParseTime);  // exact key wins over an earlier near match
}

// Decoding goes on after an error, and one returned text gathers the failures, naming nested keys
// by their dotted path such as "appsetup.port". A member whose value was refused keeps its
// default, and keys that decoded are not mentioned.
TEST(YamlDecode, WrongTypesNameTheirKeysAndOthersStillDecode) {
  config::Server s;
  std::string err = DecodeText(R"(
appsetup:
  port: abc
  readtime: [1, 2]
  appkey: still-read
logconfig: just-text
kingdee:
  url: {a: 1}
  powerdepartments: ["7"]
)",
                               s);
  EXPECT_NE(err.find("appsetup.port"), std::string::npos) << err;
  EXPECT_NE(err.find("appsetup.readtime"), std::string::npos) << err;
  EXPECT_NE(err.find("'logconfig'"), std::string::npos) << err;
  EXPECT_NE(err.find("kingdee.url"), std::string::npos) << err;
  EXPECT_EQ(err.find("appkey"), std::string::npos) << err;
  EXPECT_EQ(s.Appsetup.Port, 0);
  EXPECT_EQ(s.Appsetup.Readtime, 0);
  EXPECT_EQ(s.Appsetup.AppKey, "still-read");
  EXPECT_EQ(s.Kingdee.PowerDepartments, std::vector<std::string>{"7"});
}

TEST(YamlDecode, WeakTyping) {
  struct IntCase {
    const char* yaml;
    bool ok;
    int64_t want;
  };
  // Quoted text must be an integer as a whole, so "3.5" and a trailing blank fail, while an empty
  // text counts as 0. An unquoted 3.0 is a number without a fraction and gives 3. The last case is
  // larger than a 64-bit integer can hold and fails instead of wrapping.
  const IntCase int_cases[] = {
      {"8080", true, 8080},    {"\"8080\"", true, 8080}, {"'-5'", true, -5},
      {"0x10", true, 16},      {"\"\"", true, 0},        {"3.0", true, 3},
      {"true", true, 1},       {"\"3.5\"", false, 0},    {"\"abc\"", false, 0},
      {"\"8080 \"", false, 0}, {"{a: 1}", false, 0},     {"99999999999999999999", false, 0},
  };
  for (const auto& c : int_cases) {
    config::RedisSetUp r;
    std::string err = DecodeText(std::string("master:\n  port: ") + c.yaml + "\n", r);
    EXPECT_EQ(err.empty(), c.ok) << c.yaml << " -> " << err;
    EXPECT_EQ(r.MasterRedis.Port, c.want) << c.yaml;
  }

  struct BoolCase {
    const char* yaml;
    bool ok;
    bool want;
  };
  // Quoting matters: a plain yes is read as a boolean by the YAML rules in use, while "yes" in
  // quotes is a text, and texts are accepted only in some forms, such as "true", "1" and "0".
  const BoolCase bool_cases[] = {
      {"true", true, true},     {"\"true\"", true, true},  {"\"1\"", true, true},
      {"1", true, true},        {"False", true, false},    {"\"0\"", true, false},
      {"yes", true, true},      {"\"yes\"", false, false}, {"\"2\"", false, false},
      {"[true]", false, false},
  };
  for (const auto& c : bool_cases) {
    config::MysqlSetUp m;
    std::string err = DecodeText(std::string("hrdatabase:\n  logsql: ") + c.yaml + "\n", m);
    EXPECT_EQ(err.empty(), c.ok) << c.yaml << " -> " << err;
    EXPECT_EQ(m.HrMysql.LogSql, c.want) << c.yaml;
  }

  // Texts take numbers as written; a single value fills a list.
  config::Server s;
  // The leading zero of 0123 has to survive, since a key read as a number and written back would
  // be a different text.
  EXPECT_EQ(DecodeText("appsetup:\n  appkey: 0123\nkingdee:\n  powerdepartments: 42\n", s), "");
  EXPECT_EQ(s.Appsetup.AppKey, "0123");
  EXPECT_EQ(s.Kingdee.PowerDepartments, std::vector<std::string>{"42"});
}

// The sections decode independently: logsql set under master does not carry over to hrdatabasejin,
// which keeps false.
TEST(YamlDecode, DatabaseAndRedisFiles) {
  config::MysqlSetUp m;
  EXPECT_EQ(DecodeText(R"(
master: {url_path: db1, port: 3306, charset: utf8mb4, parseTime: true, loc: Local,
         name: hrmaster, username: u, password: p, max_idle_conns: 10, max_open_conns: "64",
         logsql: true, wsrep_sync_wait: 1}
wechat: {name: hrwechat}
hrdatabase: {name: hrdb}
hrdatabasejin: {name: hrjin}
)",
                       m),
            "");
  EXPECT_EQ(m.MasterMysql.UrlPath, "db1");
  EXPECT_EQ(m.MasterMysql.Port, 3306);
  EXPECT_EQ(m.MasterMysql.Charset, "utf8mb4");
  EXPECT_TRUE(m.MasterMysql.ParseTime);
  EXPECT_EQ(m.MasterMysql.Loc, "Local");
  EXPECT_EQ(m.MasterMysql.UserName, "u");
  EXPECT_EQ(m.MasterMysql.PassWord, "p");
  EXPECT_EQ(m.MasterMysql.MaxIdleConns, 10);
  EXPECT_EQ(m.MasterMysql.MaxOpenConns, 64);
  EXPECT_TRUE(m.MasterMysql.LogSql);
  EXPECT_EQ(m.WechatMysql.Name, "hrwechat");
  EXPECT_EQ(m.HrMysql.Name, "hrdb");
  EXPECT_EQ(m.HrMysqlJin.Name, "hrjin");
  EXPECT_FALSE(m.HrMysqlJin.LogSql);
  // Follows the setting past the record into the options made for a database handle, where 0
  // stands for a setting that was not given.
  EXPECT_EQ(m.MasterMysql.HandleOptions().wsrep_sync_wait, 1);
  EXPECT_EQ(m.HrMysqlJin.HandleOptions().wsrep_sync_wait, 0);  // missing: not sent

  config::RedisSetUp r;
  std::string text;
  // Builds six sections named master, master1 to master5, with values derived from the index. For
  // i = 2 these are h2, port 6002, name "2" and pw2, so a section bound to the wrong member shows
  // up in the comparison. The quoted name also has to become an integer.
  for (int i = 0; i < 6; ++i) {
    text += (i == 0 ? std::string("master") : "master" + std::to_string(i)) + ":\n";
    text += "  url_path: h" + std::to_string(i) + "\n  port: " + std::to_string(6000 + i) +
            "\n  name: \"" + std::to_string(i) + "\"\n  password: pw" + std::to_string(i) + "\n";
  }
  EXPECT_EQ(DecodeText(text, r), "");
  // The order must follow the section suffixes, because the loop below derives the expected values
  // from the position.
  const config::RedisConfitSetUp* entries[] = {&r.MasterRedis,  &r.MasterRedis1, &r.MasterRedis2,
                                               &r.MasterRedis3, &r.MasterRedis4, &r.MasterRedis5};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(entries[i]->UrlPath, "h" + std::to_string(i));
    EXPECT_EQ(entries[i]->Port, 6000 + i);
    EXPECT_EQ(entries[i]->Name, i);
    EXPECT_EQ(entries[i]->PassWord, "pw" + std::to_string(i));
    EXPECT_TRUE(entries[i]->Sentinels.empty());
  }
  config::RedisSetUp s;
  // The quotes are needed for the IPv6 entry: without them its opening bracket would start a
  // nested YAML list.
  EXPECT_EQ(DecodeText("master3:\n  sentinels: [\"10.0.0.1:26379\", \"[::1]:26380\"]\n"
                       "  mastername: hrredis\n",
                       s),
            "");
  EXPECT_EQ(s.MasterRedis3.Sentinels, (std::vector<std::string>{"10.0.0.1:26379", "[::1]:26380"}));
  EXPECT_EQ(s.MasterRedis3.MasterName, "hrredis");
}

// The first and last texts are broken YAML: an unclosed list, and a mapping indented under a key
// that already has a value. The other two are well formed but have a list or a single text at the
// top, where a mapping is required.
TEST(YamlParse, RejectsInvalidDocuments) {
  const char* bad[] = {"appsetup: [1, 2", "- a\n- b\n", "just text", "a: b\n  c: d\n"};
  for (const char* text : bad) {
    Node node;
    std::string error;
    EXPECT_FALSE(platform::yaml::ParseText(text, node, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  Node node;
  std::string error;
  // A file that cannot be read is reported like a parse error, by false and a message, and the
  // message names the path so that the reader can tell which file failed.
  EXPECT_FALSE(platform::yaml::ParseFile("/nonexistent/dir/app.yaml", node, error));
  EXPECT_NE(error.find("/nonexistent/dir/app.yaml"), std::string::npos) << error;
}

}  // namespace
