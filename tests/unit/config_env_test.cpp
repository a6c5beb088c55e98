// Environment overrides of configuration keys: names, precedence over the file, value files,
// lists, and keys the file does not have.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "config/decode.hpp"
#include "platform/yaml/environment.hpp"

namespace {

using platform::yaml::Node;

// Parses yaml into a tree, lays env over it and only then decodes into rec, so an override goes
// through the same decoding as a value from the file. Returns ApplyEnvironment's error if that
// step fails, otherwise Decode's result, which is empty on success. applied_out is written only
// once the overrides were applied.
template <class T>
std::string Apply(const std::string& yaml, const std::map<std::string, std::string>& env, T& rec,
                  std::vector<std::string>* applied_out = nullptr) {
  Node tree;
  std::string error;
  EXPECT_TRUE(platform::yaml::ParseText(yaml, tree, error)) << error;
  std::vector<std::string> applied;
  // Reads the map in place of the process environment, so a case sees just the variables it lists.
  // nullopt means unset, which differs from a variable set to "".
  auto lookup = [&](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  if (!platform::yaml::ApplyEnvironment(tree, platform::yaml::LeavesOf(config::KeysOf<T>()),
                                        config::EnvPrefixOf<T>(), applied, error, lookup))
    return error;
  if (applied_out) *applied_out = applied;
  return platform::yaml::Decode(tree, rec, config::KeysOf<T>());
}

TEST(ConfigEnvironment, OverridesWinAndFillMissingKeys) {
  config::Server s;
  std::vector<std::string> applied;
  // The file spells the key in another case; the variable still replaces it.
  const std::string err =
      Apply<config::Server>("appsetup:\n  AppKey: from-file\n  port: 80\n  prefix: keep\n",
                            {{"HR_APPSETUP_APPKEY", "from-env"},
                             {"HR_APPSETUP_PORT", "9090"},
                             {"HR_APPSETUP_PROTECTORG", "true"},
                             {"HR_LOGCONFIG_PATH", "envlogs"},
                             {"HR_KINGDEE_POWERDEPARTMENTS", " A01, B02 ,C03"},
                             {"HR_KINGDEE_URL", ""},
                             {"HR_UNRELATED", "x"}},
                            s, &applied);
  EXPECT_EQ(err, "");
  EXPECT_EQ(s.Appsetup.AppKey, "from-env");
  EXPECT_EQ(s.Appsetup.Port, 9090);
  EXPECT_TRUE(s.Appsetup.ProtectOrg);
  EXPECT_EQ(s.Appsetup.PreFix, "keep");
  // The variable is named after the configuration key, not the C++ member: LOGCONFIG fills
  // Logsetup.
  EXPECT_EQ(s.Logsetup.Path, "envlogs");
  // Split at commas, with the blanks around each element trimmed.
  EXPECT_EQ(s.Kingdee.PowerDepartments, (std::vector<std::string>{"A01", "B02", "C03"}));
  EXPECT_EQ(s.Kingdee.Url, "");
  // HR_KINGDEE_URL counts as applied although its value is empty, and HR_UNRELATED is absent
  // because it matches no key. The order is not the map's, which would put APPKEY before PORT.
  EXPECT_EQ(applied, (std::vector<std::string>{"HR_APPSETUP_PORT", "HR_APPSETUP_APPKEY",
                                               "HR_APPSETUP_PROTECTORG", "HR_LOGCONFIG_PATH",
                                               "HR_KINGDEE_URL", "HR_KINGDEE_POWERDEPARTMENTS"}));
}

TEST(ConfigEnvironment, ListValues) {
  // An empty value gives an empty list, not one empty element, while "A,,B" keeps its empty middle
  // and " , " trims to two empty elements.
  struct Case {
    const char* value;
    std::vector<std::string> want;
  } cases[] = {{"", {}}, {"A", {"A"}}, {"A,,B", {"A", "", "B"}}, {" , ", {"", ""}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    config::Server s;
    // The file already holds two elements, so a list that was appended to instead of replaced
    // would show.
    EXPECT_EQ(Apply<config::Server>("kingdee:\n  powerdepartments: [X, Y]\n",
                                    {{"HR_KINGDEE_POWERDEPARTMENTS", c.value}}, s),
              "");
    EXPECT_EQ(s.Kingdee.PowerDepartments, c.want);
  }
}

TEST(ConfigEnvironment, ValueFilesAndTheirPrecedence) {
  const std::string path = testing::TempDir() + "hr_env_secret";
  // The temporary stream closes at the end of this statement, so the text is on disk before Apply
  // reads it.
  std::ofstream(path) << "s3cret:with spaces\r\n\n";
  config::MysqlSetUp m;
  EXPECT_EQ(Apply<config::MysqlSetUp>(
                "master:\n  password: file\n  max_idle_conns: 1\nhrdatabase:\n  password: f\n",
                {{"HR_DATABASE_MASTER_PASSWORD_FILE", path},
                 {"HR_DATABASE_HRDATABASE_PASSWORD", "plain"},
                 {"HR_DATABASE_HRDATABASE_PASSWORD_FILE", path},
                 {"HR_DATABASE_MASTER_MAX_IDLE_CONNS", "7"},
                 {"HR_DATABASE_WECHAT_PARSETIME", "1"}},
                m),
            "");
  // The trailing line ends are dropped; the inner spaces stay.
  EXPECT_EQ(m.MasterMysql.PassWord, "s3cret:with spaces");
  EXPECT_EQ(m.HrMysql.PassWord, "plain");  // the variable itself wins over its file form
  // The key has underscores of its own, so a variable name cannot be split into its path at
  // underscores alone.
  EXPECT_EQ(m.MasterMysql.MaxIdleConns, 7);
  EXPECT_TRUE(m.WechatMysql.ParseTime);

  config::RedisSetUp r;
  EXPECT_EQ(Apply<config::RedisSetUp>("",
                                      {{"HR_REDIS_MASTER3_PORT", "6390"},
                                       {"HR_REDIS_MASTER3_SENTINELS", "s1:26379,s2:26379"},
                                       {"HR_REDIS_MASTER3_MASTERNAME", "hrredis"}},
                                      r),
            "");
  EXPECT_EQ(r.MasterRedis3.Port, 6390);
  // Only commas separate elements, so each host keeps its port.
  EXPECT_EQ(r.MasterRedis3.Sentinels, (std::vector<std::string>{"s1:26379", "s2:26379"}));
  EXPECT_EQ(r.MasterRedis3.MasterName, "hrredis");

  const std::string missing = testing::TempDir() + "hr_env_no_such_file";
  // Clears a leftover of that name; the result is ignored because the file is normally absent.
  std::remove(missing.c_str());
  const std::string err =
      Apply<config::MysqlSetUp>("", {{"HR_DATABASE_MASTER_PASSWORD_FILE", missing}}, m);
  EXPECT_NE(err.find("HR_DATABASE_MASTER_PASSWORD_FILE"), std::string::npos) << err;
  EXPECT_NE(err.find(missing), std::string::npos) << err;
}

TEST(ConfigEnvironment, AWrongTypeIsADecodeErrorNamingTheKey) {
  config::Server s;
  const std::string err = Apply<config::Server>("", {{"HR_APPSETUP_PORT", "eighty"}}, s);
  // The decode error gives the key's dotted path.
  EXPECT_NE(err.find("appsetup.port"), std::string::npos) << err;
}

}  // namespace
