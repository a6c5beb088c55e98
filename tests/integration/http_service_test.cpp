// The real binary over HTTP: health and entry answers, unknown routes, redirects, start-up
// failures and configuration changes while serving.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/http/server.hpp"
#include "platform/mysql/handle.hpp"
#include "platform/mysql/query.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"
#include "support/test_env.hpp"

namespace {

using testsupport::Call;
using testsupport::ServiceProcess;

class HttpServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { svc_ = ServiceProcess::StartDefault().release(); }
  static void TearDownTestSuite() {
    delete svc_;
    svc_ = nullptr;
  }
  static ServiceProcess* svc_;
};
ServiceProcess* HttpServiceTest::svc_ = nullptr;

TEST_F(HttpServiceTest, HealthRoutesAnswerJsonString) {
  for (const auto& [method, path] : {std::pair{"GET", "/"}, std::pair{"POST", "/test"}}) {
    auto r = Call(svc_->port(), method, path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, "\"通讯成功！\"") << path;
    EXPECT_NE(r.Header("Content-Type").find("application/json"), std::string::npos);
  }
}

TEST_F(HttpServiceTest, PublicGroupEntriesAnswerTheirText) {
  struct Case {
    const char* path;
    const char* text;
  };
  const Case cases[] = {
      {"/empower", "组织管理入口"},
      {"/dockjindie", "金蝶对接入口"},
      {"/org", "组织管理入口"},
  };
  for (const auto& c : cases) {
    for (const char* method : {"GET", "POST"}) {
      auto r = Call(svc_->port(), method, c.path);
      EXPECT_EQ(r.status, 200) << c.path;
      EXPECT_EQ(r.body,
                std::string(R"({"code":0,"msg":"成功","data":{"index":")") + c.text + "\"}}")
          << method << " " << c.path;
    }
  }
}

TEST_F(HttpServiceTest, UnknownRoutesAnswer404AndTrailingSlashRedirects) {
  EXPECT_EQ(Call(svc_->port(), "GET", "/org/govlist").status, 404);
  EXPECT_EQ(Call(svc_->port(), "OPTIONS", "/").status, 404);
  EXPECT_EQ(Call(svc_->port(), "POST", "/org/dutiesclasslist", "{}").status, 404);
  EXPECT_EQ(Call(svc_->port(), "GET", "/nowhere").status, 404);

  auto get = Call(svc_->port(), "GET", "/org/");
  EXPECT_EQ(get.status, 301);
  EXPECT_EQ(get.Header("Location"), "/org");
  auto post = Call(svc_->port(), "POST", "/test/", "{}");
  EXPECT_EQ(post.status, 307);
  EXPECT_EQ(post.Header("Location"), "/test");
}

TEST_F(HttpServiceTest, EditingAppkeyIsPublishedAndPortIsNot) {
  const int port = svc_->port();
  svc_->WriteFile("config/configApp/appConfig.yaml",
                  testsupport::AppYaml(port + 1, "changed-appkey"));
  EXPECT_TRUE(svc_->WaitForOutput("配置文件已经更改：")) << svc_->Output();
  // Still on the old port, nothing on the new one.
  EXPECT_EQ(Call(port, "GET", "/").status, 200);
  EXPECT_THROW(Call(port + 1, "GET", "/"), std::runtime_error);
  svc_->WriteFile("config/configApp/appConfig.yaml", testsupport::AppYaml(port));
}

TEST(HttpStartup, MissingApplicationFileStopsTheProcess) {
  ServiceProcess svc("", testsupport::DatabaseYaml(), testsupport::RedisYaml());
  svc.Start();
  EXPECT_NE(svc.WaitExit(std::chrono::seconds(20)), 0);
  EXPECT_NE(svc.Output().find("配置文件读取失败？原因："), std::string::npos) << svc.Output();
}

TEST(HttpStartup, MissingDatabaseFileStopsBeforeAnyConnection) {
  ServiceProcess svc(testsupport::AppYaml(testsupport::FreePort()), "", testsupport::RedisYaml());
  svc.Start();
  EXPECT_NE(svc.WaitExit(std::chrono::seconds(20)), 0);
  auto out = svc.Output();
  EXPECT_NE(out.find("配置文件读取失败？原因："), std::string::npos) << out;
  EXPECT_EQ(out.find("数据库开启"), std::string::npos) << out;
}

TEST(HttpStartup, PortZeroPrintsColonZero) {
  ServiceProcess svc(testsupport::AppYaml(0), testsupport::DatabaseYaml(),
                     testsupport::RedisYaml());
  svc.Start();
  EXPECT_TRUE(svc.WaitForOutput("默认API运行地址:http://127.0.0.1:0\n", std::chrono::seconds(20)))
      << svc.Output();
}

TEST(HttpStartup, PortInUseStopsWithListenerError) {
  auto first = ServiceProcess::StartDefault();
  ServiceProcess second(testsupport::AppYaml(first->port()), testsupport::DatabaseYaml(),
                        testsupport::RedisYaml());
  second.Start();
  EXPECT_NE(second.WaitExit(std::chrono::seconds(20)), 0);
  auto out = second.Output();
  EXPECT_NE(out.find("默认API运行地址:http://127.0.0.1:" + std::to_string(first->port())),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("in use"), std::string::npos) << out;
}

// Serves engine in this process on a free port until the process ends; returns the port once
// GET /ok answers.
int ServeInProcess(const platform::http::Engine& engine, std::size_t io_threads) {
  const int port = testsupport::FreePort();
  std::thread([&engine, port, io_threads] {
    platform::http::ServerSettings s;
    s.port = static_cast<uint16_t>(port);
    s.io_threads = io_threads;
    platform::http::Serve(engine, s);
  }).detach();
  for (int i = 0; i < 100; ++i) {
    try {
      if (Call(port, "GET", "/ok").status == 200) break;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return port;
}

// The server layer itself: a handler that throws answers 500 with an empty body and the next
// request is still served.
TEST(HttpRecovery, ThrowingHandlerAnswers500AndServingGoesOn) {
  static platform::http::Engine engine(
      {platform::http::RequestLogger(), platform::http::Recovery()});
  auto g = engine.Group("/");
  g.GET("boom", [](const platform::http::Request&) -> platform::http::Response {
    throw std::runtime_error("boom");
  });
  g.GET("ok", [](const platform::http::Request&) { return platform::http::Response::Json("1"); });
  const int port = ServeInProcess(engine, 2);
  EXPECT_EQ(Call(port, "GET", "/ok").status, 200);
  auto boom = Call(port, "GET", "/boom");
  EXPECT_EQ(boom.status, 500);
  EXPECT_EQ(boom.body, "");
  EXPECT_EQ(Call(port, "GET", "/ok").body, "1");
}

// A statement waiting on the server holds only its own request: on a single I/O thread, GET /
// is answered at once while SELECT SLEEP(2) runs for another connection.
TEST(HttpFibers, SlowStatementDoesNotDelayOtherRequests) {
  using Clock = std::chrono::steady_clock;
  platform::mysql::Options o;
  o.port = testenv::MysqlPort();
  o.user = testenv::MysqlUser();
  o.password = testenv::MysqlPassword();
  o.schema = testenv::HrSchema();
  std::string error;
  static std::shared_ptr<platform::mysql::Handle> db;
  db = platform::mysql::Handle::Open(o, &error);
  ASSERT_NE(db, nullptr) << error;
  static std::atomic<bool> sleeping{false};
  static platform::http::Engine engine(
      {platform::http::RequestLogger(), platform::http::Recovery()});
  auto g = engine.Group("/");
  g.GET("", [](const platform::http::Request&) { return platform::http::Response::Json("1"); });
  g.GET("ok", [](const platform::http::Request&) { return platform::http::Response::Json("1"); });
  g.GET("slow", [](const platform::http::Request&) {
    sleeping = true;
    platform::mysql::Rows rows;
    const bool ok = platform::mysql::Select(db, rows, "SELECT SLEEP(2) AS s").IsOk();
    return platform::http::Response::Json(ok ? "\"slept\"" : "\"failed\"");
  });
  const int port = ServeInProcess(engine, 1);

  const auto slow_start = Clock::now();
  auto slow = std::async(std::launch::async, [port] { return Call(port, "GET", "/slow"); });
  while (!sleeping) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto fast_start = Clock::now();
  auto fast = Call(port, "GET", "/");
  const auto fast_took = Clock::now() - fast_start;
  EXPECT_EQ(fast.status, 200);
  EXPECT_EQ(fast.body, "1");
  EXPECT_LT(fast_took, std::chrono::milliseconds(500));

  auto slow_answer = slow.get();
  EXPECT_EQ(slow_answer.body, "\"slept\"");
  EXPECT_GE(Clock::now() - slow_start, std::chrono::seconds(2));
}

}  // namespace
