// The service keeps serving when its data stores are away, and heals when they come back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"
#include "support/test_env.hpp"
#include "token_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Call;
using testsupport::HttpAnswer;
using testsupport::Json;
using testsupport::PostJson;
using testsupport::ServiceProcess;

void Services(const std::string& command) {
  const std::string line = testenv::SourceDir() + "/scripts/services " + command + " " +
                           testenv::ServicesDir() + " >/dev/null";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// Stops one server ("mysql" or "redis") for half a second and starts it again.
void Bounce(const std::string& server) {
  Services("stop-" + server);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Services("start-" + server);
}

// Status 200 and a body of exactly code (an integer), msg (a text) and data.
bool IsEnvelope(const HttpAnswer& a) {
  if (a.status != 200) return false;
  const Json j = Json::parse(a.body, nullptr, false);
  return j.is_object() && j.size() == 3 && j.contains("code") && j["code"].is_number_integer() &&
         j.contains("msg") && j["msg"].is_string() && j.contains("data");
}

bool Succeeded(const HttpAnswer& a) { return IsEnvelope(a) && Json::parse(a.body)["code"] == 0; }

// One answer of the load, or status 0 when the service could not be reached at all.
struct Outcome {
  int client = 0;
  int seq = 0;
  HttpAnswer answer;
  Clock::time_point at;
};

// Calls the service from a few client threads in a loop while `fault` runs on this thread:
// the fault starts once every client has had a success, and the load ends once every client
// has had three successes after the fault returned, or at a deadline. `back` is when the fault
// returned; every answer is kept.
std::vector<Outcome> UnderLoad(int clients, const std::function<HttpAnswer(int, int)>& call,
                               const std::function<void()>& fault, Clock::time_point& back) {
  constexpr auto kDeadline = std::chrono::seconds(60);
  const auto start = Clock::now();
  std::mutex mu;
  std::vector<Outcome> outcomes;
  std::atomic<int> warmed{0}, settled{0};
  std::atomic<bool> fault_over{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      int before = 0, after = 0;
      for (int seq = 0; Clock::now() - start < kDeadline; ++seq) {
        const bool over = fault_over;
        HttpAnswer a;
        try {
          a = call(c, seq);
        } catch (const std::exception& e) {
          a.body = e.what();
        }
        const bool ok = Succeeded(a);
        {
          std::lock_guard lock(mu);
          outcomes.push_back({c, seq, a, Clock::now()});
        }
        if (ok && ++before == 1) ++warmed;
        if (ok && over && ++after == 3) {
          ++settled;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  while (warmed < clients && Clock::now() - start < kDeadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  fault();
  back = Clock::now();
  fault_over = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(settled, clients) << "some clients never got a success after the fault";
  return outcomes;
}

// Every answer was an envelope, and each client's first success after `back` came within 15 s.
void ExpectEnvelopesAndRecovery(const std::vector<Outcome>& outcomes, int clients,
                                Clock::time_point back) {
  std::vector<Clock::time_point> first(clients, Clock::time_point::max());
  for (const auto& o : outcomes) {
    EXPECT_TRUE(IsEnvelope(o.answer)) << "client " << o.client << " #" << o.seq << ": status "
                                      << o.answer.status << " " << o.answer.body;
    if (o.at > back && Succeeded(o.answer) && o.at < first[o.client]) first[o.client] = o.at;
  }
  for (int c = 0; c < clients; ++c) {
    ASSERT_NE(first[c], Clock::time_point::max()) << "client " << c;
    EXPECT_LT(first[c] - back, std::chrono::seconds(15)) << "client " << c;
  }
}

TEST(Resilience, StartsAndServesWithMariaDbDown) {
  const int port = testsupport::FreePort();
  ServiceProcess svc(testsupport::AppYaml(port), testsupport::DatabaseYaml(testsupport::FreePort()),
                     testsupport::RedisYaml());
  svc.set_port(port);
  svc.Start();
  ASSERT_TRUE(svc.WaitReady()) << svc.Output();
  auto out = svc.Output();
  for (const char* name : {"hrmaster", "hrwechat", "hrdb", "hrjin"})
    EXPECT_NE(out.find(std::string(name) + "数据库开启失败！\n"), std::string::npos) << out;
  // A table read on a handle that never opened is a query failure, not a crash.
  EXPECT_EQ(PostJson(port, "/org/govclasslist", "{}")["code"], 105);
  EXPECT_EQ(Call(port, "GET", "/").status, 200);
}

TEST(Resilience, StartsAndServesWithRedisDown) {
  const auto svc = ServiceProcess::StartWithoutRedis();
  const int port = svc->port();
  auto out = svc->Output();
  for (int db = 0; db < 6; ++db)
    EXPECT_NE(out.find(std::to_string(db) + " Redis链接失败！原因："), std::string::npos) << out;
  EXPECT_EQ(Call(port, "GET", "/").body, "\"通讯成功！\"");
}

TEST(Resilience, MariaDbRestartHealsWithoutRestartingTheService) {
  testsupport::Truncate({"administrative_organization_type"});
  testsupport::MustExec(
      "INSERT INTO administrative_organization_type (name, level, state) VALUES ('集团', 1, 1)");
  auto svc = ServiceProcess::StartDefault();
  ASSERT_EQ(PostJson(svc->port(), "/org/govclasslist", "{}")["data"]["total"], 1);

  const std::string services = testenv::SourceDir() + "/scripts/services";
  const std::string dir = testenv::ServicesDir();
  ASSERT_EQ(std::system((services + " stop-mysql " + dir + " >/dev/null").c_str()), 0);
  EXPECT_EQ(PostJson(svc->port(), "/org/govclasslist", "{}")["code"], 105);
  ASSERT_EQ(std::system((services + " start-mysql " + dir + " >/dev/null").c_str()), 0);

  auto after = PostJson(svc->port(), "/org/govclasslist", "{}");
  EXPECT_EQ(after["code"], 0) << after.dump();
  EXPECT_EQ(after["data"]["list"][0]["name"], "集团") << after.dump();
}

// MariaDB stopped and started again under readers and writers: every answer is an envelope, the
// service serves again soon after, and every write answered code 0 is in the table once.
TEST(Resilience, MariaDbRestartUnderLoadLosesNoAnsweredWrite) {
  testsupport::Truncate({"administrative_organization_type"});
  auto svc = ServiceProcess::StartDefault();
  constexpr int kWriters = 2, kClients = 4;
  auto call = [&](int client, int seq) {
    if (client < kWriters)
      return testsupport::Post(
          svc->port(), "/org/addgovclass",
          Json{{"name", "w" + std::to_string(client) + "-" + std::to_string(seq)}}.dump());
    return testsupport::Post(svc->port(), "/org/govclasslist", R"({"pagesize":5})");
  };
  Clock::time_point back;
  const auto outcomes = UnderLoad(
      kClients, call, [] { Bounce("mysql"); }, back);
  ExpectEnvelopesAndRecovery(outcomes, kClients, back);

  std::set<std::string> answered;
  int refused = 0;
  for (const auto& o : outcomes) {
    if (o.client >= kWriters) continue;
    if (Succeeded(o.answer))
      answered.insert("w" + std::to_string(o.client) + "-" + std::to_string(o.seq));
    else
      ++refused;
  }
  EXPECT_GT(refused, 0) << "no write met the stopped database";
  platform::mysql::Rows rows;
  ASSERT_TRUE(platform::mysql::Select(testsupport::Db(), rows,
                                      "SELECT name FROM administrative_organization_type")
                  .IsOk());
  std::multiset<std::string> stored;
  for (const auto& r : rows.rows) stored.insert(platform::record::ValueAs<std::string>(r[0]));
  for (const auto& name : answered) EXPECT_EQ(stored.count(name), 1u) << name;
  // A write that may have run is never sent again: no name twice.
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()).size(), stored.size());
}

// Redis stopped and started again under token-checked requests: every answer is an envelope,
// and a token issued once Redis is back passes the check within seconds. Redis keeps nothing
// across the restart, so each client takes a new token whenever its token stops passing.
TEST(Resilience, RedisRestartUnderTokenCheckedLoad) {
  tokentest::SeedClient();
  auto svc = ServiceProcess::StartDefault();
  constexpr int kClients = 3;
  std::vector<testsupport::Headers> tokens(kClients);
  auto call = [&](int client, int) {
    auto& headers = tokens[client];
    if (headers.empty()) {
      HttpAnswer refused;
      headers = tokentest::IssueToken(svc->port(), &refused);
      if (headers.empty()) return refused;
    }
    auto a = Call(svc->port(), "GET", "/staff", "", headers);
    if (!Succeeded(a)) headers.clear();
    return a;
  };
  Clock::time_point back;
  const auto outcomes = UnderLoad(
      kClients, call, [] { Bounce("redis"); }, back);
  ExpectEnvelopesAndRecovery(outcomes, kClients, back);
  int refused = 0;
  for (const auto& o : outcomes) refused += !Succeeded(o.answer);
  EXPECT_GT(refused, 0) << "no request met the stopped Redis";
}

}  // namespace
