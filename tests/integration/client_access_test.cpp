// Client systems from the command line, and who may gain and use tokens: the commands' round
// trip against the real service, disabled clients, and the limit on failed token requests
// across two instances on one Redis.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/crypto/crypto.hpp"
#include "platform/redis/client.hpp"
#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/metrics_text.hpp"
#include "support/service_process.hpp"
#include "support/test_env.hpp"

namespace {

using nlohmann::json;
using ::testing::AllOf;
using ::testing::Ge;
using ::testing::Le;
using testsupport::Headers;
using testsupport::ServiceProcess;

constexpr const char* kAppKey = "test-appkey";

std::string Keyed(const std::string& text) {
  using platform::crypto::Md5Hex;
  return Md5Hex(Md5Hex(Md5Hex(text) + Md5Hex(kAppKey)) + kAppKey);
}

const Headers kFront = {{"Content-Type", "application/json"},
                        {"Origin", "http://erp.example"},
                        {"User-Agent", "erp/1"}};
const char* const kAccountWrong = R"({"code":2000,"msg":"账户或密码错误！","data":{}})";
const char* const kDisabled = R"({"code":2000,"msg":"账户或密码错误！。该客户端已停用","data":{}})";
const char* const kStaffEntry = R"({"code":0,"msg":"成功","data":{"index":"人员档案API"}})";

// The seconds a refusal for too many failures asks to wait; 0 for any other answer.
int WaitSeconds(const std::string& answer) {
  std::smatch m;
  static const std::regex wait(
      R"(^\{"code":2000,"msg":"账户或密码错误！。失败次数过多，请等待(\d+)秒后再试","data":\{\}\}$)");
  return std::regex_search(answer, m, wait) ? std::stoi(m[1].str()) : 0;
}

auto Range(int low, int high) { return AllOf(Ge(low), Le(high)); }

bool Issued(const std::string& answer) { return answer.find(R"("code":0)") != std::string::npos; }

// The secret a command printed: its one line of 64 hexadecimal digits.
std::string SecretIn(const std::string& output) {
  std::smatch m;
  static const std::regex line("(^|\n)([0-9a-f]{64})\n");
  return std::regex_search(output, m, line) ? m[2].str() : "";
}

class ClientAccessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { svc_ = ServiceProcess::StartDefault().release(); }
  static void TearDownTestSuite() {
    delete svc_;
    svc_ = nullptr;
  }
  void SetUp() override {
    testsupport::Truncate({"empoweruser"});
    platform::redis::Options o;
    o.port = testenv::RedisPort();
    o.db = 3;
    platform::redis::Client redis(o);
    auto keys = redis.Command({"KEYS", "hrtest:Authentication:GainFail_*"});
    ASSERT_TRUE(keys.IsOk());
    for (const auto& k : keys->elements) ASSERT_TRUE(redis.Command({"DEL", k.str}).IsOk());
  }

  // Runs `hr-service client ...` with the service's configuration; exit code and output.
  static int Client(std::vector<std::string> args, std::string* output = nullptr) {
    ServiceProcess cli(testsupport::AppYaml(0), testsupport::DatabaseYaml(),
                       testsupport::RedisYaml());
    args.insert(args.begin(), "client");
    const int code = cli.RunCommand(args);
    if (output != nullptr) *output = cli.Output();
    return code;
  }

  static std::string Gain(const std::string& user, const std::string& secret, int port = 0) {
    return testsupport::Post(port ? port : svc_->port(), "/empower/gaintoken",
                             json{{"username", user}, {"password", secret}}.dump(), kFront)
        .body;
  }

  // The headers of a protected call with a fresh token, or nothing when none was issued.
  static Headers TokenHeaders(const std::string& user, const std::string& secret) {
    json t = json::parse(Gain(user, secret), nullptr, false);
    if (!t.is_object() || t["code"] != 0) return {};
    Headers h = kFront;
    h.emplace_back("token", t["data"]["token"].get<std::string>());
    h.emplace_back("number", Keyed(t["data"]["number"].get<std::string>()));
    return h;
  }

  static std::string Staff(const Headers& h) {
    return testsupport::Call(svc_->port(), "GET", "/staff", "", h).body;
  }

  static ServiceProcess* svc_;
};

ServiceProcess* ClientAccessTest::svc_ = nullptr;

TEST_F(ClientAccessTest, CommandsRoundTrip) {
  std::string out;
  ASSERT_EQ(Client({"add", "erp", "ERP system"}, &out), 0) << out;
  const std::string secret = SecretIn(out);
  ASSERT_FALSE(secret.empty()) << out;
  // Stored as its keyed digest only.
  EXPECT_EQ(testsupport::Scalar("SELECT CONCAT(password, '|', name, '|', state) FROM empoweruser "
                                "WHERE userkey = 'erp'"),
            Keyed(secret) + "|ERP system|1");

  const Headers first = TokenHeaders("erp", secret);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(Staff(first), kStaffEntry);

  // Errors and their exit codes.
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{"add", "erp"}, 3, "已被占用"},
      {{"add", "ERP"}, 3, "已被占用"},  // the table does not tell letter case apart
      {{"disable", "nobody"}, 4, "没有这个客户端"},
      {{"rotate", "nobody"}, 4, "没有这个客户端"},
      {{"add"}, 2, "usage:"},
      {{"remove", "erp"}, 2, "usage:"},
      {{"list", "extra"}, 2, "usage:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(Client(c.args, &out), c.code) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }

  ASSERT_EQ(Client({"disable", "erp"}, &out), 0) << out;
  EXPECT_EQ(Gain("erp", secret), kDisabled);
  EXPECT_EQ(Staff(first), kDisabled);
  ASSERT_EQ(Client({"enable", "erp"}, &out), 0) << out;
  EXPECT_EQ(Staff(first), kStaffEntry);

  ASSERT_EQ(Client({"rotate", "erp"}, &out), 0) << out;
  const std::string rotated = SecretIn(out);
  ASSERT_FALSE(rotated.empty()) << out;
  EXPECT_NE(rotated, secret);
  EXPECT_EQ(Gain("erp", secret), kAccountWrong);
  EXPECT_EQ(Staff(first), kAccountWrong);  // tokens of the old secret end with it
  EXPECT_EQ(Staff(TokenHeaders("erp", rotated)), kStaffEntry);

  ASSERT_EQ(Client({"add", "crm"}, &out), 0) << out;
  ASSERT_EQ(Client({"disable", "crm"}, &out), 0) << out;
  ASSERT_EQ(Client({"list"}, &out), 0) << out;
  EXPECT_NE(out.find("erp\tenabled\tERP system\t"), std::string::npos) << out;
  EXPECT_NE(out.find("crm\tdisabled\tcrm\t"), std::string::npos) << out;
  EXPECT_EQ(SecretIn(out), "") << out;
  EXPECT_EQ(out.find(Keyed(rotated)), std::string::npos) << out;
}

// With every statement logged, neither the secret nor its digest shows in the log.
TEST_F(ClientAccessTest, StatementLogShowsNoSecret) {
  for (const char* verb : {"add", "rotate"}) {
    ServiceProcess cli(testsupport::AppYaml(0), testsupport::DatabaseYaml(),
                       testsupport::RedisYaml());
    cli.SetEnv("HR_DATABASE_HRDATABASE_LOGSQL", "true");
    ASSERT_EQ(cli.RunCommand({"client", verb, "logged"}), 0) << cli.Output();
    const std::string out = cli.Output();
    const std::string secret = SecretIn(out);
    ASSERT_FALSE(secret.empty()) << out;
    EXPECT_NE(out.find("empoweruser"), std::string::npos) << verb << ": nothing logged\n" << out;
    EXPECT_EQ(out.find(Keyed(secret)), std::string::npos) << verb << out;
    EXPECT_EQ(out.find(secret), out.rfind(secret)) << verb << ": the secret is printed once\n"
                                                   << out;
  }
}

TEST_F(ClientAccessTest, CommandWithoutDatabaseFails) {
  ServiceProcess cli(testsupport::AppYaml(0), testsupport::DatabaseYaml(testsupport::FreePort()),
                     testsupport::RedisYaml());
  EXPECT_EQ(cli.RunCommand({"client", "list"}), 1);
  EXPECT_NE(cli.Output().find("无法连接数据库 hrdatabase"), std::string::npos) << cli.Output();
}

// Rows written by other means: any state but 1 neither gains nor uses a token.
TEST_F(ClientAccessTest, OnlyEnabledRowsGainAndUseTokens) {
  testsupport::MustExec(
      "INSERT INTO empoweruser (userkey, password, state) VALUES ('s1', ?, 1), ('s3', ?, 3)",
      Keyed("pw"), Keyed("pw"));
  const Headers h = TokenHeaders("s1", "pw");
  ASSERT_FALSE(h.empty());
  EXPECT_EQ(Gain("s3", "pw"), kDisabled);
  for (int state : {2, 3, 0}) {
    testsupport::MustExec("UPDATE empoweruser SET state = ? WHERE userkey = 's1'", state);
    EXPECT_EQ(Staff(h), kDisabled) << state;
  }
  testsupport::MustExec("UPDATE empoweruser SET state = 1 WHERE userkey = 's1'");
  EXPECT_EQ(Staff(h), kStaffEntry);
}

TEST_F(ClientAccessTest, FailedAttemptsAreLimitedAcrossInstances) {
  testsupport::MustExec("INSERT INTO empoweruser (userkey, password) VALUES ('lim', ?)",
                        Keyed("right"));
  // A second instance with a short window; both count in one Redis.
  const int port = testsupport::FreePort();
  auto other = std::make_unique<ServiceProcess>(
      testsupport::AppYaml(port, kAppKey, "", "  gainfaillimit: 3\n  gainfailwindow: 3\n"),
      testsupport::DatabaseYaml(), testsupport::RedisYaml());
  other->set_port(port);
  other->Start();
  ASSERT_TRUE(other->WaitReady()) << other->Output();
  EXPECT_EQ(Gain("lim", "wrong", other->port()), kAccountWrong);
  EXPECT_EQ(Gain("LIM", "wrong", svc_->port()), kAccountWrong);  // one account in any case
  EXPECT_EQ(Gain("lim", "wrong", other->port()), kAccountWrong);
  EXPECT_THAT(WaitSeconds(Gain("lim", "right", other->port())), Range(1, 3));
  EXPECT_THAT(WaitSeconds(Gain("lim", "wrong", other->port())), Range(1, 3));
  // The default limit (10) of the first instance is not reached yet.
  EXPECT_NE(Gain("lim", "right", svc_->port()).find(R"("code":0)"), std::string::npos);
  ASSERT_TRUE(Gain("lim", "wrong", other->port()).find(R"("code":2000)") != std::string::npos);
  for (int i = 0; i < 3; ++i) (void)Gain("lim", "wrong", other->port());
  EXPECT_THAT(WaitSeconds(Gain("lim", "right", other->port())), Range(1, 3));
  std::this_thread::sleep_for(std::chrono::milliseconds(3300));
  EXPECT_NE(Gain("lim", "right", other->port()).find(R"("code":0)"), std::string::npos);
}

// An account with an old, disabled row beside its enabled successor: token issue and check go
// by the enabled row with the password given, whichever row comes first.
TEST_F(ClientAccessTest, EnabledRowWithThePasswordDecides) {
  testsupport::MustExec(
      "INSERT INTO empoweruser (id, userkey, password, state) VALUES "
      "(1, 'dup', ?, 2), (2, 'dup', ?, 2), (3, 'dup', ?, 1), (4, 'DUP', ?, 1)",
      Keyed("old"), Keyed("same"), Keyed("same"), Keyed("new"));
  struct Case {
    const char* password;
    const char* answer;  // nullptr: a token
  } cases[] = {{"same", nullptr}, {"new", nullptr}, {"old", kDisabled}, {"none", kAccountWrong}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    const std::string answer = Gain("dup", c.password);
    if (c.answer == nullptr)
      EXPECT_TRUE(Issued(answer)) << answer;
    else
      EXPECT_EQ(answer, c.answer);
  }
  const Headers h = TokenHeaders("dup", "same");
  ASSERT_FALSE(h.empty());
  EXPECT_EQ(Staff(h), kStaffEntry);
  testsupport::MustExec("UPDATE empoweruser SET state = 2 WHERE id = 3");
  EXPECT_EQ(Staff(h), kDisabled);
}

// Token requests as a proxy on loopback forwards them, to an instance with small limits.
class CallerLimitTest : public ClientAccessTest {
 protected:
  static void SetUpTestSuite() {
    limited_ = StartWith("  gainfaillimit: 3\n  gainfailaddresslimit: 5\n  gainfailwindow: 60\n")
                   .release();
  }
  static void TearDownTestSuite() {
    delete limited_;
    limited_ = nullptr;
  }
  void SetUp() override {
    ClientAccessTest::SetUp();
    testsupport::MustExec("INSERT INTO empoweruser (userkey, password) VALUES ('kd', ?)",
                          Keyed("right"));
  }

  static std::unique_ptr<ServiceProcess> StartWith(const std::string& appsetup_extra) {
    const int port = testsupport::FreePort();
    auto s =
        std::make_unique<ServiceProcess>(testsupport::AppYaml(port, kAppKey, "", appsetup_extra),
                                         testsupport::DatabaseYaml(), testsupport::RedisYaml());
    s->set_port(port);
    s->Start();
    EXPECT_TRUE(s->WaitReady()) << s->Output();
    return s;
  }

  static std::string GainAs(const ServiceProcess& svc, const Headers& forwarded,
                            const std::string& user, const std::string& secret) {
    Headers h = kFront;
    h.insert(h.end(), forwarded.begin(), forwarded.end());
    return testsupport::Post(svc.port(), "/empower/gaintoken",
                             json{{"username", user}, {"password", secret}}.dump(), h)
        .body;
  }

  static ServiceProcess* limited_;
};

ServiceProcess* CallerLimitTest::limited_ = nullptr;

Headers RealIp(const std::string& a) { return {{"X-Real-IP", a}}; }

// Guessing at an account locks the guessing caller out of it, never the account itself: the
// right password from anywhere else still gains a token.
TEST_F(CallerLimitTest, GuessesLockOutOnlyTheirCaller) {
  struct Case {
    const char* what;
    Headers guesser;  // three wrong passwords from here
    Headers same;     // the same caller as the limit sees it
    Headers other;    // another caller
  } cases[] = {
      {"X-Real-IP", RealIp("198.51.100.7"), RealIp("198.51.100.7"), RealIp("198.51.100.8")},
      {"last X-Forwarded-For entry",
       {{"X-Forwarded-For", "203.0.113.1, 198.51.100.20"}},
       RealIp("198.51.100.20"),
       RealIp("203.0.113.1")},
      {"an IPv6 /64", RealIp("2001:db8:7:7::1"), RealIp("2001:db8:7:7:ffff::2"),
       RealIp("2001:db8:7:8::1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(GainAs(*limited_, c.guesser, "kd", "wrong"), kAccountWrong);
    EXPECT_THAT(WaitSeconds(GainAs(*limited_, c.same, "kd", "right")), Range(1, 60));
    EXPECT_TRUE(Issued(GainAs(*limited_, c.other, "kd", "right")));
    EXPECT_TRUE(Issued(GainAs(*limited_, {}, "kd", "right")));  // the proxy itself
  }

  // The wait is what is left of the window, not the window.
  platform::redis::Options o;
  o.port = testenv::RedisPort();
  o.db = 3;
  platform::redis::Client redis(o);
  auto keys = redis.Command({"KEYS", "hrtest:Authentication:GainFail_*198.51.100.7*"});
  ASSERT_TRUE(keys.IsOk());
  ASSERT_FALSE(keys->elements.empty());
  for (const auto& k : keys->elements)
    ASSERT_TRUE(redis.Command({"PEXPIRE", k.str, "41500"}).IsOk());
  EXPECT_EQ(WaitSeconds(GainAs(*limited_, RealIp("198.51.100.7"), "kd", "right")), 42);
}

// One caller guessing over many accounts is stopped at the address limit, for every account
// and only at that address.
TEST_F(CallerLimitTest, CallerIsLimitedAcrossAccounts) {
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(GainAs(*limited_, RealIp("198.51.100.9"), "acct" + std::to_string(i), "x"),
              kAccountWrong);
  EXPECT_THAT(WaitSeconds(GainAs(*limited_, RealIp("198.51.100.9"), "kd", "right")), Range(1, 60));
  EXPECT_TRUE(Issued(GainAs(*limited_, RealIp("198.51.100.10"), "kd", "right")));
  const std::string metrics = testsupport::Call(limited_->port(), "GET", "/metrics").body;
  EXPECT_GE(testsupport::SeriesValue(metrics, "hr_token_gain_limited_total"), 1) << metrics;
}

// The forwarded address counts only from a trusted proxy; the access line shows the address
// the limits use.
TEST_F(CallerLimitTest, ForwardedAddressOnlyFromTrustedProxies) {
  EXPECT_TRUE(Issued(GainAs(*limited_, RealIp("198.51.100.30"), "kd", "right")));
  EXPECT_TRUE(limited_->WaitForOutput("  198.51.100.30 | POST    /empower/gaintoken"))
      << limited_->Output();

  auto untrusting = StartWith("  gainfaillimit: 3\n  trustedproxies: [10.0.0.0/8]\n");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(GainAs(*untrusting, RealIp("192.0.2." + std::to_string(i + 1)), "kd", "wrong"),
              kAccountWrong);
  // All three came from the peer, whatever they claimed.
  EXPECT_THAT(WaitSeconds(GainAs(*untrusting, RealIp("192.0.2.99"), "kd", "right")), Range(1, 300));
  const std::string out = untrusting->Output();
  EXPECT_EQ(out.find("192.0.2."), std::string::npos) << out;
  EXPECT_NE(out.find("      127.0.0.1 | POST    /empower/gaintoken"), std::string::npos) << out;
}

}  // namespace
