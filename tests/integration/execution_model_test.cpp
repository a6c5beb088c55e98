// One execution model: requests, the work they fan out, the on-demand position run and the
// nightly jobs all run as fibers on the process's loops. Watched from outside through
// /proc/<pid>/task, none of them starts a thread of the service process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/kingdee_stub.hpp"
#include "support/nightly.hpp"
#include "support/service_process.hpp"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

std::set<std::string> Threads(int pid) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    out.insert(e.path().filename().string());
  return out;
}

// Every thread of a process that appears after the watch starts, however briefly it lives
// (looked for every millisecond), with its name.
class ThreadWatch {
 public:
  explicit ThreadWatch(int pid) : pid_(pid), before_(Threads(pid)) {
    poller_ = std::thread([this] {
      while (!stop_) {
        for (const auto& tid : Threads(pid_)) {
          if (before_.contains(tid)) continue;
          std::ifstream comm("/proc/" + std::to_string(pid_) + "/task/" + tid + "/comm");
          std::string name;
          std::getline(comm, name);
          std::lock_guard lock(mu_);
          started_.insert(tid + " (" + name + ")");
        }
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  ~ThreadWatch() { Stop(); }
  void Stop() {
    stop_ = true;
    if (poller_.joinable()) poller_.join();
  }
  std::set<std::string> Started() {
    std::lock_guard lock(mu_);
    return started_;
  }
  size_t Before() const { return before_.size(); }

 private:
  int pid_;
  std::set<std::string> before_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::set<std::string> started_;
  std::thread poller_;
};

std::string Positions(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    const std::string id = "xp" + std::to_string(i);
    list.push_back({{"id", id},
                    {"name", "Position " + id},
                    {"fnumber", "XN" + std::to_string(i)},
                    {"FAdminOrgUnitID", ""},
                    {"FParentID", i > 0 ? "xp" + std::to_string(i - 1) : ""},
                    {"FIsRespPosition", "0"},
                    {"FJobID", ""}});
  }
  return list.dump();
}

TEST(ExecutionModel, ARequestAndANightlyRunStartNoThread) {
  testsupport::ClearRunLocks();
  testsupport::Truncate({"administrative_organization_type", "position"});
  testsupport::KingdeeStub stub;
  // Enough positions for several batch writers at once.
  stub.SetList("position", Positions(450));
  stub.SetList("adminUnitType", R"([{"id":"xt1","name":"集团"}])");
  stub.SetList("job", R"([{"id":"xj1","name":"管理"}])");
  testsupport::FakeClock clock("CST-8", "2026-12-15 21:00:00");
  clock.ApplyToChildren();
  auto svc = testsupport::ServiceProcess::StartDefault("kingdee:\n  url: " + stub.Url() + "\n");
  clock.StopApplying();
  const std::string logs = svc->Dir() + "/logs";

  // The first outbound call starts the few threads that blocking library calls are handed to;
  // they stay for the life of the process.
  auto warm = testsupport::Post(svc->port(), "/dockjindie/dockkingdeeapi", "{}");
  ASSERT_EQ(Json::parse(warm.body)["code"], 0) << warm.body;

  ThreadWatch watch(svc->pid());
  // The on-demand run, with its batch writers; ordinary reads and writes meanwhile.
  std::thread on_demand([&] {
    auto a = testsupport::Post(svc->port(), "/dockjindie/dockkingdeeapi", "{}");
    EXPECT_EQ(Json::parse(a.body)["code"], 0) << a.body;
  });
  for (int i = 0; i < 5; ++i) {
    auto add =
        testsupport::Post(svc->port(), "/org/addgovclass",
                          Json{{"name", "thread-watch-" + std::to_string(i)}, {"level", 1}}.dump());
    EXPECT_EQ(Json::parse(add.body)["code"], 0) << add.body;
    auto list = testsupport::Post(svc->port(), "/org/positionlist", R"({"page":1})");
    EXPECT_EQ(Json::parse(list.body)["code"], 0) << list.body;
  }
  on_demand.join();
  // The nightly job of 22:30, fired by the schedule.
  clock.MoveTo("2026-12-15 22:29:58");
  ASSERT_TRUE(testsupport::WaitForLog(logs, "结束执行职务类型对照")) << svc->Output();
  watch.Stop();

  EXPECT_GT(watch.Before(), 1u);
  std::string started;
  for (const auto& t : watch.Started()) started += t + " ";
  EXPECT_EQ(started, "") << "threads started by a request or a job";
  EXPECT_NE(testsupport::LogLinesWith(logs, "开始执行职务类型对照").size(), 0u);
}

}  // namespace
