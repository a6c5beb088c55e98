// The service on a three-node MariaDB Galera cluster behind HAProxy and on Redis with a replica
// and three Sentinels, as two instances behind nginx, all on loopback (scripts/ha). Under a
// steady mix of reads, creates and edits, one cluster node stops and rejoins by state transfer,
// then the Redis master fails over. Every answer stays an envelope; every write answered code 0
// is on every node exactly once; a token gained before the failovers keeps serving; creates of
// one key raced through both instances store one row; the nightly job runs on one instance.
//
// HR_HA_SENTINEL=0 leaves out the Redis failover and the cross-instance races, which need the
// service to follow Sentinels and to hold a key's turn across instances.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integration/token_fixture.hpp"
#include "platform/mysql/handle.hpp"
#include "platform/mysql/query.hpp"
#include "support/http_client.hpp"
#include "support/kingdee_stub.hpp"
#include "support/nightly.hpp"
#include "support/round_robin.hpp"
#include "support/service_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Json;
using testsupport::ServiceProcess;
using Clock = std::chrono::steady_clock;

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

bool WithSentinel() {
  const char* v = std::getenv("HR_HA_SENTINEL");
  return !(v && std::string(v) == "0");
}

// The stack of scripts/ha in a folder of the test's own, stopped and removed at the end.
class Stack {
 public:
  Stack() {
    char tmpl[] = "/tmp/hr-ha-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    mysql_base_ = EnvInt("HR_HA_MYSQL_BASE", 19100);
    redis_base_ = EnvInt("HR_HA_REDIS_BASE", 63820);
    setenv("HR_HA_MYSQL_BASE", std::to_string(mysql_base_).c_str(), 1);
    setenv("HR_HA_REDIS_BASE", std::to_string(redis_base_).c_str(), 1);
    setenv("HR_SERVICE_BIN", HR_SERVICE_BINARY, 1);
  }
  ~Stack() {
    Run("stop");
    if (std::getenv("HR_HA_KEEP") == nullptr) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }
  // scripts/ha COMMAND DIR [ARG]: true on success; its output goes to the folder's log.
  bool Run(const std::string& command, const std::string& arg = "") const {
    const std::string cmd = std::string(HR_SOURCE_DIR) + "/scripts/ha " + command + " " + dir_ +
                            " " + arg + " >>" + dir_ + "/ha.log 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  std::string Log() const {
    std::ifstream in(dir_ + "/ha.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int haproxy_port() const { return mysql_base_; }
  int node_port(int n) const { return mysql_base_ + 10 * n; }
  int redis_port() const { return redis_base_; }
  std::string sentinels() const {
    std::string out;
    for (int i = 2; i <= 4; ++i)
      out += (out.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(redis_base_ + i);
    return out;
  }

 private:
  std::string dir_;
  int mysql_base_ = 0;
  int redis_base_ = 0;
};

// A connection straight to one cluster node (or HAProxy) on the HR schema; reads wait until the
// node has applied every write committed before them.
std::shared_ptr<platform::mysql::Handle> NodeDb(int port) {
  platform::mysql::Options o;
  o.port = port;
  o.user = "hrservice";
  o.password = "hrservice";
  o.schema = "hrdb";
  o.wsrep_sync_wait = 1;
  std::string error;
  auto h = platform::mysql::Handle::Open(o, &error);
  if (!h) throw std::runtime_error("node on port " + std::to_string(port) + ": " + error);
  return h;
}

template <class... A>
void MustExec(const std::shared_ptr<platform::mysql::Handle>& db, std::string_view sql,
              const A&... args) {
  auto s = platform::mysql::Exec(db, sql, args...);
  if (!s.IsOk()) throw std::runtime_error(std::string(sql) + ": " + s.Message());
}

// Where the load stands: counts of refusals are kept per phase.
// Requests sent in the second after a disruption ended count as its recovery, not as steady.
enum Phase { kSteady, kNodeAway, kMasterAway, kRecovering, kPhases };
const char* const kPhaseNames[] = {"steady", "a cluster node away", "Redis failing over",
                                   "recovering"};

// A steady mix through nginx from several clients: creates of organization classes, edits of
// the client's own last class, public reads and protected reads with a token gained before.
class Load {
 public:
  Load(int port, testsupport::Headers token_headers)
      : port_(port), token_headers_(std::move(token_headers)) {}

  void Start(int clients) {
    for (int c = 0; c < clients; ++c) threads_.emplace_back([this, c] { Client(c); });
  }
  void Stop() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  void SetPhase(Phase p) { phase_ = p; }

  std::atomic<int> sent{0}, creates_ok{0}, edits_ok{0}, no_answer{0};
  std::atomic<int> refused[kPhases] = {};
  std::mutex mu;
  std::vector<std::string> not_envelopes;
  std::vector<std::string> refusals;        // the first few, for the figures
  std::map<int64_t, std::string> expected;  // class id -> its name after the writes answered 0
  std::set<int64_t> uncertain;              // an edit of it failed: it may or may not have run

 private:
  void Client(int c) {
    int64_t last_id = 0;
    std::string last_name;
    for (int n = 0; !stop_; ++n) {
      std::string path, body;
      testsupport::Headers headers;
      std::string method = "POST";
      const std::string name = "ha-" + std::to_string(c) + "-" + std::to_string(n);
      switch (n % 4) {
        case 0:
          path = "/org/addgovclass";
          body = Json{{"name", name}, {"level", 1}}.dump();
          break;
        case 1:
          if (last_id == 0) continue;
          path = "/org/eitegovclasscont";
          body = Json{{"id", last_id}, {"name", last_name + "-e"}, {"level", 2}}.dump();
          break;
        case 2:
          path = "/org/govclasslist";
          body = R"({"page":1,"pagesize":5})";
          break;
        default:
          method = "GET";
          path = "/staff";
          headers = token_headers_;
          break;
      }
      const Phase phase = phase_;
      ++sent;
      testsupport::HttpAnswer a;
      try {
        a = testsupport::Call(port_, method, path, body, headers);
      } catch (const std::exception&) {
        ++no_answer;
        continue;
      }
      Json j;
      try {
        j = Json::parse(a.body);
      } catch (const std::exception&) {
      }
      if (a.status != 200 || !j.is_object() || !j.contains("code") || !j.contains("msg") ||
          !j.contains("data")) {
        std::lock_guard lock(mu);
        not_envelopes.push_back(path + " -> " + std::to_string(a.status) + " " + a.body);
        continue;
      }
      const int code = j["code"].get<int>();
      if (code != 0) {
        ++refused[phase];
        std::lock_guard lock(mu);
        if (refusals.size() < 5)
          refusals.push_back(std::string(kPhaseNames[phase]) + ": " + path + " -> " + a.body);
      }
      if (n % 4 == 0 && code == 0) {
        ++creates_ok;
        last_id = j["data"]["id"].get<int64_t>();
        last_name = name;
        std::lock_guard lock(mu);
        expected[last_id] = name;
      } else if (n % 4 == 1) {
        std::lock_guard lock(mu);
        if (code == 0) {
          ++edits_ok;
          expected[last_id] = last_name + "-e";
        } else {
          uncertain.insert(last_id);
        }
        last_id = 0;
      }
      std::this_thread::sleep_for(15ms);
    }
  }

  int port_;
  testsupport::Headers token_headers_;
  std::atomic<bool> stop_{false};
  std::atomic<Phase> phase_{kSteady};
  std::vector<std::thread> threads_;
};

// The answers of one request sent at once to each instance.
std::vector<Json> Race(const std::vector<int>& ports, const std::string& path,
                       const std::string& body, const testsupport::Headers& headers = {}) {
  std::vector<Json> out(ports.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < ports.size(); ++i)
    threads.emplace_back(
        [&, i] { out[i] = Json::parse(testsupport::Post(ports[i], path, body, headers).body); });
  for (auto& t : threads) t.join();
  return out;
}

TEST(HighAvailability, ServesThroughANodeRestartAndARedisFailover) {
  const auto began = Clock::now();
  const bool sentinel = WithSentinel();
  Stack stack;
  ASSERT_TRUE(stack.Run("start")) << stack.Log();
  const auto stack_ready = Clock::now();

  // Fixtures through the cluster: the client that gains tokens, a position for staff.
  auto cluster = NodeDb(stack.haproxy_port());
  MustExec(cluster, "INSERT INTO empoweruser (userkey, password, name) VALUES ('ha', ?, 'ha')",
           tokentest::Keyed("ha-pass"));
  MustExec(cluster, "INSERT INTO position (id, number, name) VALUES (9, 'P9', '岗')");

  testsupport::KingdeeStub stub;
  stub.SetList("adminUnitType", R"([{"id":"t1","name":"集团"}])");
  stub.SetList("ptype", R"([{"id":"j1","name":"管理"}])");
  testsupport::FakeClock clock("CST-8", "2026-12-15 21:00:00");
  clock.ApplyToChildren();
  std::unique_ptr<ServiceProcess> svc[2];
  for (auto& s : svc) {
    const int port = testsupport::FreePort();
    s = std::make_unique<ServiceProcess>(
        testsupport::AppYaml(port, tokentest::kAppKey,
                             "kingdee:\n  url: " + stub.Url() +
                                 "\n  locklifetime: 5\n  lockrefresh: 1\n  lockpoll: 1\n"),
        testsupport::DatabaseYaml(stack.haproxy_port()),
        testsupport::RedisYaml(stack.redis_port()));
    s->set_port(port);
    for (const char* entry : {"MASTER", "WECHAT", "HRDATABASE", "HRDATABASEJIN"})
      s->SetEnv(std::string("HR_DATABASE_") + entry + "_WSREP_SYNC_WAIT", "1");
    if (sentinel)
      for (const char* entry : {"MASTER", "MASTER1", "MASTER2", "MASTER3", "MASTER4", "MASTER5"}) {
        s->SetEnv(std::string("HR_REDIS_") + entry + "_SENTINELS", stack.sentinels());
        s->SetEnv(std::string("HR_REDIS_") + entry + "_MASTERNAME", "hrmaster");
      }
    s->Start();
  }
  clock.StopApplying();
  for (auto& s : svc) ASSERT_TRUE(s->WaitReady()) << s->Output();
  const std::vector<int> ports = {svc[0]->port(), svc[1]->port()};
  testsupport::RoundRobin nginx(ports);

  testsupport::Headers headers = {{"Content-Type", "application/json"},
                                  {"Origin", "http://ha.example"},
                                  {"User-Agent", "ha-test"}};
  const Json t = testsupport::PostJson(nginx.port(), "/empower/gaintoken",
                                       R"({"username":"ha","password":"ha-pass"})", headers);
  ASSERT_EQ(t["code"], 0) << t;
  headers.emplace_back("token", t["data"]["token"].get<std::string>());
  headers.emplace_back("number", tokentest::Keyed(t["data"]["number"].get<std::string>()));

  Load load(nginx.port(), headers);
  load.Start(4);
  std::this_thread::sleep_for(2s);
  load.SetPhase(kNodeAway);
  ASSERT_TRUE(stack.Run("stop-node", "2")) << stack.Log();
  std::this_thread::sleep_for(3s);
  const auto rejoin = Clock::now();
  ASSERT_TRUE(stack.Run("start-node", "2")) << stack.Log();
  const auto rejoined = Clock::now();
  load.SetPhase(kRecovering);
  std::this_thread::sleep_for(1s);
  load.SetPhase(kSteady);
  std::this_thread::sleep_for(2s);
  if (sentinel) {
    load.SetPhase(kMasterAway);
    ASSERT_TRUE(stack.Run("failover")) << stack.Log();
    std::this_thread::sleep_for(3s);
    load.SetPhase(kRecovering);
    std::this_thread::sleep_for(1s);
    load.SetPhase(kSteady);
    std::this_thread::sleep_for(2s);
  }
  load.Stop();

  // A token gained before the failovers serves on both instances.
  for (int port : ports) {
    const auto a = testsupport::Call(port, "GET", "/staff", "", headers);
    EXPECT_EQ(Json::parse(a.body)["code"], 0) << a.body;
  }

  if (sentinel) {
    // One key raced through both instances: one row each.
    for (int i = 0; i < 3; ++i) {
      const std::string k = std::to_string(i);
      Race(ports, "/org/addgovclass", Json{{"name", "race-" + k}, {"level", 1}}.dump());
      Race(ports, "/org/addpositioncont",
           Json{{"number", "RACE-" + k},
                {"name", "岗" + k},
                {"duties", "1"},
                {"organization", "10"},
                {"department", "20"}}
               .dump());
      Race(ports, "/staff/addstaff",
           Json{{"number", "R" + k},
                {"name", "n"},
                {"department", {"3"}},
                {"position", 9},
                {"positiongrade", 1}}
               .dump(),
           headers);
    }
  }

  // Every write answered code 0 is on every node, once; nothing else of the load is there twice.
  ASSERT_TRUE(stack.Run("wait-synced")) << stack.Log();
  int found_everywhere = 0;
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE("node " + std::to_string(n));
    auto db = NodeDb(stack.node_port(n));
    platform::mysql::Rows rows;
    ASSERT_TRUE(platform::mysql::Select(db, rows,
                                        "SELECT id, name FROM administrative_organization_type "
                                        "WHERE name LIKE 'ha-%'")
                    .IsOk());
    std::map<int64_t, std::string> stored;
    std::map<std::string, int> per_create;  // "ha-c-n" with or without its edit mark
    for (const auto& r : rows.rows) {
      const auto id = platform::record::ValueAs<int64_t>(r[0]);
      auto name = platform::record::ValueAs<std::string>(r[1]);
      stored[id] = name;
      if (name.ends_with("-e")) name.resize(name.size() - 2);
      ++per_create[name];
    }
    for (const auto& [create, count] : per_create) EXPECT_EQ(count, 1) << create;
    int here = 0;
    for (const auto& [id, name] : load.expected) {
      auto it = stored.find(id);
      if (it == stored.end()) {
        ADD_FAILURE() << "class " << id << " (" << name << ") missing";
        continue;
      }
      if (load.uncertain.contains(id) || it->second == name)
        ++here;
      else
        ADD_FAILURE() << "class " << id << " is " << it->second << ", answered as " << name;
    }
    if (n == 1) found_everywhere = here;
    found_everywhere = std::min(found_everywhere, here);
    if (sentinel)
      for (const char* sql :
           {"SELECT COUNT(*) FROM administrative_organization_type WHERE name LIKE 'race-%'",
            "SELECT COUNT(*) FROM position WHERE number LIKE 'RACE-%'",
            "SELECT COUNT(*) FROM personnel WHERE number LIKE 'R_'"}) {
        platform::mysql::Rows c;
        ASSERT_TRUE(platform::mysql::Select(db, c, sql).IsOk());
        EXPECT_EQ(platform::record::ValueAs<std::string>(c.rows.at(0).at(0)), "3") << sql;
      }
  }
  EXPECT_EQ(load.no_answer, 0);
  EXPECT_TRUE(load.not_envelopes.empty())
      << load.not_envelopes.size() << " answers, first " << load.not_envelopes.front();
  EXPECT_GT(load.creates_ok, 10);
  EXPECT_GT(load.edits_ok, 10);
  // What the operations guide promises: nothing refused while the stack is steady, and every
  // write answered code 0 on every node, once.
  EXPECT_EQ(load.refused[kSteady], 0);
  EXPECT_EQ(static_cast<size_t>(found_everywhere), load.expected.size());

  // The nightly job runs on one instance; the other writes one line naming its lock and skips.
  clock.MoveTo("2026-12-15 22:29:58");
  const std::string logs[2] = {svc[0]->Dir() + "/logs", svc[1]->Dir() + "/logs"};
  const std::string lock = testsupport::RunLockKey("orgtype-jobclass");
  const auto seen = [&](const std::string& text) {
    return !testsupport::LogLinesWith(logs[0], text).empty() ||
           !testsupport::LogLinesWith(logs[1], text).empty();
  };
  const auto deadline = Clock::now() + 30s;
  while (!(seen("结束执行职务类型对照") && seen(lock)) && Clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(seen("结束执行职务类型对照") && seen(lock)) << svc[0]->Output() << svc[1]->Output();
  size_t starts = 0, skips = 0;
  std::string lock_lines;
  for (const auto& l : logs) {
    starts += testsupport::LogLinesWith(l, "开始执行行政组织类型对照").size();
    for (const auto& line : testsupport::LogLinesWith(l, lock)) lock_lines += line + "\n";
    skips += testsupport::LogLinesWith(l, lock).size();
  }
  EXPECT_EQ(starts, 1u);
  EXPECT_EQ(skips, 1u) << lock_lines;
  EXPECT_EQ(stub.Requests("adminUnitType"), 1);

  const auto secs = [](auto d) { return std::chrono::duration<double>(d).count(); };
  std::printf(
      "high availability: stack up in %.1f s; node rejoined in %.1f s; whole test %.1f s\n"
      "  requests sent %d (no answer %d, not an envelope %zu)\n"
      "  refused (code != 0): steady %d, %s %d, %s %d, %s %d%s\n"
      "  writes answered code 0: %d creates, %d edits; classes found on every node as last "
      "answered: %d of %zu\n",
      secs(stack_ready - began), secs(rejoined - rejoin), secs(Clock::now() - began),
      load.sent.load(), load.no_answer.load(), load.not_envelopes.size(),
      load.refused[kSteady].load(), kPhaseNames[kNodeAway], load.refused[kNodeAway].load(),
      kPhaseNames[kMasterAway], load.refused[kMasterAway].load(), kPhaseNames[kRecovering],
      load.refused[kRecovering].load(),
      sentinel ? "" : " (Redis failover left out: HR_HA_SENTINEL=0)", load.creates_ok.load(),
      load.edits_ok.load(), found_everywhere, load.expected.size());
  for (const auto& r : load.refusals) std::printf("  refused: %s\n", r.c_str());
  // What the instances reported about the stores meanwhile.
  for (auto& s : svc) {
    std::istringstream out(s->Output());
    int shown = 0;
    for (std::string line; std::getline(out, line) && shown < 5;)
      if (line.find("[error]") != std::string::npos || line.find("失败") != std::string::npos) {
        std::printf("  instance %d: %s\n", s->port(), line.substr(0, 300).c_str());
        ++shown;
      }
  }
}

}  // namespace
