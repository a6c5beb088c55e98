// Two instances of the service on the same MariaDB, Redis and Kingdee endpoint. Fired on both
// under one faked clock, every nightly job runs on one instance and the other writes one line and
// skips; an on-demand position run waits for the nightly one. Behind an nginx round-robin, a
// token issued through one instance serves requests that reach the other. An instance killed
// mid-run leaves its lock to expire, and the other runs the next firing; one whose clock is late
// does not run again a job that has already ended. Without Redis, jobs are skipped, never run
// unguarded.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/kingdee_stub.hpp"
#include "support/nightly.hpp"
#include "support/round_robin.hpp"
#include "support/service_process.hpp"
#include "support/test_env.hpp"
#include "token_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::FakeClock;
using testsupport::Json;
using testsupport::LogLinesWith;
using testsupport::RunLockKey;
using testsupport::ServiceProcess;

constexpr const char* kDone = R"({"code":0,"msg":"成功","data":{}})";
constexpr const char* kBusy = "定时任务正由其他实例执行，本实例跳过";
constexpr const char* kFired = "定时任务本次已由其他实例执行，本实例跳过";

std::string KingdeeYaml(const std::string& url) {
  // A short lock lifetime, so that a dead holder's lock lapses within the test.
  return "kingdee:\n  url: " + url + "\n  locklifetime: 3\n  lockrefresh: 1\n  lockpoll: 1\n";
}

// Small valid lists for the five steps, and the rows each leaves.
struct List {
  const char* name;
  const char* table;
  const char* body;
  int rows;
};
const List kLists[] = {
    {"adminUnitType", "administrative_organization_type",
     R"([{"id":"t1","name":"集团"},{"id":"t2","name":"公司"},{"id":"t3","name":"部门"}])", 3},
    {"ptype", "job_class", R"([{"id":"j1","name":"管理"},{"id":"j2","name":"技术"}])", 2},
    {"job", "duties",
     R"([{"id":"d1","name":"经理","fnumber":"f1","fjobtype":"j1"},
         {"id":"d2","name":"工程师","fnumber":"f2","fjobtype":"j2"}])",
     2},
    {"adminunit", "administrative_organization",
     R"([{"id":"g","name":"集团","number":"G","superior":"","govclass":"t1"},
         {"id":"c1","name":"公司","number":"C1","superior":"g","govclass":"t2"}])",
     2},
    {"position", "position",
     R"([{"id":"p1","name":"总经理","fnumber":"P1","FAdminOrgUnitID":"c1","FParentID":"",
          "FIsRespPosition":"1","FJobID":"d1"},
         {"id":"p2","name":"工程师","fnumber":"P2","FAdminOrgUnitID":"c1","FParentID":"p1",
          "FIsRespPosition":"0","FJobID":"d2"}])",
     2},
};

// The jobs as fired, with the steps' names in their trace lines.
struct Job {
  const char* just_before;
  const char* lock;
  std::vector<std::string> steps;
};
const Job kJobs[] = {
    {"2026-12-15 22:29:58", "orgtype-jobclass", {"行政组织类型对照", "职务类型对照"}},
    {"2026-12-15 23:09:58", "duties-orgadmin", {"职务对照", "行政组织对照"}},
    {"2026-12-16 00:14:58", "position", {"职位对照"}},
};

class ScaleOut : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ClearRunLocks();
    for (const auto& l : kLists) {
      testsupport::Truncate({l.table});
      stub_.SetList(l.name, l.body);
    }
    testsupport::Truncate({"administrative_organization", "duties", "position"},
                          testenv::HrJinSchema());
    // Started well before the first job, so neither instance misses it while the other starts.
    clock_ = std::make_unique<FakeClock>("CST-8", "2026-12-15 21:00:00");
    clock_->ApplyToChildren();
    for (auto& s : svc_) s = ServiceProcess::StartDefault(KingdeeYaml(stub_.Url()));
    clock_->StopApplying();
  }

  std::string Logs(int i) const { return svc_[i]->Dir() + "/logs"; }
  // Both instances' lines that contain the text.
  size_t Count(const std::string& text) const {
    return LogLinesWith(Logs(0), text).size() + LogLinesWith(Logs(1), text).size();
  }
  // The instance whose operation log first shows the text; -1 when none does within 20 s.
  int WhoLogs(const std::string& text) const {
    for (int i = 0; i < 400; ++i, std::this_thread::sleep_for(50ms))
      for (int s = 0; s < 2; ++s)
        if (!LogLinesWith(Logs(s), text).empty()) return s;
    return -1;
  }
  bool WaitFor(const std::function<bool()>& done) const {
    for (int i = 0; i < 400; ++i, std::this_thread::sleep_for(50ms))
      if (done()) return true;
    return false;
  }
  std::string Outputs() { return svc_[0]->Output() + "\n----\n" + svc_[1]->Output(); }

  testsupport::KingdeeStub stub_;
  std::unique_ptr<FakeClock> clock_;
  std::unique_ptr<ServiceProcess> svc_[2];
};

TEST_F(ScaleOut, EachNightlyJobRunsOnOneInstanceAndTheOtherLogsOneLine) {
  // Slow lists, so that both instances fire while a run is still going.
  for (const auto& l : kLists) stub_.SetDelay(l.name, 300);
  stub_.SetDelay("position", 1500);
  std::string on_demand;
  for (const Job& job : kJobs) {
    clock_->MoveTo(job.just_before);
    const std::string first = "开始执行" + job.steps.front();
    const int winner = WhoLogs(first);
    ASSERT_NE(winner, -1) << job.lock << "\n" << Outputs();
    const int other = 1 - winner;
    if (std::string(job.lock) == "position") {
      // Asked on the other instance while the nightly run holds the lock: waits, then runs.
      on_demand = testsupport::Post(svc_[other]->port(), "/dockjindie/dockkingdeeapi", "").body;
    }
    ASSERT_TRUE(WaitFor([&] {
      return !LogLinesWith(Logs(winner), "结束执行" + job.steps.back()).empty() &&
             !LogLinesWith(Logs(other), RunLockKey(job.lock)).empty();
    })) << job.lock
        << "\n"
        << Outputs();

    // The winner traced every step once; the other none, and wrote one line naming the lock.
    for (const auto& step : job.steps)
      for (const char* edge : {"开始执行", "结束执行"}) {
        EXPECT_EQ(LogLinesWith(Logs(winner), "[" + std::string(edge) + step + "]").size(), 1u)
            << edge << step;
        EXPECT_EQ(LogLinesWith(Logs(other), edge + step).size(), 0u) << edge << step;
      }
    const auto skipped = LogLinesWith(Logs(other), RunLockKey(job.lock));
    ASSERT_EQ(skipped.size(), 1u) << job.lock;
    EXPECT_EQ(skipped[0].rfind("[Trace] ", 0), 0u) << skipped[0];
    EXPECT_TRUE(skipped[0].find(kBusy) != std::string::npos ||
                skipped[0].find(kFired) != std::string::npos)
        << skipped[0];
    EXPECT_TRUE(LogLinesWith(Logs(winner), RunLockKey(job.lock)).empty());
  }
  EXPECT_EQ(on_demand, kDone);
  // No other line about a lock anywhere (a lost lock, Redis away).
  EXPECT_EQ(Count(RunLockKey("")), 3u) << Outputs();

  // Each list fetched once a night, never by two runs at once; positions a second time by the
  // on-demand run, which found every position in place.
  for (const auto& l : kLists) {
    EXPECT_EQ(stub_.Requests(l.name), std::string(l.name) == "position" ? 2 : 1) << l.name;
    EXPECT_EQ(stub_.Peak(l.name), 1) << l.name;
    EXPECT_EQ(testsupport::Scalar(std::string("SELECT CONCAT(COUNT(*), '|', COUNT(DISTINCT "
                                              "kingdeeid), '|', SUM(state = 1)) FROM ") +
                                  l.table),
              std::to_string(l.rows) + "|" + std::to_string(l.rows) + "|" + std::to_string(l.rows))
        << l.table;
  }
  EXPECT_EQ(testsupport::Scalar("SELECT COUNT(*) FROM position WHERE superior > 0 AND duties > 0"),
            "1");
  const std::string output = Outputs();
  EXPECT_NE(output.find("/person/position: fetched 2, inserted 2, updated 0"), std::string::npos)
      << output;
  EXPECT_NE(output.find("/person/position: fetched 2, inserted 0, updated 0"), std::string::npos)
      << output;
}

TEST_F(ScaleOut, TokenIssuedThroughOneInstanceServesRequestsReachingTheOther) {
  testsupport::Truncate({"empoweruser"});
  testsupport::MustExec("INSERT INTO empoweruser (userkey, password, name) VALUES ('lb', ?, 'lb')",
                        tokentest::Keyed("lb-pass"));
  testsupport::RoundRobin nginx({svc_[0]->port(), svc_[1]->port()});
  testsupport::Headers headers = {{"Content-Type", "application/json"},
                                  {"Origin", "http://lb.example"},
                                  {"User-Agent", "lb-test"}};
  auto issued = testsupport::Post(nginx.port(), "/empower/gaintoken",
                                  R"({"username":"lb","password":"lb-pass"})", headers);
  const Json t = Json::parse(issued.body);
  ASSERT_EQ(t["code"], 0) << issued.body;
  const std::string issuer = issued.Header("X-Upstream");
  headers.emplace_back("token", t["data"]["token"].get<std::string>());
  headers.emplace_back("number", tokentest::Keyed(t["data"]["number"].get<std::string>()));

  std::set<std::string> served_by;
  for (int i = 0; i < 4; ++i) {
    auto a = testsupport::Call(nginx.port(), "GET", "/staff", "", headers);
    EXPECT_EQ(Json::parse(a.body)["code"], 0) << a.body;
    EXPECT_NE(a.body.find("人员档案API"), std::string::npos) << a.body;
    served_by.insert(a.Header("X-Upstream"));
  }
  // Both instances answered, the one that did not issue the token among them.
  const std::set<std::string> both = {"127.0.0.1:" + std::to_string(svc_[0]->port()),
                                      "127.0.0.1:" + std::to_string(svc_[1]->port())};
  EXPECT_EQ(served_by, both);
  EXPECT_TRUE(both.contains(issuer)) << issuer;
  // A token the store does not hold is refused whichever instance the request reaches.
  headers[3].second = "not-a-token";
  for (int i = 0; i < 2; ++i) {
    auto a = testsupport::Call(nginx.port(), "GET", "/staff", "", headers);
    EXPECT_EQ(Json::parse(a.body)["code"], 2002) << a.body;
  }
}

TEST_F(ScaleOut, KilledHolderLeavesItsLockToExpireAndTheOtherRunsTheNextFiring) {
  stub_.SetDelay("position", 8000);  // the first run is still fetching when its instance dies
  clock_->MoveTo("2026-12-16 00:14:58");
  const int dead = WhoLogs("开始执行职位对照");
  ASSERT_NE(dead, -1) << Outputs();
  const int alive = 1 - dead;
  ASSERT_TRUE(testsupport::WaitForLog(Logs(alive), RunLockKey("position"))) << Outputs();
  svc_[dead]->Kill();

  // Nobody refreshes or deletes it now: it lapses within its lifetime (3 s).
  EXPECT_TRUE(testsupport::RedisKeyExists(RunLockKey("position")));
  ASSERT_TRUE(WaitFor([] { return !testsupport::RedisKeyExists(RunLockKey("position")); }));

  stub_.SetDelay("position", 0);
  clock_->MoveTo("2026-12-17 00:14:58");
  ASSERT_TRUE(testsupport::WaitForLog(Logs(alive), "结束执行职位对照")) << Outputs();
  EXPECT_EQ(LogLinesWith(Logs(alive), "开始执行职位对照").size(), 1u);
  EXPECT_EQ(LogLinesWith(Logs(alive), RunLockKey("position")).size(), 1u);  // the first night
  EXPECT_EQ(stub_.Requests("position"), 2);
  EXPECT_EQ(testsupport::Scalar("SELECT COUNT(*) FROM position"), "2");
  // Released at its end.
  EXPECT_FALSE(testsupport::RedisKeyExists(RunLockKey("position")));
}

TEST(ScaleOutClocks, AnInstanceWhoseClockIsLateDoesNotRerunAnEndedJob) {
  testsupport::ClearRunLocks();
  testsupport::KingdeeStub stub;
  for (const auto& l : kLists) {
    testsupport::Truncate({l.table});
    stub.SetList(l.name, l.body);
  }
  FakeClock on_time("CST-8", "2026-12-15 21:00:00"), late("CST-8", "2026-12-15 21:00:00");
  std::unique_ptr<ServiceProcess> svc[2];
  FakeClock* clocks[2] = {&on_time, &late};
  for (int i = 0; i < 2; ++i) {
    clocks[i]->ApplyToChildren();
    svc[i] = ServiceProcess::StartDefault(KingdeeYaml(stub.Url()));
  }
  late.StopApplying();
  // The 22:30 job ends on the first instance well before the second's clock gets there.
  late.MoveTo("2026-12-15 22:29:54");
  on_time.MoveTo("2026-12-15 22:29:58");
  const std::string logs[2] = {svc[0]->Dir() + "/logs", svc[1]->Dir() + "/logs"};
  ASSERT_TRUE(testsupport::WaitForLog(logs[0], "结束执行职务类型对照")) << svc[0]->Output();
  ASSERT_TRUE(testsupport::WaitForLog(logs[1], RunLockKey("orgtype-jobclass"))) << svc[1]->Output();
  const auto skipped = LogLinesWith(logs[1], RunLockKey("orgtype-jobclass"));
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].find(kFired), std::string::npos) << skipped[0];
  EXPECT_TRUE(LogLinesWith(logs[1], "开始执行").empty());
  EXPECT_EQ(stub.Requests("adminUnitType"), 1);
  EXPECT_EQ(stub.Requests("ptype"), 1);
}

TEST(ScaleOutWithoutRedis, JobsAndTheOnDemandRunAreSkippedWithALineAndTheServiceServes) {
  testsupport::KingdeeStub stub;
  for (const auto& l : kLists) stub.SetList(l.name, l.body);
  FakeClock clock("CST-8", "2026-12-15 22:00:00");
  clock.ApplyToChildren();
  const int port = testsupport::FreePort();
  ServiceProcess svc(testsupport::AppYaml(port, "test-appkey", KingdeeYaml(stub.Url())),
                     testsupport::DatabaseYaml(), testsupport::RedisYaml(testsupport::FreePort()));
  svc.set_port(port);
  svc.Start();
  clock.StopApplying();
  ASSERT_TRUE(svc.WaitReady()) << svc.Output();
  clock.MoveTo("2026-12-15 22:29:58");
  const std::string logs = svc.Dir() + "/logs";
  ASSERT_TRUE(testsupport::WaitForLog(logs, "无法获取定时任务锁，本实例跳过")) << svc.Output();
  EXPECT_EQ(testsupport::Post(port, "/dockjindie/dockkingdeeapi", "").body, kDone);

  const auto lines = testsupport::LogLines(logs);
  ASSERT_EQ(lines.size(), 2u) << svc.Output();
  EXPECT_EQ(lines[0].rfind("[Error] ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(RunLockKey("orgtype-jobclass")), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("无法获取同步锁，本次不执行 " + RunLockKey("position")),
            std::string::npos)
      << lines[1];
  for (const auto& l : kLists) EXPECT_EQ(stub.Requests(l.name), 0) << l.name;
}

}  // namespace
