// Hostile bodies on every POST route of the route table, with a valid token: SQL
// metacharacters, LIKE wildcards, over-long and invalid UTF-8 texts, extreme and fractional
// numbers and deep nesting in every key any request record reads. Each answer is a 2xx-4xx
// envelope, rows that were there before are untouched and the process keeps serving. Requests
// over the server's size limits are refused on every route.
#include <set>
#include <string>
#include <vector>

#include "initialization/route/initial_router.hpp"
#include "platform/record/request.hpp"
#include "platform/redis/client.hpp"
#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/test_env.hpp"
#include "token_fixture.hpp"

namespace {

using orgtest::Json;
using testsupport::MustExec;
using testsupport::Scalar;

// Raw JSON values put under every key.
std::vector<std::string> HostileValues() {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += '[';
  for (int i = 0; i < 20000; ++i) deep += ']';
  return {
      R"("x' OR '1'='1' -- ")",
      R"("%_%")",
      R"("1; DROP TABLE position; --")",
      R"("\\\"\u0000\\x00")",
      "\"" + std::string(70000, 'a') + "\"",
      "\"\xff\xfe\xc3(\xed\xa0\x80\"",  // invalid UTF-8
      "1e400",
      "-1e400",
      "18446744073709551616",
      "-9223372036854775809",
      "9223372036854775807",
      "1.5",
      "-1",
      "[1,\"2\",null,{}]",
      "{\"a\":{\"b\":{}}}",
      deep,
  };
}

// Whole bodies that are not a usable object.
std::vector<std::string> HostileBodies() {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
  return {"", "not json", "[1,2]", "null", "\"text\"", "{\"a\":", deep, "\xff\xfe"};
}

// Every column of one row as text, to compare before and after.
std::string RowText(const std::string& table, const std::string& where) {
  const std::string columns = Scalar(
      "SELECT GROUP_CONCAT(CONCAT('IFNULL(`', COLUMN_NAME, '`, ''NULL'')') ORDER BY "
      "ORDINAL_POSITION) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_NAME = ?",
      table);
  return Scalar("SELECT CONCAT_WS('|', " + columns + ") FROM `" + table + "` WHERE " + where);
}

class HostileInput : public tokentest::ProtectedApiTest {};

TEST_F(HostileInput, EveryRouteAnswersEnvelopesAndTouchesNoOtherRow) {
  testsupport::Truncate({"position", "personnel", "personnel_content"});
  MustExec(
      "INSERT INTO administrative_organization_type (id, name, level) VALUES (900001, '哨兵', 3)");
  MustExec(
      "INSERT INTO administrative_organization (id, number, name, organization_type, kingdeeid) "
      "VALUES (900001, 'S1', '哨兵组织', 900001, 'K-S1')");
  MustExec("INSERT INTO job_class (id, name) VALUES (900001, '哨兵类')");
  MustExec("INSERT INTO duties (id, name, job_type) VALUES (900001, '哨兵职务', 900001)");
  MustExec(
      "INSERT INTO position (id, number, name, duties, menu_permit) VALUES (900001, 'S1', "
      "'哨兵岗', 900001, '[1]')");
  MustExec(
      "INSERT INTO personnel (id, number, name, role, password) VALUES (900001, 'S1', '哨兵', "
      "'3', 'digest')");
  const std::vector<std::pair<std::string, std::string>> sentinels = {
      {"administrative_organization_type", "id = 900001"},
      {"administrative_organization", "id = 900001"},
      {"job_class", "id = 900001"},
      {"duties", "id = 900001"},
      {"position", "id = 900001"},
      {"personnel", "id = 900001"},
      {"empoweruser", "userkey = 'perm'"},
  };
  std::vector<std::string> before;
  for (const auto& [table, where] : sentinels) before.push_back(RowText(table, where));

  std::set<std::string> keys;
  const auto router = initialization::InitialRouter();  // links every handler set in
  for (const auto& record : platform::record::RequestRecords())
    for (auto key : record.keys()) keys.insert(std::string(key));
  ASSERT_GT(keys.size(), 20u);

  std::vector<std::string> bodies = HostileBodies();
  for (const auto& value : HostileValues()) {
    std::string body = "{";
    for (const auto& key : keys) body += (body.size() > 1 ? ",\"" : "\"") + key + "\":" + value;
    bodies.push_back(body + "}");
  }
  int routes = 0;
  for (const auto& [method, path] : router->Routes()) {
    if (method != "POST") continue;
    ++routes;
    for (const auto& body : bodies) {
      testsupport::HttpAnswer r;
      try {
        r = testsupport::Post(svc_->port(), path, body, headers_);
      } catch (const std::exception& e) {
        const std::string out = svc_->Output();
        FAIL() << path << " " << body.substr(0, 120) << ": " << e.what() << "\n"
               << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
      }
      ASSERT_GE(r.status, 200) << path;
      ASSERT_LT(r.status, 500) << path << " " << body.substr(0, 80);
      if (r.status != 200 || path == "/test") continue;  // the health check answers a text
      Json env = Json::parse(r.body, nullptr, false);
      ASSERT_TRUE(env.is_object() && env.contains("code") && env.contains("msg"))
          << path << " " << body.substr(0, 80) << " -> " << r.body.substr(0, 200);
    }
  }
  EXPECT_GT(routes, 30);

  for (size_t i = 0; i < sentinels.size(); ++i)
    EXPECT_EQ(RowText(sentinels[i].first, sentinels[i].second), before[i]) << sentinels[i].first;
  EXPECT_EQ(testsupport::Post(svc_->port(), "/test", "").status, 200);
}

// Requests over the server's limits on every POST route, with a valid token: each refused
// with its status before any handler or the token check sees it, at once.
TEST_F(HostileInput, OversizedRequestsAreRefusedOnEveryRoute) {
  std::string fields;
  for (const auto& [name, value] : headers_) fields += name + ": " + value + "\r\n";
  const auto router = initialization::InitialRouter();
  for (const auto& [method, path] : router->Routes()) {
    if (method != "POST") continue;
    struct Case {
      std::string request;
      int status;
    };
    const Case cases[] = {
        // 5 MiB declared against the default 4 MiB; the body never follows.
        {"POST " + path + " HTTP/1.1\r\n" + fields + "Content-Length: 5242880\r\n\r\n", 413},
        {"POST " + path + "?" + std::string(9000, 'q') + " HTTP/1.1\r\n" + fields +
             "Content-Length: 2\r\n\r\n{}",
         414},
        {"POST " + path + " HTTP/1.1\r\n" + fields + "X-Pad: " + std::string(20000, 'h') +
             "\r\nContent-Length: 2\r\n\r\n{}",
         431},
    };
    for (const auto& c : cases) {
      const auto answers =
          testsupport::SplitAnswers(testsupport::RawExchange(svc_->port(), c.request));
      ASSERT_EQ(answers.size(), 1u) << path << " " << c.status;
      EXPECT_EQ(answers[0].status, c.status) << path;
    }
  }
  EXPECT_EQ(testsupport::Post(svc_->port(), "/test", "").status, 200);
}

// Forwarded addresses that are none, from a trusted proxy (loopback) on the token route: each is
// answered as any failed request, counted under the peer, and never written out as sent.
TEST_F(HostileInput, ForwardedAddressesThatAreNoneCountUnderThePeer) {
  platform::redis::Options o;
  o.port = testenv::RedisPort();
  o.db = 3;
  platform::redis::Client redis(o);
  auto counters = [&] {
    auto keys = redis.Command({"KEYS", "hrtest:Authentication:GainFail_*"});
    EXPECT_TRUE(keys.IsOk());
    std::vector<std::string> out;
    if (keys.IsOk())
      for (const auto& k : keys->elements) out.push_back(k.str);
    return out;
  };
  for (const auto& k : counters()) ASSERT_TRUE(redis.Command({"DEL", k}).IsOk());

  const std::string values[] = {
      std::string(15000, '1'),
      "198.51.100.1," + std::string(5000, ','),
      "\xff\xfe\xc3(",
      "x' OR '1'='1' --",
      "[2001:db8::1",
      "198.51.100.1:99999",
      "::ffff:",
      std::string(3000, ':'),
      "198.51.100.1\t%0a",
  };
  size_t sent = 0;
  for (const char* header : {"X-Real-IP", "X-Forwarded-For"})
    for (const auto& v : values) {
      // An account each, to stay below the limit of one account.
      const auto r = testsupport::Post(
          svc_->port(), "/empower/gaintoken",
          Json{{"username", "hostile" + std::to_string(++sent)}, {"password", "x"}}.dump(),
          {{"Content-Type", "application/json"},
           {"Origin", "http://perm.example"},
           {"User-Agent", "perm-test"},
           {header, v}});
      EXPECT_EQ(r.status, 200) << header << " " << v.substr(0, 40);
      EXPECT_EQ(r.body, R"({"code":2000,"msg":"账户或密码错误！","data":{}})")
          << header << " " << v.substr(0, 40);
    }
  const auto keys = counters();
  EXPECT_EQ(keys.size(), sent + 1);  // each account from one address, and that address
  for (const auto& k : keys) {
    EXPECT_TRUE(k.ends_with("_127.0.0.1")) << k;
    EXPECT_TRUE(redis.Command({"DEL", k}).IsOk());
  }
  EXPECT_EQ(svc_->Output().find("OR '1'='1'"), std::string::npos);
}

// Texts reach the database as values: what a create stores is what was sent.
TEST_F(HostileInput, CreatedTextsAreStoredVerbatim) {
  const std::string names[] = {"x' OR '1'='1' -- ", "%_%", "a\\\"b", "名\\n字"};
  for (const auto& name : names) {
    Json got = Call("addgovclass", Json{{"name", name}, {"level", 5}}.dump());
    ASSERT_EQ(got["code"], 0) << got;
    EXPECT_EQ(
        Scalar("SELECT COUNT(*) FROM administrative_organization_type WHERE BINARY name = ?", name),
        "1")
        << name;
  }
  Json like = Call("govclasslist", R"({"name":"%_%"})");
  EXPECT_EQ(like["code"], 0);
}

}  // namespace
