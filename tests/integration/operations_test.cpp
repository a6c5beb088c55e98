// What an operator and a load balancer rely on: the health routes follow the data stores, a
// stop signal ends the service in order, the listener takes IPv6 and a chosen address, and slow
// or too many clients cannot take the server from the others.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/kingdee_stub.hpp"
#include "support/nightly.hpp"
#include "support/service_process.hpp"
#include "support/test_env.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::Call;
using testsupport::Json;
using testsupport::ServiceProcess;

void Services(const std::string& command) {
  const std::string line = testenv::SourceDir() + "/scripts/services " + command + " " +
                           testenv::ServicesDir() + " >/dev/null";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

std::unique_ptr<ServiceProcess> Start(const std::string& appsetup_extra,
                                      const std::string& extra = "") {
  const int port = testsupport::FreePort();
  auto svc = std::make_unique<ServiceProcess>(
      testsupport::AppYaml(port, "test-appkey", extra, appsetup_extra), testsupport::DatabaseYaml(),
      testsupport::RedisYaml());
  svc->set_port(port);
  svc->Start();
  if (!svc->WaitReady()) throw std::runtime_error("service did not start:\n" + svc->Output());
  return svc;
}

// The /readyz answer: status and body.
struct Readiness {
  int status = 0;
  Json body;
};

Readiness Readyz(int port) {
  auto a = Call(port, "GET", "/readyz");
  return {a.status, Json::parse(a.body, nullptr, false)};
}

// Polls /readyz until it answers want or the deadline; how long that took.
std::chrono::milliseconds WaitReadyz(int port, int want, std::chrono::seconds within = 20s) {
  const auto start = Clock::now();
  while (Clock::now() - start < within) {
    if (Readyz(port).status == want) break;
    std::this_thread::sleep_for(50ms);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Every store of the answer is up, except those whose name starts with down_prefix; the schema
// check is down with MariaDB.
void ExpectStores(const Json& body, const std::string& down_prefix) {
  ASSERT_TRUE(body.is_object()) << body;
  ASSERT_EQ(body["stores"].size(), 11u) << body;
  for (const auto& [name, state] : body["stores"].items()) {
    const bool down = !down_prefix.empty() && (name.rfind(down_prefix, 0) == 0 ||
                                               (down_prefix == "mysql:" && name == "schema"));
    if (down)
      EXPECT_EQ(state.get<std::string>().rfind("down: ", 0), 0u) << name << ": " << state;
    else
      EXPECT_EQ(state, "up") << name;
  }
  EXPECT_EQ(body["ready"], down_prefix.empty()) << body;
}

// The health routes need no token even with /org behind the token check.
constexpr const char* kProtected = "  protectorg: true\n";

TEST(Health, ReadyzFollowsRedisWhileHealthzStaysUp) {
  auto svc = Start(kProtected);
  const int port = svc->port();
  auto ready = Readyz(port);
  EXPECT_EQ(ready.status, 200);
  ExpectStores(ready.body, "");
  Services("stop-redis");
  WaitReadyz(port, 503);
  ready = Readyz(port);
  EXPECT_EQ(ready.status, 503);
  ExpectStores(ready.body, "redis:");
  EXPECT_EQ(Call(port, "GET", "/healthz").status, 200);
  Services("start-redis");
  const auto back = WaitReadyz(port, 200);
  ready = Readyz(port);
  EXPECT_EQ(ready.status, 200);
  ExpectStores(ready.body, "");
  std::printf("[ figure ] ready %lld ms after Redis was started again\n",
              static_cast<long long>(back.count()));
}

TEST(Health, AHandleThatFailedAtStartServesOnceMariadbIsUpAndReadyzFollowsIt) {
  Services("stop-mysql");
  const int port = testsupport::FreePort();
  ServiceProcess svc(testsupport::AppYaml(port, "test-appkey", "", kProtected),
                     testsupport::DatabaseYaml(), testsupport::RedisYaml());
  svc.set_port(port);
  svc.Start();
  const bool started = svc.WaitReady();
  Services("start-mysql");
  ASSERT_TRUE(started) << svc.Output();
  EXPECT_TRUE(svc.WaitForOutput("数据库开启失败！", 0ms)) << svc.Output();
  // Opened on use once the server is up, without a restart.
  const auto first = WaitReadyz(port, 200);
  ExpectStores(Readyz(port).body, "");
  const std::string token_check = "{\"username\":\"nobody\",\"password\":\"x\"}";
  auto gain = testsupport::PostJson(
      port, "/empower/gaintoken", token_check,
      {{"Content-Type", "application/json"}, {"Origin", "o"}, {"User-Agent", "u"}});
  EXPECT_EQ(gain["code"], 2000) << gain;  // the lookup ran: no such client
  EXPECT_EQ(gain["msg"], "账户或密码错误！") << gain;

  Services("stop-mysql");
  WaitReadyz(port, 503);
  auto ready = Readyz(port);
  EXPECT_EQ(ready.status, 503);
  ExpectStores(ready.body, "mysql:");
  EXPECT_EQ(Call(port, "GET", "/healthz").status, 200);
  Services("start-mysql");
  const auto back = WaitReadyz(port, 200);
  EXPECT_EQ(Readyz(port).status, 200);
  std::printf("[ figure ] ready %lld ms after a start without MariaDB, %lld ms after a restart\n",
              static_cast<long long>(first.count()), static_cast<long long>(back.count()));
}

// A raw connection to address:port (IPv4 or IPv6 text); -1 when it cannot be made.
int Connect(const std::string& address, int port) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = AF_INET;
  if (address.find(':') != std::string::npos) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
    a6->sin6_family = family = AF_INET6;
    a6->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, address.c_str(), &a6->sin6_addr);
    len = sizeof *a6;
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a4->sin_addr);
    len = sizeof *a4;
  }
  const int fd = ::socket(family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void SendAll(int fd, const std::string& bytes) {
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// What arrives on fd until the server closes it or wait passes without a byte; closed tells
// which.
std::string ReadUntilClosed(int fd, std::chrono::milliseconds wait, bool* closed = nullptr) {
  std::string out;
  if (closed) *closed = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return out;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      return out;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

// The status line of a GET of path on a fresh connection to address, or "" when none came.
std::string StatusLine(const std::string& address, int port, const std::string& path) {
  const int fd = Connect(address, port);
  if (fd < 0) return "";
  SendAll(fd, "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::string answer = ReadUntilClosed(fd, 3s);
  ::close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

bool HostHasIpv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

TEST(Listening, EveryInterfaceByDefaultOrTheOneAddressConfigured) {
  // A host without IPv6 still checks the IPv4 cases; only what needs ::1 is left out there.
  const bool ipv6 = HostHasIpv6Loopback();
  struct Case {
    std::string appsetup;
    bool on_ipv4;
    bool on_ipv6;
  };
  const Case cases[] = {
      {"", true, true},
      {"  address: 127.0.0.1\n", true, false},
      {"  address: \"::1\"\n", false, true},
  };
  int ran = 0;
  for (const auto& c : cases) {
    if (!c.on_ipv4 && !ipv6) continue;
    SCOPED_TRACE(c.appsetup);
    ++ran;
    const int port = testsupport::FreePort();
    ServiceProcess svc(testsupport::AppYaml(port, "test-appkey", "", c.appsetup),
                       testsupport::DatabaseYaml(), testsupport::RedisYaml());
    svc.Start();
    // The start-up line keeps its text whatever the address.
    ASSERT_TRUE(svc.WaitForOutput("默认API运行地址:http://127.0.0.1:" + std::to_string(port), 20s));
    const std::string where = c.on_ipv4 ? "127.0.0.1" : "::1";
    const auto start = Clock::now();
    while (StatusLine(where, port, "/healthz").empty() && Clock::now() - start < 20s)
      std::this_thread::sleep_for(50ms);
    EXPECT_EQ(StatusLine("127.0.0.1", port, "/healthz"), c.on_ipv4 ? "HTTP/1.1 200 OK" : "");
    if (ipv6) {
      EXPECT_EQ(StatusLine("::1", port, "/healthz"), c.on_ipv6 ? "HTTP/1.1 200 OK" : "");
    }
  }
  EXPECT_EQ(ran, ipv6 ? 3 : 2);
}

TEST(SlowClients, AHeadThatTakesTooLongIsCutOffWhileOthersAreServed) {
  auto svc = Start("  headertimeoutms: 600\n");
  const int port = svc->port();
  struct Case {
    const char* name;
    std::string first;  // sent at once
    std::string drip;   // then every 200 ms, 10 times
    bool cut;
  };
  const Case cases[] = {
      {"silent after connecting", "", "", true},
      {"head sent a header at a time", "GET /healthz HTTP/1.1\r\nHost: x\r\n", "X-Slow: 1\r\n",
       true},
      {"head at once, body slowly",
       "POST /test HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\nConnection: close\r\n\r\n", "0",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = Connect("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    SendAll(fd, c.first);
    const auto start = Clock::now();
    bool closed = false;
    std::string answer;
    for (int i = 0; i < 10 && !closed; ++i) {
      answer += ReadUntilClosed(fd, 200ms, &closed);
      if (!closed) SendAll(fd, c.drip);
      // Others are served meanwhile.
      if (i == 1) {
        EXPECT_EQ(Call(port, "GET", "/healthz").status, 200);
      }
    }
    if (!closed) answer += ReadUntilClosed(fd, 2s, &closed);
    const auto took = Clock::now() - start;
    ::close(fd);
    EXPECT_TRUE(closed);
    if (c.cut) {
      EXPECT_EQ(answer, "");
      EXPECT_GE(took, 500ms);
      EXPECT_LT(took, 1500ms);
    } else {
      EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK") << answer;
    }
  }
}

TEST(SlowClients, ConnectionsBeyondTheCapAreClosedWhileTheOthersWork) {
  auto svc = Start("  maxconnections: 3\n");
  const int port = svc->port();
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) held.push_back(Connect("127.0.0.1", port));
  for (int fd : held) ASSERT_GE(fd, 0);
  std::this_thread::sleep_for(300ms);  // all three accepted
  // The kernel completes the connection; the server closes it at once, unanswered.
  const int over = Connect("127.0.0.1", port);
  ASSERT_GE(over, 0);
  SendAll(over, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
  bool closed = false;
  EXPECT_EQ(ReadUntilClosed(over, 2s, &closed), "");
  EXPECT_TRUE(closed);
  ::close(over);
  // The held ones are served.
  for (int fd : held) {
    SendAll(fd, "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string answer = ReadUntilClosed(fd, 3s);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
    ::close(fd);
  }
  // Closed connections no longer count.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(StatusLine("127.0.0.1", port, "/healthz"), "HTTP/1.1 200 OK");
}

constexpr const char* kDone = R"({"code":0,"msg":"成功","data":{}})";

TEST(Shutdown, AnIdleServiceStopsAtOnceWithStatusZero) {
  auto svc = Start("");
  const auto start = Clock::now();
  svc->Signal(SIGTERM);
  EXPECT_EQ(svc->WaitExit(10s), 0) << svc->Output();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(svc->WaitForOutput("[hr-service] stopping", 0ms)) << svc->Output();
  EXPECT_TRUE(svc->WaitForOutput("[hr-service] stopped in", 0ms)) << svc->Output();
  std::printf("[ figure ] idle stop took %lld ms\n", static_cast<long long>(took.count()));
}

// A position run held up by a slow Kingdee, stopped by the given signals.
class StopDuringARun : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ClearRunLocks();
    testsupport::Truncate({"position"});
    stub_.SetList("position", R"([{"id":"p1","name":"P1","fnumber":"P1"}])");
    stub_.SetDelay("position", 1500);
    svc_ = Start("", "kingdee:\n  url: " + stub_.Url() + "\n");
    run_ = std::async(std::launch::async, [port = svc_->port()] {
      return testsupport::Post(port, "/dockjindie/dockkingdeeapi", "");
    });
    const auto start = Clock::now();
    while (stub_.Requests("position") == 0 && Clock::now() - start < 10s)
      std::this_thread::sleep_for(20ms);
    ASSERT_EQ(stub_.Requests("position"), 1);
  }
  static constexpr const char* kLock = "hrtest:lock:kingdee:position";
  testsupport::KingdeeStub stub_;
  std::unique_ptr<ServiceProcess> svc_;
  std::future<testsupport::HttpAnswer> run_;
};

TEST_F(StopDuringARun, TheRequestIsAnsweredTheRunEndsAtASafePointAndTheLockIsGone) {
  ASSERT_TRUE(testsupport::RedisKeyExists(kLock));
  svc_->Signal(SIGTERM);
  std::this_thread::sleep_for(300ms);
  // No new connection is taken while the run winds down.
  EXPECT_EQ(StatusLine("127.0.0.1", svc_->port(), "/healthz"), "");
  const auto answer = run_.get();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, kDone);
  EXPECT_EQ(answer.Header("Connection"), "close");
  EXPECT_EQ(svc_->WaitExit(10s), 0) << svc_->Output();
  EXPECT_FALSE(testsupport::RedisKeyExists(kLock));
  // The fetched list was not written: the step ended before its walk.
  EXPECT_EQ(testsupport::Scalar("SELECT COUNT(*) FROM position"), "0");
  EXPECT_TRUE(svc_->WaitForOutput("the service is stopping", 0ms)) << svc_->Output();
}

TEST_F(StopDuringARun, ASecondSignalEndsTheProcessAtOnce) {
  svc_->Signal(SIGTERM);
  std::this_thread::sleep_for(200ms);
  const auto start = Clock::now();
  svc_->Signal(SIGINT);
  EXPECT_EQ(svc_->WaitExit(10s), 1) << svc_->Output();
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_TRUE(svc_->WaitForOutput("second stop signal", 0ms)) << svc_->Output();
  EXPECT_NE(run_.wait_for(5s), std::future_status::timeout);
}

}  // namespace
