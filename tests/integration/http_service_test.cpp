// The real binary over HTTP: health and entry answers, unknown routes, redirects, start-up
// failures, configuration changes while serving, request limits, pipelining and the length of
// console lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/console.hpp"
#include "platform/http/server.hpp"
#include "platform/mysql/handle.hpp"
#include "platform/mysql/query.hpp"
#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"
#include "support/test_env.hpp"

namespace {

using testsupport::Call;
using testsupport::Exchange;
using testsupport::RawExchange;
using testsupport::ServiceProcess;
using testsupport::SplitAnswers;
using Clock = std::chrono::steady_clock;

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

// Requests sent in one write on one connection, more than the server takes ahead: each is
// answered, in the order sent, though the database request finishes after the ones behind it.
TEST_F(HttpServiceTest, PipelinedRequestsAreAnsweredInOrder) {
  const std::string list =
      "POST /org/govclasslist HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Content-Length: 2\r\n\r\n{}";
  const std::string health = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string last = "POST /org HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::string all;
  for (int i = 0; i < 6; ++i) all += list + health;
  all += last;

  const auto answers = SplitAnswers(RawExchange(svc_->port(), all));
  ASSERT_EQ(answers.size(), 13u);
  for (int i = 0; i < 12; i += 2) {
    EXPECT_EQ(answers[i].status, 200) << i;
    EXPECT_EQ(answers[i].body.rfind(R"({"code":0,"msg":"成功","data":{"count":)", 0), 0u)
        << i << " " << answers[i].body;
    EXPECT_EQ(answers[i + 1].body, "\"通讯成功！\"") << i + 1;
  }
  EXPECT_EQ(answers[12].body, R"({"code":0,"msg":"成功","data":{"index":"组织管理入口"}})");
}

// 50 MB sent to the public token route against the default limit of 4 MiB: answered 413 as soon
// as the length is known, the answer survives the rest of the body arriving, and the other
// requests of the service are not held up meanwhile.
TEST_F(HttpServiceTest, BodyOverTheLimitIsRefusedAtOnceAndOthersAreServed) {
  const std::string head =
      "POST /empower/gaintoken HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Origin: o\r\nUser-Agent: u\r\nContent-Length: 52428800\r\n\r\n";
  const auto start = Clock::now();
  auto head_only = SplitAnswers(RawExchange(svc_->port(), head, std::chrono::seconds(3)));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  ASSERT_EQ(head_only.size(), 1u);
  EXPECT_EQ(head_only[0].status, 413);
  EXPECT_EQ(head_only[0].body, "request body too large\n");

  std::string body = R"({"username":")";
  body.resize(52428800 - 2, 'x');
  body += "\"}";
  auto whole = std::async(std::launch::async, [&] {
    return SplitAnswers(RawExchange(svc_->port(), head + body, std::chrono::seconds(5)));
  });
  while (whole.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    const auto asked = Clock::now();
    EXPECT_EQ(Call(svc_->port(), "GET", "/").status, 200);
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(300));
  }
  const auto answers = whole.get();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 413);
  EXPECT_NE(svc_->Output().find("[HTTP] refused | 413 |"), std::string::npos);
}

// Each limit refused with its own status and a short text, at once; requests just within a
// limit are served. The body limit is set to 1 KiB here.
TEST(HttpLimits, OversizedRequestsAreRefusedWithTheirStatus) {
  auto started = ServiceProcess::StartDefault("", "  maxbodykib: 1\n");
  ServiceProcess& svc = *started;
  const int port = svc.port();

  auto request = [](const std::string& line, const std::string& fields, const std::string& body) {
    return line + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + fields +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  auto fields = [](int count, size_t size) {
    std::string out;
    for (int i = 0; i < count; ++i)
      out += "X-Field-" + std::to_string(i) + ": " + std::string(size, 'v') + "\r\n";
    return out;
  };
  const std::string chunk = "258\r\n" + std::string(600, ' ') + "\r\n";
  const std::string health = "\"通讯成功！\"";
  struct Case {
    std::string name;
    std::string request;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"body at the limit", request("POST /test", "", std::string(1024, ' ')), 200, health},
      {"body over the limit", request("POST /test", "", std::string(1025, ' ')), 413,
       "request body too large\n"},
      {"declared length over the limit, body not sent",
       "POST /test HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n", 413,
       "request body too large\n"},
      {"chunks over the limit",
       "POST /test HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + chunk +
           "0\r\n\r\n",
       413, "request body too large\n"},
      {"path at the limit", request("GET /" + std::string(8191, 'p'), "", ""), 404,
       "404 page not found"},
      {"path over the limit", request("GET /" + std::string(8192, 'p'), "", ""), 414,
       "request path too long\n"},
      {"query over the limit", request("GET /?q=" + std::string(8200, 'q'), "", ""), 414,
       "request path too long\n"},
      {"header of 8 KiB", request("GET /", fields(1, 8192), ""), 200, health},
      {"header over 16 KiB", request("GET /", fields(1, 16 << 10), ""), 431,
       "request header fields too large\n"},
      {"100 header fields", request("GET /", fields(97, 1), ""), 200, health},
      {"101 header fields", request("GET /", fields(98, 1), ""), 431,
       "request header fields too large\n"},
      {"over 80 KiB of headers", request("GET /", fields(11, 8192), ""), 431,
       "request header fields too large\n"},
      {"not HTTP", "HELLO\r\n\r\n", 400, "malformed request\n"},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    const auto answers = SplitAnswers(RawExchange(port, c.request, std::chrono::seconds(3)));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << c.name;
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0].status, c.status) << c.name;
    EXPECT_EQ(answers[0].body, c.body) << c.name;
  }
  EXPECT_EQ(Call(port, "GET", "/").status, 200);
}

// A statement that fails with a 2 MB filter bound twice: the statement log's error line shows
// a few kB of each value and their lengths, and no line of the console comes near the value.
TEST(HttpLogs, FailingStatementWithHugeValueIsLoggedCut) {
  // The organization list fails while its table is away.
  struct TableAway {
    TableAway() {
      testsupport::MustExec(
          "RENAME TABLE administrative_organization TO administrative_organization_away");
    }
    ~TableAway() {
      testsupport::MustExec(
          "RENAME TABLE administrative_organization_away TO administrative_organization");
    }
  };
  auto svc = ServiceProcess::StartDefault();
  const std::string name(2 << 20, 'n');
  testsupport::HttpAnswer r;
  {
    TableAway away;
    r = testsupport::Post(svc->port(), "/org/govlist", nlohmann::json{{"name", name}}.dump());
  }
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find(R"("code":105)"), std::string::npos) << r.body.substr(0, 200);

  ASSERT_TRUE(svc->WaitForOutput("[mysql] [error]")) << svc->Output().substr(0, 2000);
  std::istringstream lines(svc->Output());
  std::string error_line;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LT(line.size(), 4 * platform::kLogValueLimit) << line.substr(0, 200);
    if (error_line.empty() && line.find("[mysql] [error]") != std::string::npos) error_line = line;
  }
  // The value bound is "%<name>%".
  const std::string cut = "LIKE '%" + std::string(platform::kLogValueLimit - 1, 'n') + "'…(" +
                          std::to_string(name.size() + 2) + " bytes)";
  EXPECT_NE(error_line.find(cut), std::string::npos) << error_line.substr(0, 300);
}

TEST(HttpLogs, AccessLineFollowsItsSetting) {
  struct Case {
    const char* setting;
    bool logged;
  };
  for (const Case& c : {Case{"", true}, Case{"  accesslog: false\n", false}}) {
    auto started = ServiceProcess::StartDefault("", c.setting);
    ServiceProcess& svc = *started;
    const int port = svc.port();
    EXPECT_EQ(testsupport::Post(port, "/test", "").status, 200);
    // The line is written before the answer leaves.
    // An IPv4 client of the dual-stack listener shows as itself.
    if (c.logged)
      EXPECT_TRUE(svc.WaitForOutput("       127.0.0.1 | POST    /test")) << svc.Output();
    else
      EXPECT_EQ(svc.Output().find("[HTTP]"), std::string::npos) << svc.Output();
  }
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
  // Exchange: this engine is not the service, so its "/" is not the documented one.
  auto fast = Exchange(port, "GET", "/");
  const auto fast_took = Clock::now() - fast_start;
  EXPECT_EQ(fast.status, 200);
  EXPECT_EQ(fast.body, "1");
  EXPECT_LT(fast_took, std::chrono::milliseconds(500));

  auto slow_answer = slow.get();
  EXPECT_EQ(slow_answer.body, "\"slept\"");
  EXPECT_GE(Clock::now() - slow_start, std::chrono::seconds(2));
}

}  // namespace
