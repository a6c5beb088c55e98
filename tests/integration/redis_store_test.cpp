// The Redis client and hash store against real servers: the shared test Redis, plus private
// ones started here for passwords and restarts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/config_app.hpp"
#include "grocerystore/redis_store.hpp"
#include "initialization/nosql/redis_init.hpp"
#include "overall/overall.hpp"
#include "platform/concurrency/fiber.hpp"
#include "platform/redis/client.hpp"
#include "support/service_process.hpp"
#include "support/test_env.hpp"

namespace {

using namespace std::chrono_literals;
using platform::redis::Client;
using platform::redis::Options;

// SetUp runs FLUSHDB on this database before each fixture test, so nothing that must last may be
// kept here. A test that writes to another database has to remove its own keys.
constexpr int64_t kTestDb = 11;

// Each call makes a separate client, so two calls with the same number share nothing but the
// server's data.
std::shared_ptr<Client> TestClient(int64_t db = kTestDb, std::string password = "") {
  Options o;
  o.port = testenv::RedisPort();
  o.db = db;
  o.password = std::move(password);
  return std::make_shared<Client>(o);
}

// Remaining lifetime in milliseconds. Redis itself answers -1 for a key without expiry and -2 for
// a missing key, so -100 marks a failed command without being mistaken for either.
int64_t Pttl(Client& c, const std::string& key) {
  auto r = c.Command({"PTTL", key});
  EXPECT_TRUE(r.IsOk()) << r.Message();
  return r.IsOk() ? r->integer : -100;
}

// A redis-server of this test's own, on a spare port, with a password.
class PrivateRedis {
 public:
  // mkdtemp fills in the X's in place, hence the writable array. The port is picked once and kept,
  // so clients built from options() still reach the server after a Stop and Start.
  explicit PrivateRedis(std::string password) : password_(std::move(password)) {
    char tmpl[] = "/tmp/hr_redis_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
    port_ = testsupport::FreePort();
  }
  // Stop reads the pid file inside the directory, so it has to run before the directory is
  // removed.
  ~PrivateRedis() {
    Stop();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // With saving and the append-only file both off, a restart comes back empty, which
  // PasswordsAndRestart relies on. The single quotes let a password containing a space pass
  // through the shell as one argument.
  bool Start() {
    std::string cmd = "redis-server --port " + std::to_string(port_) +
                      " --bind 127.0.0.1 --save '' --appendonly no --daemonize yes --dir '" + dir_ +
                      "' --pidfile '" + dir_ + "/redis.pid' --logfile '" + dir_ +
                      "/redis.log' --requirepass '" + password_ + "'";
    if (std::system(cmd.c_str()) != 0) return false;
    Client probe(options());
    // The daemonized server may not accept connections yet when the shell command returns. The
    // sleep sits in the loop's step, so a first successful ping returns at once; otherwise up to
    // 100 tries are made, 50 ms apart.
    for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(50ms))
      if (probe.Ping().IsOk()) return true;
    return false;
  }
  // Without a readable pid this returns quietly, so the destructor may call it after a test has
  // already stopped the server.
  void Stop() {
    std::ifstream in(dir_ + "/redis.pid");
    pid_t pid = 0;
    if (!(in >> pid) || pid <= 0) return;
    // The wait that follows is bounded: 100 checks with 20 ms pauses, about two seconds.
    kill(pid, SIGTERM);
    // The daemon is not our child, so wait for its port to close rather than for the pid.
    for (int i = 0; i < 100 && Listening(); ++i) std::this_thread::sleep_for(20ms);
    // Dropping the file keeps a later Stop from signalling a pid that may by then belong to
    // another process.
    std::remove((dir_ + "/redis.pid").c_str());
  }
  int port() const { return port_; }
  // Options that reach this server.
  Options options() const {
    Options o;
    o.port = port_;
    o.password = password_;
    return o;
  }

 private:
  // Tests the port with a real connection attempt on loopback; a refused connection means that the
  // server has let go of it.
  bool Listening() const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    bool up = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return up;
  }

  std::string password_;
  std::string dir_;
  int port_ = 0;
};

class RedisStore : public ::testing::Test {
 protected:
  // The configuration is global to the process, so storing it here also undoes a prefix left by an
  // earlier test, such as "other".
  void SetUp() override {
    client_ = TestClient();
    auto flushed = client_->Command({"FLUSHDB"});
    ASSERT_TRUE(flushed.IsOk()) << flushed.Message();
    config::Server cfg;
    cfg.Appsetup.PreFix = "hrtest";
    overall::CONSTANT_CONFIG.Store(cfg);
  }
  std::shared_ptr<Client> client_;
};

TEST_F(RedisStore, RunRedisDefaultsFollowTheCurrentPrefix) {
  auto store = grocerystore::RunRedis(client_);
  EXPECT_EQ(store.PreKey, "hrtest:");
  EXPECT_EQ(store.Expiration, 300s);
  EXPECT_EQ(store.RedisDb, client_);

  config::Server changed;
  changed.Appsetup.PreFix = "other";
  overall::CONSTANT_CONFIG.Store(changed);
  // The same client gives a different PreKey, so the prefix is taken from the configuration at the
  // time of the call.
  EXPECT_EQ(grocerystore::RunRedis(client_).PreKey, "other:");
}

TEST_F(RedisStore, HashWritesSetOrClearTheLifetime) {
  auto store = grocerystore::RunRedis(client_);
  store.SetRedisTime(10800);
  // Binary-safe: spaces, line ends and a NUL byte travel as they are.
  const std::map<std::string, std::string> fields = {
      {"number", "123456"}, {"userkey", "a b\r\nc"}, {"password", std::string("x\0y", 3)}};
  ASSERT_TRUE(store.HashMsetAdd("Authentication:ApiAuthent_t1", fields));

  // The store is given the key without its prefix; raw commands sent through client_ must spell it
  // out.
  const std::string key = "hrtest:Authentication:ApiAuthent_t1";
  int64_t ttl = Pttl(*client_, key);
  // 10800 s is 10,800,000 ms. The lifetime is already counting down when it is read, so the check
  // leaves 10 s of slack.
  EXPECT_GT(ttl, 10790000);
  EXPECT_LE(ttl, 10800000);

  auto [read, found] = store.HashGetAll("Authentication:ApiAuthent_t1");
  EXPECT_TRUE(found);
  EXPECT_EQ(read, fields);

  // No lifetime: PERSIST clears the one set before.
  store.SetRedisTime(0);
  ASSERT_TRUE(store.HashMsetAdd("Authentication:ApiAuthent_t1", {{"number", "7"}}));
  EXPECT_EQ(Pttl(*client_, key), -1);
  EXPECT_EQ(store.HashGetAll("Authentication:ApiAuthent_t1").first.at("number"), "7");

  // The default lifetime of a fresh store.
  ASSERT_TRUE(grocerystore::RunRedis(client_).HashMsetAdd("short", {{"a", "1"}}));
  ttl = Pttl(*client_, "hrtest:short");
  EXPECT_GT(ttl, 290000);
  EXPECT_LE(ttl, 300000);
}

TEST_F(RedisStore, MissingHashAndFailedCommandsAreNotFound) {
  auto store = grocerystore::RunRedis(client_);
  auto [empty, found] = store.HashGetAll("no-such-hash");
  // HGETALL answers a missing key with an empty array rather than an error, so the store has to
  // treat emptiness as not found.
  EXPECT_FALSE(found);
  EXPECT_TRUE(empty.empty());

  // A key of another type: HGETALL answers an error, which is a failed read.
  ASSERT_TRUE(client_->Command({"SET", "hrtest:plain", "v"}).IsOk());
  EXPECT_FALSE(store.HashGetAll("plain").second);
  EXPECT_FALSE(store.HashMsetAdd("plain", {{"a", "1"}}));
  // A write without fields is reported as a failure too.
  EXPECT_FALSE(store.HashMsetAdd("nothing", {}));

  // A default-constructed store was given no client; both operations must report failure.
  grocerystore::RedisStoreType no_client;
  EXPECT_FALSE(no_client.HashMsetAdd("x", {{"a", "1"}}));
  EXPECT_FALSE(no_client.HashGetAll("x").second);
}

TEST_F(RedisStore, SelectsTheConfiguredDatabase) {
  auto db12 = TestClient(12);
  ASSERT_TRUE(db12->Command({"SET", "hr-select-probe", "12"}).IsOk());
  EXPECT_EQ(client_->Command({"GET", "hr-select-probe"})->kind, platform::redis::Reply::Kind::Nil);
  // A new client reads the value back, which shows it lives in database 12 on the server and not
  // in the state of one connection.
  EXPECT_EQ(TestClient(12)->Command({"GET", "hr-select-probe"})->str, "12");
  // SetUp flushes only database 11, so this key would otherwise stay on the shared server.
  EXPECT_TRUE(db12->Command({"DEL", "hr-select-probe"}).IsOk());
}

// Runs body(i) on n fibers of one loop; returns once all have ended.
void OnFibers(int n, const std::function<void(int)>& body) {
  platform::concurrency::FiberThread loop;
  // The index is captured by value because the loop variable changes before a fiber may run. The
  // body can be held by reference because it outlives the loop object, whose destruction ends this
  // function.
  for (int i = 0; i < n; ++i) loop.Spawn([&body, i] { body(i); });
}

// A reply as compact text: +status, "string", integer, nil, [elements], or !error.
std::string Show(const platform::redis::Reply& r) {
  using Kind = platform::redis::Reply::Kind;
  switch (r.kind) {
    case Kind::Status:
      return "+" + r.str;
    case Kind::String:
      return '"' + r.str + '"';
    case Kind::Integer:
      return std::to_string(r.integer);
    case Kind::Array: {
      std::string out = "[";
      // The text starts as "[", of length 1, so the first element gets no space and each later one
      // does: "[", "[1", "[1 nil".
      for (const auto& e : r.elements) out += (out.size() > 1 ? " " : "") + Show(e);
      return out + "]";
    }
    default:
      return "nil";
  }
}

// An error that fails the whole command is carried by the Result and not by a Reply, so it is
// rendered here.
std::string Show(const platform::redis::Result& r) {
  return r.IsOk() ? Show(*r) : "!" + r.Message();
}

// Every kind of reply reads the same through a plain thread's pooled connection and through a
// fiber's pipelined one; an error inside an array reads as nil, one at the top fails the command.
TEST_F(RedisStore, RepliesOfEveryKindOnBothPaths) {
  // The explicit length 5 keeps the NUL and the byte after it, which a plain literal would cut
  // off.
  ASSERT_TRUE(client_->Command({"RPUSH", "list", "a", std::string("b\r\n\0c", 5)}).IsOk());
  // The table runs twice against the same database, so its order matters: setting counter to 0
  // just before INCR makes the answer 1 in both passes.
  const struct {
    std::vector<std::string> argv;
    std::string shown;
  } cases[] = {
      {{"PING"}, "+PONG"},
      {{"SET", "text", "v w"}, "+OK"},
      {{"GET", "text"}, "\"v w\""},
      {{"GET", "missing"}, "nil"},
      {{"SET", "counter", "0"}, "+OK"},
      {{"INCR", "counter"}, "1"},
      {{"LRANGE", "list", "0", "-1"}, "[\"a\" \"" + std::string("b\r\n\0c", 5) + "\"]"},
      {{"LRANGE", "missing", "0", "-1"}, "[]"},
      {{"EVAL", "return {1, {'x', redis.status_reply('s')}, redis.error_reply('inner'), false}",
        "0"},
       "[1 [\"x\" +s] nil nil]"},
      {{"EVAL", "return redis.error_reply('ERR top')", "0"}, "!ERR top"},
      {{}, "!redis: empty command"},
  };
  std::vector<std::string> pooled, fibers(std::size(cases));
  for (const auto& c : cases) pooled.push_back(Show(client_->Command(c.argv)));
  // A single fiber keeps the commands in table order. It writes by index, which is why that vector
  // is sized in advance.
  OnFibers(1, [&](int) {
    for (size_t i = 0; i < std::size(cases); ++i) fibers[i] = Show(client_->Command(cases[i].argv));
  });
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(pooled[i], cases[i].shown) << i;
    EXPECT_EQ(fibers[i], cases[i].shown) << i;
  }
}

TEST_F(RedisStore, ManyThreadsShareASmallPool) {
  Options o = client_->options();
  // Eight threads compete for two connections.
  o.pool_size = 2;
  auto small = std::make_shared<Client>(o);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        // Values are unique to a thread and round, such as 3007 for thread 3 in round 7, so a
        // reply delivered to the wrong thread or left over from an earlier round shows as a
        // mismatch.
        std::string v = std::to_string(t * 1000 + i);
        auto store = grocerystore::RunRedis(small);
        if (!store.HashMsetAdd("t" + std::to_string(t), {{"v", v}})) ++failures;
        auto [got, found] = store.HashGetAll("t" + std::to_string(t));
        if (!found || got["v"] != v) ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(RedisClient, UnreachableServerFailsAsErrors) {
  Options o;
  // Nothing listens on this port, so the connection attempt is refused.
  o.port = testsupport::FreePort();
  auto client = std::make_shared<Client>(o);
  auto pong = client->Ping();
  EXPECT_FALSE(pong.IsOk());
  EXPECT_NE(pong.Message().find("refused"), std::string::npos) << pong.Message();
  auto store = grocerystore::RunRedis(client);
  EXPECT_FALSE(store.HashMsetAdd("k", {{"a", "1"}}));
  EXPECT_FALSE(store.HashGetAll("k").second);
}

TEST(RedisClient, PasswordsAndRestart) {
  PrivateRedis server("s3cret pass");
  ASSERT_TRUE(server.Start());
  Options o = server.options();

  struct Case {
    std::string password;
    bool ok;
  };
  for (const Case& c : {Case{"s3cret pass", true}, Case{"wrong", false}, Case{"", false}}) {
    o.password = c.password;
    Client client(o);
    for (int i = 0; i < 2; ++i) {  // the failure repeats; nothing is left half-connected
      auto r = client.Command({"SET", "k", "v"});
      EXPECT_EQ(r.IsOk(), c.ok) << "password '" << c.password << "': " << r.Message();
    }
  }

  // The pooled connections die with the server; the first command after its return heals.
  o.password = "s3cret pass";
  // With a password and a nonzero database, a new connection needs both set up again before it can
  // serve commands.
  o.db = 3;
  auto client = std::make_shared<Client>(o);
  ASSERT_TRUE(client->Command({"SET", "k", "before"}).IsOk());
  server.Stop();
  EXPECT_FALSE(client->Ping().IsOk());
  ASSERT_TRUE(server.Start());
  auto after = client->Command({"GET", "k"});
  ASSERT_TRUE(after.IsOk()) << after.Message();
  EXPECT_EQ(after->kind, platform::redis::Reply::Kind::Nil);  // fresh server, db 3 empty
  ASSERT_TRUE(client->Command({"SET", "k", "after"}).IsOk());
  EXPECT_EQ(client->Command({"GET", "k"})->str, "after");

  // A restart while connections sit idle in the pool, not after a failed command.
  server.Stop();
  ASSERT_TRUE(server.Start());
  // No command has failed since the restart, so the client still holds connections to the old
  // process and must replace them within this call.
  EXPECT_TRUE(client->Ping().IsOk());
}

// INFO returns lines of name:value, and stoll stops at the line end:
// "total_connections_received:12" gives 12. The figure accumulates from server start, so callers
// compare two readings; -1 means it could not be read.
int64_t ConnectionsReceived(Client& c) {
  auto info = c.Command({"INFO", "stats"});
  const std::string key = "total_connections_received:";
  auto at = info.IsOk() ? info->str.find(key) : std::string::npos;
  return at == std::string::npos ? -1 : std::stoll(info->str.substr(at + key.size()));
}

// Fibers of one loop share one connection and pipeline on it: each gets its own reply, error
// replies included, in any mix.
TEST(RedisClient, FibersOfOneLoopShareOnePipelinedConnection) {
  PrivateRedis server("p");
  ASSERT_TRUE(server.Start());
  Client admin(server.options());
  ASSERT_TRUE(admin.Command({"SET", "text", "not a list"}).IsOk());
  // Taken after admin has already connected, so its own connection is not part of the difference
  // checked at the end.
  const int64_t before = ConnectionsReceived(admin);

  Client client(server.options());
  std::atomic<int> wrong{0};
  OnFibers(64, [&](int i) {
    const std::string key = "k" + std::to_string(i);
    for (int j = 0; j < 20; ++j) {
      // Fiber 5 in round 2 writes "5:2" to k5, so a reply handed to another fiber cannot match.
      const std::string value = std::to_string(i) + ":" + std::to_string(j);
      if (!client.Command({"SET", key, value}).IsOk()) ++wrong;
      auto got = client.Command({"GET", key});
      if (!got.IsOk() || got->str != value) ++wrong;
      // Sixteen of the 64 fibers also push to a string key. Each WRONGTYPE error must use up
      // exactly one place in the pipeline, or later replies would shift to the wrong caller.
      if (i % 4 == 0) {
        auto refused = client.Command({"LPUSH", "text", value});
        if (refused.IsOk() || refused.Message().find("WRONGTYPE") == std::string::npos) ++wrong;
      }
    }
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(ConnectionsReceived(admin) - before, 1);
}

// A loop's connection meets a paused server (its commands time out, and it serves again after),
// a stopped one (errors, no hang) and a restart while idle (the first command after it passes).
TEST(RedisClient, FiberConnectionOutlivesPausesAndRestarts) {
  PrivateRedis server("p");
  ASSERT_TRUE(server.Start());
  Client admin(server.options());
  Options o = server.options();
  // Shorter than the 800 ms pause below, so commands sent during the pause run out of time.
  o.command_timeout = 200ms;
  Client client(o);
  std::atomic<int> ok{0};
  std::atomic<int> timed_out{0};
  // Resets both counters before each round. The key k is never set; a nil reply still counts as
  // success.
  const auto get_all = [&](int n) {
    ok = 0;
    timed_out = 0;
    OnFibers(n, [&](int) {
      auto r = client.Command({"GET", "k"});
      if (r.IsOk()) ++ok;
      // A timeout is recognised by its message, the system text for EAGAIN.
      if (!r.IsOk() && r.Message() == std::strerror(EAGAIN)) ++timed_out;
    });
  };

  get_all(8);
  EXPECT_EQ(ok.load(), 8);

  ASSERT_TRUE(admin.Command({"CLIENT", "PAUSE", "800", "ALL"}).IsOk());
  const auto start = std::chrono::steady_clock::now();
  get_all(8);
  EXPECT_EQ(timed_out.load(), 8);
  // Eight timeouts one after another would take 1600 ms, so staying below 700 ms shows that the
  // fibers wait together, and that they give up before the pause ends.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 700ms);
  // The pause began before the previous round, so sleeping its full length is enough to outlast
  // it.
  std::this_thread::sleep_for(800ms);
  get_all(8);
  EXPECT_EQ(ok.load(), 8);

  server.Stop();
  get_all(4);
  EXPECT_EQ(ok.load(), 0);
  ASSERT_TRUE(server.Start());
  get_all(4);
  EXPECT_EQ(ok.load(), 4);
  server.Stop();
  ASSERT_TRUE(server.Start());
  get_all(1);
  EXPECT_EQ(ok.load(), 1);
}

TEST(RedisStartup, OpenRedisReportsEachOutcome) {
  const int port = testenv::RedisPort();
  const int dead = testsupport::FreePort();
  testing::internal::CaptureStdout();
  auto ok = initialization::nosql::OpenRedis({"127.0.0.1", port, 4, "", {}, ""});
  auto bad = initialization::nosql::OpenRedis({"127.0.0.1", dead, 5, "", {}, ""});
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(ok, nullptr);
  // A failed connection still yields a client, not null.
  ASSERT_NE(bad, nullptr);
  const std::string want_ok =
      "开启127.0.0.1:" + std::to_string(port) + " Redis库 4\n4 Redis链接成功！=====>PONG\n";
  const std::string want_bad_head =
      "开启127.0.0.1:" + std::to_string(dead) + " Redis库 5\n5 Redis链接失败！原因：";
  // rfind at position 0 is a prefix test. The output is compared only up to the failure reason,
  // whose wording is not fixed here.
  EXPECT_EQ(out.rfind(want_ok + want_bad_head, 0), 0u) << out;
  EXPECT_EQ(ok->options().db, 4);
}

TEST(RedisStartup, LoadRedisOpensSixClientsInOrder) {
  char tmpl[] = "/tmp/hr_loadredis_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::system(("mkdir -p '" + dir + "/config/configNosql'").c_str());
  std::string yaml;
  const char* keys[] = {"master", "master1", "master2", "master3", "master4", "master5"};
  for (int i = 0; i < 6; ++i)
    yaml += std::string(keys[i]) + ":\n  url_path: 127.0.0.1\n  port: \"" +
            std::to_string(testenv::RedisPort()) + "\"\n  name: " + std::to_string(i) +
            "\n  password: \"\"\n";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // LoadRedis reads it.
  std::ofstream(dir + "/config/configNosql/redis.yaml") << yaml;

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The configuration path is relative to the working directory, which belongs to the whole
  // process; it is restored before the results are checked.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  testing::internal::CaptureStdout();
  initialization::nosql::LoadRedis();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(chdir(cwd), 0);

  const std::shared_ptr<Client>* globals[] = {&overall::CONSTANT_REDIS0, &overall::CONSTANT_REDIS1,
                                              &overall::CONSTANT_REDIS2, &overall::CONSTANT_REDIS3,
                                              &overall::CONSTANT_REDIS4, &overall::CONSTANT_REDIS5};
  size_t at = out.find("你正在使用调用方传递的值。配置路径为：./config/configNosql/redis.yaml\n");
  EXPECT_EQ(at, 0u) << out;
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(*globals[i], nullptr);
    EXPECT_EQ((*globals[i])->options().db, i);
    std::string line = std::to_string(i) + " Redis链接成功！=====>PONG\n";
    // Each search starts where the previous line was found, so the six success lines must appear
    // in order from 0 to 5.
    size_t next = out.find(line, at);
    EXPECT_NE(next, std::string::npos) << out;
    at = next;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
