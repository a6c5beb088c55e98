// API tokens through the real binary: issue on /empower/gaintoken, the check in front of the
// protected group, the token hashes in Redis, the client rows in MariaDB, an appkey change
// while serving, and that neither answers nor console lines carry a password or its digest.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/access_control.hpp"
#include "overall/overall.hpp"
#include "platform/crypto/crypto.hpp"
#include "platform/mysql/handle.hpp"
#include "platform/mysql/query.hpp"
#include "platform/redis/client.hpp"
#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"
#include "support/test_env.hpp"

namespace {

using nlohmann::json;
using testsupport::Call;
using testsupport::Headers;
using testsupport::HttpAnswer;
using testsupport::ServiceProcess;

constexpr const char* kAppKey = "test-appkey";  // the key StartDefault configures
constexpr const char* kUser = "erp-client";
constexpr const char* kPassword = "Pw-7f3e9q!kx";
constexpr const char* kPrefix = "hrtest:Authentication:ApiAuthent_";

// The keyed digest written out independently of the service's code.
std::string Keyed(const std::string& text, const std::string& key = kAppKey) {
  using platform::crypto::Md5Hex;
  return Md5Hex(Md5Hex(Md5Hex(text) + Md5Hex(key)) + key);
}

struct Front {
  std::string content_type = "application/json";
  std::string origin = "http://hr.front.example";
  std::string user_agent = "FrontEnd/2.1 (X11; Linux)";
};

Headers IssueHeaders(const Front& f) {
  return {{"Content-Type", f.content_type}, {"Origin", f.origin}, {"User-Agent", f.user_agent}};
}

Headers CheckHeaders(const Front& f, const std::string& token, const std::string& number) {
  return {{"Content-Type", f.content_type},
          {"Origin", f.origin},
          {"User-Agent", f.user_agent},
          {"token", token},
          {"number", number}};
}

std::string GainBody(const std::string& user, const std::string& password) {
  return json{{"username", user}, {"password", password}}.dump();
}

struct Token {
  std::string token;
  std::string number;
};

const char* const kIllegal = R"({"code":2004,"msg":"","data":"对不起！非法令牌！不可访问系统"})";
const char* const kAccountWrong = R"({"code":2000,"msg":"账户或密码错误！","data":{}})";

std::string HeaderObject(int code, const std::string& ct, const std::string& origin,
                         const std::string& number, const std::string& ua,
                         const std::string& token) {
  return R"({"code":)" + std::to_string(code) + R"(,"msg":"","data":{"ContentType":")" + ct +
         R"(","Origin":")" + origin + R"(","randomNumber":")" + number + R"(","userAgent":")" + ua +
         R"(","userToken":")" + token + R"("}})";
}

std::string StaffEntry() { return R"({"code":0,"msg":"成功","data":{"index":"人员档案API"}})"; }

// Shared by both suites: the service, a handle on the HR schema for rows, and a Redis client
// on the token database; every answer is screened for secrets.
class TokenFixture : public ::testing::Test {
 protected:
  static void StartAll() {
    svc_ = ServiceProcess::StartDefault().release();
    db_ = testsupport::Db(testenv::HrSchema());
    platform::redis::Options r;
    r.port = testenv::RedisPort();
    r.db = 3;
    redis_ = std::make_shared<platform::redis::Client>(r);
  }
  static void StopAll() {
    delete svc_;
    svc_ = nullptr;
    db_ = nullptr;
    redis_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(db_, nullptr);
    ASSERT_TRUE(platform::mysql::Exec(Db(), "TRUNCATE TABLE empoweruser").IsOk());
    auto keys = redis_->Command({"KEYS", std::string(kPrefix) + "*"});
    ASSERT_TRUE(keys.IsOk()) << keys.Message();
    for (const auto& k : keys->elements) ASSERT_TRUE(redis_->Command({"DEL", k.str}).IsOk());
    secrets_ = {kPassword, Keyed(kPassword)};
  }

  void TearDown() override {
    const std::string out = svc_->Output();
    for (const auto& s : secrets_) EXPECT_EQ(out.find(s), std::string::npos) << "console: " << s;
  }

  static const std::shared_ptr<platform::mysql::Handle>& Db() { return db_; }

  void SeedClient(const std::string& user, const std::string& stored_password) {
    ASSERT_TRUE(platform::mysql::Exec(Db(),
                                      "INSERT INTO empoweruser (userkey, password, name, addtime) "
                                      "VALUES (?, ?, ?, UNIX_TIMESTAMP())",
                                      user, stored_password, "ERP")
                    .IsOk());
  }
  void SetStoredPassword(const std::string& user, const std::string& stored_password) {
    ASSERT_TRUE(platform::mysql::Exec(Db(), "UPDATE empoweruser SET password = ? WHERE userkey = ?",
                                      stored_password, user)
                    .IsOk());
  }

  // Every answer passes through here: none may carry a password or a digest of one.
  HttpAnswer Send(const std::string& method, const std::string& path, const std::string& body,
                  const Headers& headers) {
    HttpAnswer a = Call(svc_->port(), method, path, body, headers);
    EXPECT_EQ(a.status, 200) << method << " " << path;
    for (const auto& s : secrets_) EXPECT_EQ(a.body.find(s), std::string::npos) << a.body;
    return a;
  }
  HttpAnswer Gain(const std::string& body, const Headers& headers) {
    return Send("POST", "/empower/gaintoken", body, headers);
  }
  Token Issue(const Front& f = {}, const std::string& user = kUser,
              const std::string& password = kPassword) {
    HttpAnswer a = Gain(GainBody(user, password), IssueHeaders(f));
    json j = json::parse(a.body);
    EXPECT_EQ(j["code"], 0) << a.body;
    if (j["code"] != 0) return {};
    return {j["data"]["token"].get<std::string>(), j["data"]["number"].get<std::string>()};
  }
  std::string Staff(const Headers& headers) { return Send("GET", "/staff", "", headers).body; }

  inline static ServiceProcess* svc_ = nullptr;
  inline static std::shared_ptr<platform::mysql::Handle> db_;
  inline static std::shared_ptr<platform::redis::Client> redis_;
  std::vector<std::string> secrets_;
};

class TokenTest : public TokenFixture {
 protected:
  static void SetUpTestSuite() { StartAll(); }
  static void TearDownTestSuite() { StopAll(); }
};

TEST_F(TokenTest, IssuedTokenIsTheKeyedFormulaStoredForThreeHours) {
  SeedClient(kUser, Keyed(kPassword));
  const Front f;
  HttpAnswer a = Gain(GainBody(kUser, kPassword), IssueHeaders(f));
  json j = json::parse(a.body);
  ASSERT_EQ(j["code"], 0) << a.body;
  EXPECT_EQ(j["msg"], "成功");
  ASSERT_EQ(j["data"].size(), 2u);
  const std::string token = j["data"]["token"];
  const std::string number = j["data"]["number"];
  // Keys in the answer's order: token, then number.
  EXPECT_EQ(a.body, R"({"code":0,"msg":"成功","data":{"token":")" + token + R"(","number":")" +
                        number + R"("}})");
  ASSERT_EQ(number.size(), 14u);
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos);

  const std::vector<std::string> d = {Keyed(f.content_type), Keyed(f.origin), Keyed(f.user_agent),
                                      Keyed(number), Keyed(kUser)};
  EXPECT_EQ(token, Keyed(d[0] + "-" + d[1] + "-" + d[2] + "-" + d[3] + "-" + d[4] + "-" +
                         Keyed(kPassword)));

  // The hash: number, account and password digest, expiring in 3 hours.
  const std::string key = kPrefix + token;
  auto all = redis_->Command({"HGETALL", key});
  ASSERT_TRUE(all.IsOk());
  std::map<std::string, std::string> hash;
  for (size_t i = 0; i + 1 < all->elements.size(); i += 2)
    hash[all->elements[i].str] = all->elements[i + 1].str;
  EXPECT_EQ(hash, (std::map<std::string, std::string>{
                      {"number", number}, {"userkey", kUser}, {"password", Keyed(kPassword)}}));
  auto pttl = redis_->Command({"PTTL", key});
  ASSERT_TRUE(pttl.IsOk());
  EXPECT_GT(pttl->integer, 10'790'000);
  EXPECT_LE(pttl->integer, 10'800'000);

  // The trace line names D1..D5 and nothing derived from the password.
  const std::string trace =
      "redisKey---->" + d[0] + "-" + d[1] + "-" + d[2] + "-" + d[3] + "-" + d[4];
  const std::string out = svc_->Output();
  const size_t at = out.find(trace);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NE(out[at + trace.size()], '\n') << "the trace ends without a line end";
  EXPECT_EQ(svc_->Output().find(token), std::string::npos);

  // Passes with the keyed digest of the number, and the check does not extend the lifetime.
  EXPECT_EQ(Staff(CheckHeaders(f, token, Keyed(number))), StaffEntry());
  auto later = redis_->Command({"PTTL", key});
  ASSERT_TRUE(later.IsOk());
  EXPECT_LE(later->integer, pttl->integer);
}

// Redis restarted while serving: the check refuses while it is away, and a token issued once it
// is back passes, without restarting the service (its pooled connections are dialled anew).
TEST_F(TokenTest, RedisRestartHealsWithoutRestartingTheService) {
  SeedClient(kUser, Keyed(kPassword));
  const Front f;
  const Token before = Issue(f);
  ASSERT_EQ(Staff(CheckHeaders(f, before.token, Keyed(before.number))), StaffEntry());

  const std::string services = testenv::SourceDir() + "/scripts/services";
  const std::string dir = testenv::ServicesDir();
  ASSERT_EQ(std::system((services + " stop-redis " + dir + " >/dev/null").c_str()), 0);
  // The token cannot be found: the answer of a token unknown to Redis.
  EXPECT_EQ(Staff(CheckHeaders(f, before.token, Keyed(before.number))),
            HeaderObject(2002, f.content_type, f.origin, Keyed(before.number), f.user_agent,
                         before.token));
  ASSERT_EQ(std::system((services + " start-redis " + dir + " >/dev/null").c_str()), 0);

  const Token after = Issue(f);
  EXPECT_EQ(Staff(CheckHeaders(f, after.token, Keyed(after.number))), StaffEntry());
}

TEST_F(TokenTest, TwoIssuesGiveTwoValidTokensAndKeysBindWithoutCase) {
  SeedClient(kUser, Keyed(kPassword));
  const Front f;
  Token first = Issue(f);
  HttpAnswer a = Gain(R"({"UserName":")" + std::string(kUser) + R"(","PASSWORD":")" + kPassword +
                          R"(","extra":[1]})",
                      IssueHeaders(f));
  json j = json::parse(a.body);
  ASSERT_EQ(j["code"], 0) << a.body;
  Token second{j["data"]["token"].get<std::string>(), j["data"]["number"].get<std::string>()};
  EXPECT_NE(first.number, second.number);
  EXPECT_NE(first.token, second.token);
  EXPECT_EQ(Staff(CheckHeaders(f, first.token, Keyed(first.number))), StaffEntry());
  EXPECT_EQ(Staff(CheckHeaders(f, second.token, Keyed(second.number))), StaffEntry());
  // Header names are matched without regard to case.
  EXPECT_EQ(Staff({{"content-type", f.content_type},
                   {"ORIGIN", f.origin},
                   {"user-agent", f.user_agent},
                   {"Token", first.token},
                   {"NUMBER", Keyed(first.number)}}),
            StaffEntry());
}

TEST_F(TokenTest, ProtectedEntriesNeedTheToken) {
  SeedClient(kUser, Keyed(kPassword));
  const Front f;
  Token t = Issue(f);
  const std::pair<const char*, const char*> entries[] = {
      {"/staff", "人员档案API"}, {"/permit", "权限管理入口"}, {"/shiyan", "实验API"}};
  for (const auto& [path, text] : entries) {
    for (const char* method : {"GET", "POST"}) {
      EXPECT_EQ(Send(method, path, "", CheckHeaders(f, t.token, Keyed(t.number))).body,
                std::string(R"({"code":0,"msg":"成功","data":{"index":")") + text + "\"}}")
          << method << " " << path;
      EXPECT_EQ(Send(method, path, "", {}).body, HeaderObject(2001, "", "", "", "", ""))
          << method << " " << path;
    }
  }
}

TEST_F(TokenTest, IssueFailuresInTheirOrder) {
  SeedClient(kUser, Keyed(kPassword));
  SeedClient("plain-client", kPassword);  // holds the plain password, never its digest
  const Front f;
  const Headers all = IssueHeaders(f);
  const std::string bad_body = R"({"code":100,"msg":"提交的数据格式错误！","data":{}})";
  const std::string no_header = R"({"code":100,"msg":"提交的数据格式错误！","data":null})";
  const std::string empty = R"({"code":101,"msg":"提交的数据不能为空！","data":null})";
  struct Case {
    const char* name;
    std::string body;
    Headers headers;
    std::string answer;
  };
  const Case cases[] = {
      {"empty body", "", all, bad_body},
      {"not json", "username=erp-client&password=x", all, bad_body},
      {"array", R"([{"username":"erp-client"}])", all, bad_body},
      {"number for text", R"({"username":7,"password":"x"})", all, bad_body},
      {"bad body before headers", "{", {}, bad_body},
      {"no Content-Type", GainBody(kUser, kPassword), {all[1], all[2]}, no_header},
      {"no Origin", GainBody(kUser, kPassword), {all[0], all[2]}, no_header},
      {"no User-Agent", GainBody(kUser, kPassword), {all[0], all[1]}, no_header},
      {"headers before fields", "{}", {all[0]}, no_header},
      {"empty username", GainBody("", kPassword), all, empty},
      {"no password", R"({"username":"erp-client"})", all, empty},
      {"null password", R"({"username":"erp-client","password":null})", all, empty},
      {"wrong password", GainBody(kUser, "Pw-wrong"), all, kAccountWrong},
      {"unknown account", GainBody("nobody", kPassword), all, kAccountWrong},
      {"digest sent as password", GainBody(kUser, Keyed(kPassword)), all, kAccountWrong},
      {"row holds plain password", GainBody("plain-client", kPassword), all, kAccountWrong},
  };
  for (const auto& c : cases) EXPECT_EQ(Gain(c.body, c.headers).body, c.answer) << c.name;
  auto keys = redis_->Command({"KEYS", std::string(kPrefix) + "*"});
  ASSERT_TRUE(keys.IsOk());
  EXPECT_TRUE(keys->elements.empty()) << "a failed request stored a token";
}

TEST_F(TokenTest, CheckFailuresByHeader) {
  SeedClient(kUser, Keyed(kPassword));
  const Front f;
  Token t = Issue(f);
  Token other = Issue(f);
  const std::string digest = Keyed(t.number);
  const Headers good = CheckHeaders(f, t.token, digest);
  auto without = [&](const std::string& name) {
    Headers h;
    for (const auto& kv : good)
      if (kv.first != name) h.push_back(kv);
    return h;
  };
  Front charset = f;
  charset.content_type = "application/json; charset=utf-8";
  Front other_ua = f;
  other_ua.user_agent = "FrontEnd/2.2 (X11; Linux)";
  Front other_origin = f;
  other_origin.origin = "http://other.front.example";
  const std::string unknown = Keyed("no such token");
  struct Case {
    const char* name;
    Headers headers;
    std::string answer;
  };
  const Case cases[] = {
      {"no Content-Type", without("Content-Type"),
       HeaderObject(2001, "", f.origin, digest, f.user_agent, t.token)},
      {"no token", without("token"),
       HeaderObject(2001, f.content_type, f.origin, digest, f.user_agent, "")},
      {"no User-Agent", without("User-Agent"),
       HeaderObject(2001, f.content_type, f.origin, digest, "", t.token)},
      {"no number", without("number"),
       HeaderObject(2001, f.content_type, f.origin, "", f.user_agent, t.token)},
      {"unknown token", CheckHeaders(f, unknown, digest),
       HeaderObject(2002, f.content_type, f.origin, digest, f.user_agent, unknown)},
      {"no Origin", without("Origin"), kIllegal},
      {"other Origin", CheckHeaders(other_origin, t.token, digest), kIllegal},
      {"other User-Agent", CheckHeaders(other_ua, t.token, digest), kIllegal},
      {"charset added", CheckHeaders(charset, t.token, digest), kIllegal},
      {"plain number", CheckHeaders(f, t.token, t.number), kIllegal},
      {"number digest under another key", CheckHeaders(f, t.token, Keyed(t.number, "other")),
       kIllegal},
      {"another token's number", CheckHeaders(f, t.token, Keyed(other.number)), kIllegal},
      {"number for another token", CheckHeaders(f, other.token, digest), kIllegal},
  };
  for (const auto& c : cases) EXPECT_EQ(Staff(c.headers), c.answer) << c.name;
  // Failures leave the token usable.
  EXPECT_EQ(Staff(good), StaffEntry());
}

TEST_F(TokenTest, TokenHashStatesInRedis) {
  SeedClient(kUser, Keyed(kPassword));
  const Front f;
  auto expect_2002 = [&](const Token& t, const char* why) {
    const std::string digest = Keyed(t.number);
    EXPECT_EQ(Staff(CheckHeaders(f, t.token, digest)),
              HeaderObject(2002, f.content_type, f.origin, digest, f.user_agent, t.token))
        << why;
  };

  Token deleted = Issue(f);
  ASSERT_TRUE(redis_->Command({"DEL", kPrefix + deleted.token}).IsOk());
  expect_2002(deleted, "deleted");

  Token expired = Issue(f);
  ASSERT_TRUE(redis_->Command({"PEXPIRE", kPrefix + expired.token, "1"}).IsOk());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  expect_2002(expired, "expired");

  // A key of another type under the token's name is unreadable: not found.
  Token wrong_type = Issue(f);
  ASSERT_TRUE(redis_->Command({"DEL", kPrefix + wrong_type.token}).IsOk());
  ASSERT_TRUE(redis_->Command({"SET", kPrefix + wrong_type.token, "x"}).IsOk());
  expect_2002(wrong_type, "string key");

  // Every Redis hash is text fields, so decoding cannot fail and 2003 has no input that
  // reaches it; what decoding does is match field names without regard to case.
  Token renamed = Issue(f);
  const std::string key = kPrefix + renamed.token;
  ASSERT_TRUE(redis_->Command({"DEL", key}).IsOk());
  ASSERT_TRUE(redis_
                  ->Command({"HSET", key, "NUMBER", renamed.number, "UserKey", kUser, "PassWord",
                             Keyed(kPassword), "note", "ignored"})
                  .IsOk());
  EXPECT_EQ(Staff(CheckHeaders(f, renamed.token, Keyed(renamed.number))), StaffEntry());

  // A hash without the password names no client row.
  ASSERT_TRUE(redis_->Command({"HDEL", key, "PassWord"}).IsOk());
  EXPECT_EQ(Staff(CheckHeaders(f, renamed.token, Keyed(renamed.number))), kAccountWrong);
}

TEST_F(TokenTest, ClientRowChanges) {
  SeedClient(kUser, Keyed(kPassword));
  const Front f;
  Token t = Issue(f);  // the row's verification_code is NULL
  const Headers h = CheckHeaders(f, t.token, Keyed(t.number));

  // The verification code keys nothing.
  ASSERT_TRUE(
      platform::mysql::Exec(Db(), "UPDATE empoweruser SET verification_code = ?", "VC-123").IsOk());
  EXPECT_EQ(Staff(h), StaffEntry());
  Token after_code = Issue(f);
  EXPECT_EQ(Staff(CheckHeaders(f, after_code.token, Keyed(after_code.number))), StaffEntry());

  // A new password ends every token issued under the old one.
  const std::string new_password = "Pw-rotated-22";
  secrets_.push_back(new_password);
  secrets_.push_back(Keyed(new_password));
  SetStoredPassword(kUser, Keyed(new_password));
  EXPECT_EQ(Staff(h), kAccountWrong);
  EXPECT_EQ(Gain(GainBody(kUser, kPassword), IssueHeaders(f)).body, kAccountWrong);
  Token renewed = Issue(f, kUser, new_password);
  EXPECT_EQ(Staff(CheckHeaders(f, renewed.token, Keyed(renewed.number))), StaffEntry());
}

// An appkey change reaches a running service through the watched file; it gets a service
// of its own so that the other suite keeps the default key.
class TokenAppkeyTest : public TokenFixture {
 protected:
  static void SetUpTestSuite() { StartAll(); }
  static void TearDownTestSuite() { StopAll(); }
};

TEST_F(TokenAppkeyTest, ChangedAppkeyEndsTokensUntilDigestsAreRecomputed) {
  const std::string new_key = "rotated-appkey";
  secrets_.push_back(Keyed(kPassword, new_key));
  SeedClient(kUser, Keyed(kPassword));
  const Front f;
  Token old = Issue(f);
  ASSERT_EQ(Staff(CheckHeaders(f, old.token, Keyed(old.number))), StaffEntry());

  svc_->WriteFile("config/configApp/appConfig.yaml", testsupport::AppYaml(svc_->port(), new_key));
  // The row still holds the digest under the old key: token requests fail from the reload on.
  const std::string request = GainBody(kUser, kPassword);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::string answer;
  while (std::chrono::steady_clock::now() < deadline) {
    answer = Gain(request, IssueHeaders(f)).body;
    if (answer == kAccountWrong) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(answer, kAccountWrong) << svc_->Output();

  // The old token still finds its row (the stored digest is compared as stored), but every
  // digest of the check now takes the new key: it no longer matches under either key.
  EXPECT_EQ(Staff(CheckHeaders(f, old.token, Keyed(old.number))), kIllegal);
  EXPECT_EQ(Staff(CheckHeaders(f, old.token, Keyed(old.number, new_key))), kIllegal);

  // Recomputed rows: the old token's stored digest names no row any more; new tokens work.
  SetStoredPassword(kUser, Keyed(kPassword, new_key));
  EXPECT_EQ(Staff(CheckHeaders(f, old.token, Keyed(old.number))), kAccountWrong);
  Token fresh = Issue(f);
  EXPECT_EQ(Staff(CheckHeaders(f, fresh.token, Keyed(fresh.number, new_key))), StaffEntry());
  EXPECT_EQ(Staff(CheckHeaders(f, fresh.token, Keyed(fresh.number))), kIllegal);
}

// The access-control records in-process: menus read without their buttons, and the client
// read that token issue and check make.
TEST(AccessControlRecords, MenusAndClientRows) {
  auto master = testsupport::Db(testenv::MasterSchema());
  auto hr = testsupport::Db(testenv::HrSchema());
  ASSERT_TRUE(master && hr);
  overall::CONSTANT_DB_Master = master;
  overall::CONSTANT_DB_HR = hr;
  for (const char* t : {"system_menu", "menu_operation"})
    ASSERT_TRUE(platform::mysql::Exec(master, std::string("TRUNCATE TABLE ") + t).IsOk());
  ASSERT_TRUE(platform::mysql::Exec(hr, "TRUNCATE TABLE empoweruser").IsOk());
  ASSERT_TRUE(platform::mysql::Exec(master,
                                    "INSERT INTO system_menu (m_id, m_title, m_url, m_sort) "
                                    "VALUES (5, '人事', '/hr', 2)")
                  .IsOk());
  ASSERT_TRUE(platform::mysql::Exec(master,
                                    "INSERT INTO menu_operation (menu_id, oper_title) "
                                    "VALUES (5, '新增')")
                  .IsOk());

  models::SystemMenuOperation menu;
  ASSERT_TRUE(menu.GetCont({{"m_id", 5}}).IsOk());
  EXPECT_EQ(menu.TableName(), "system_menu");
  ASSERT_TRUE(menu.MenuPermit.has_value());
  EXPECT_TRUE(menu.MenuPermit->empty());  // the handlers fill the buttons
  EXPECT_EQ(*menu.CountCont({{"m_steat", 1}}), 1);
  menu.MenuPermit->push_back({.OperId = 1, .MenuId = 5, .OperTitle = "新增"});
  EXPECT_EQ(platform::record::Dump(models::ToJson(menu)),
            R"({"id":5,"title":"人事","state":1,"parentId":0,"apiUrl":"/hr","time":0,)"
            R"("eiteTime":0,"userId":0,"sort":2,"menupermit":[{"operId":1,"menuId":5,)"
            R"("operTitle":"新增"}]})");
  // A node is written as the one element of a tree.
  auto node_json = [](const models::MenuPermitThree& n) {
    std::string text;
    models::AppendMenuThreeJson(text, {n});
    return json::parse(text)[0];
  };
  models::MenuPermitThree node;
  ASSERT_TRUE(node.GetCont({{"m_id", 5}}).IsOk());
  models::MenuPermitThree child = node;
  node.Child.push_back(std::move(child));
  const json tree = node_json(node);
  EXPECT_EQ(tree["child"].size(), 1u);
  // A leaf has no child list at all; buttons not read are null, none found an empty list.
  EXPECT_EQ(tree["child"][0]["child"], nullptr);
  EXPECT_EQ(tree["menupermit"], json::array());
  node.MenuPermit = std::nullopt;
  EXPECT_EQ(node_json(node)["menupermit"], nullptr);

  // The token lookup reads only the verification code; a NULL one reads as empty.
  ASSERT_TRUE(platform::mysql::Exec(hr,
                                    "INSERT INTO empoweruser (userkey, password) VALUES "
                                    "('a', 'digest-a'), ('b', 'digest-b')")
                  .IsOk());
  ASSERT_TRUE(platform::mysql::Exec(
                  hr, "UPDATE empoweruser SET verification_code = 'VC' WHERE userkey = 'b'")
                  .IsOk());
  models::EmpowerUser client;
  ASSERT_TRUE(
      client.GetCont({{"userkey", "b"}, {"password", "digest-b"}}, "verification_code").IsOk());
  EXPECT_EQ(client.VerificationCode, "VC");
  EXPECT_EQ(client.Password, "");
  EXPECT_EQ(client.UserKey, "");
  EXPECT_TRUE(models::EmpowerUser{}
                  .GetCont({{"userkey", "a"}, {"password", "digest-b"}}, "verification_code")
                  .IsNotFound());
  EXPECT_EQ(*client.CountCont({{"state", 1}}), 2);
  overall::CONSTANT_DB_Master = nullptr;
  overall::CONSTANT_DB_HR = nullptr;
}

}  // namespace
