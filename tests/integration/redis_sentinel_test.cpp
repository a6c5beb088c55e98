// A Redis master with one replica and three Sentinels on loopback, and clients that know only
// the Sentinels, on both paths (a plain thread's pooled connections, a fiber's pipelined one):
// when the master dies they follow the promoted replica and write there, keys written before are
// still read; a READONLY answer of a demoted master makes them ask the Sentinels again, and a
// server the Sentinels name but that is a replica is never written to.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/fiber.hpp"
#include "platform/redis/client.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Status;
using platform::redis::Client;
using platform::redis::Result;

constexpr const char* kMaster = "hrmaster";

// Ports of one set: base (first master), base + 1 (first replica), base + 2..4 (Sentinels).
int BasePort(int set) {
  const char* from_env = std::getenv("HR_TEST_SENTINEL_PORT");
  return (from_env != nullptr ? std::atoi(from_env) : 26400) + 10 * set;
}

std::string Text(const Result& r) {
  if (!r.IsOk()) return "!" + r.Message();
  return r->kind == platform::redis::Reply::Kind::Array && !r->elements.empty() ? r->elements[0].str
                                                                                : r->str;
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds within = 15s) {
  for (auto end = std::chrono::steady_clock::now() + within; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(50ms))
    if (done()) return true;
  return false;
}

// The servers of one set, started as daemons in a folder of their own and stopped at the end.
class SentinelSet {
 public:
  SentinelSet(int set, bool replica_read_only, int down_after_ms) : base_(BasePort(set)) {
    char tmpl[] = "/tmp/hr-sentinel-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    const std::string read_only = replica_read_only ? "yes" : "no";
    Server(base_, "--replica-read-only " + read_only);
    Server(base_ + 1,
           "--replica-read-only " + read_only + " --replicaof 127.0.0.1 " + std::to_string(base_));
    for (int s = 2; s <= 4; ++s) {
      const int port = base_ + s;
      const std::string conf = dir_ + "/sentinel" + std::to_string(port) + ".conf";
      std::ofstream(conf) << "port " << port << "\nbind 127.0.0.1\ndaemonize yes\npidfile "
                          << Pid(port) << "\nlogfile " << dir_ << "/" << port << ".log\ndir "
                          << dir_ << "\n"
                          << Monitor(base_, down_after_ms);
      Run("redis-sentinel " + conf);
      pids_.push_back(Pid(port));
    }
    // Ready once the replica follows and every Sentinel has seen it.
    if (!Eventually([&] { return Text(Direct(base_ + 1).Command({"ROLE"})) == "slave"; }) ||
        !Eventually([&] {
          for (int s = 2; s <= 4; ++s) {
            auto r = Direct(base_ + s).Command({"SENTINEL", "replicas", kMaster});
            if (!r.IsOk() || r->elements.empty()) return false;
          }
          return true;
        }))
      throw std::runtime_error("the Sentinel set did not come up; see " + dir_);
  }
  ~SentinelSet() {
    for (const auto& pid_file : pids_) {
      std::ifstream in(pid_file);
      pid_t pid = 0;
      if (in >> pid && pid > 0) ::kill(pid, SIGKILL);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  int first_master() const { return base_; }
  int first_replica() const { return base_ + 1; }
  void Kill(int port) {
    std::ifstream in(Pid(port));
    pid_t pid = 0;
    if (in >> pid && pid > 0) ::kill(pid, SIGKILL);
  }
  // A client that knows only the Sentinels.
  std::unique_ptr<Client> Follower() const {
    platform::redis::Options o;
    o.host = "192.0.2.1";  // never used: the Sentinels name the server
    o.port = 1;
    for (int s = 2; s <= 4; ++s) o.sentinels.push_back("127.0.0.1:" + std::to_string(base_ + s));
    o.master_name = kMaster;
    return std::make_unique<Client>(o);
  }
  // A plain client of one server of the set.
  Client& Direct(int port) {
    auto& c = direct_[port];
    if (c == nullptr) {
      platform::redis::Options o;
      o.port = port;
      c = std::make_unique<Client>(o);
    }
    return *c;
  }
  // Makes every Sentinel name `port` as the master, as an operator would after moving it.
  void PointSentinelsAt(int port) {
    for (int s = 2; s <= 4; ++s) {
      Client& sentinel = Direct(base_ + s);
      ASSERT_TRUE(sentinel.Command({"SENTINEL", "REMOVE", kMaster}).IsOk());
      auto r = sentinel.Command(
          {"SENTINEL", "MONITOR", kMaster, "127.0.0.1", std::to_string(port), "2"});
      ASSERT_TRUE(r.IsOk()) << r.Message();
    }
  }

 private:
  std::string Pid(int port) const { return dir_ + "/" + std::to_string(port) + ".pid"; }
  static std::string Monitor(int master, int down_after_ms) {
    const std::string m = std::string(kMaster);
    return "sentinel monitor " + m + " 127.0.0.1 " + std::to_string(master) + " 2\n" +
           "sentinel down-after-milliseconds " + m + " " + std::to_string(down_after_ms) + "\n" +
           "sentinel failover-timeout " + m + " 3000\n";
  }
  void Server(int port, const std::string& extra) {
    Run("redis-server --port " + std::to_string(port) +
        " --bind 127.0.0.1 --save '' --appendonly no --daemonize yes --pidfile " + Pid(port) +
        " --logfile " + dir_ + "/" + std::to_string(port) + ".log --dir " + dir_ + " " + extra);
    pids_.push_back(Pid(port));
    if (!Eventually([&] { return Direct(port).Ping().IsOk(); }, 5s))
      throw std::runtime_error("redis-server on " + std::to_string(port) + " did not start");
  }
  static void Run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
  }

  int base_;
  std::string dir_;
  std::vector<std::string> pids_;
  std::map<int, std::unique_ptr<Client>> direct_;
};

// One loop of fibers kept for a test, so that its connection outlives a command.
class FiberLoop {
 public:
  Result Run(Client& c, std::vector<std::string> argv) {
    std::promise<Result> done;
    auto result = done.get_future();
    loop_.Spawn([&] { done.set_value(c.Command(argv)); });
    return result.get();
  }

 private:
  platform::concurrency::FiberThread loop_;
};

// A command on one of the two paths.
struct Path {
  const char* name;
  bool on_fiber;
};
const Path kPaths[] = {{"pooled", false}, {"fiber", true}};

TEST(RedisSentinel, ClientsFollowAFailoverToTheNewMasterAndKeepWhatWasWritten) {
  SentinelSet set(0, /*replica_read_only=*/false, /*down_after_ms=*/1000);
  FiberLoop loop;
  std::unique_ptr<Client> clients[2] = {set.Follower(), set.Follower()};
  const auto run = [&](int p, std::vector<std::string> argv) {
    return kPaths[p].on_fiber ? loop.Run(*clients[p], std::move(argv)) : clients[p]->Command(argv);
  };
  for (int p = 0; p < 2; ++p) {
    auto r = run(p, {"SET", std::string("before-") + kPaths[p].name, "token"});
    ASSERT_TRUE(r.IsOk()) << kPaths[p].name << ": " << r.Message();
  }
  Client& new_master = set.Direct(set.first_replica());
  EXPECT_EQ(set.Direct(set.first_master()).Command({"DBSIZE"})->integer, 2);
  // Both on the replica before the master dies.
  ASSERT_TRUE(Eventually([&] { return new_master.Command({"DBSIZE"})->integer == 2; }, 5s));

  set.Kill(set.first_master());
  for (int p = 0; p < 2; ++p) {
    const std::string key = std::string("after-") + kPaths[p].name;
    // Commands fail until the Sentinels have promoted the replica, then reach it.
    Result r = Status::Error("not tried");
    ASSERT_TRUE(Eventually([&] {
      return (r = run(p, {"SET", key, "v"})).IsOk();
    })) << kPaths[p].name
        << ": " << r.Message();
    EXPECT_EQ(Text(new_master.Command({"ROLE"})), "master");
    EXPECT_EQ(Text(new_master.Command({"GET", key})), "v") << kPaths[p].name;
    // What was written before the failover is still there.
    EXPECT_EQ(Text(run(p, {"GET", std::string("before-") + kPaths[p].name})), "token");
  }
}

// Roles swapped by hand while the Sentinels still name the old master, which is a replica now;
// they are pointed at the new one a moment later. Either a client connected before the swap is
// answered READONLY, or a fresh client finds a replica where the Sentinels point: both wait for
// the Sentinels to name a master and write there, never to the replica.
TEST(RedisSentinel, AReadOnlyAnswerOrAReplicaNamedAsMasterMakesTheClientAskAgain) {
  struct Case {
    const char* what;
    bool replica_read_only;
    bool connected_before;
  } cases[] = {
      {"READONLY on a connection made before the swap", true, true},
      {"a replica that takes writes, named by the Sentinels", false, false},
  };
  int set_number = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No failover of their own: the Sentinels name whatever they are told to.
    SentinelSet set(set_number++, c.replica_read_only, /*down_after_ms=*/60000);
    FiberLoop loop;
    std::unique_ptr<Client> clients[2] = {set.Follower(), set.Follower()};
    const auto run = [&](int p, std::vector<std::string> argv) {
      return kPaths[p].on_fiber ? loop.Run(*clients[p], std::move(argv))
                                : clients[p]->Command(argv);
    };
    if (c.connected_before) {
      for (int p = 0; p < 2; ++p) ASSERT_TRUE(run(p, {"SET", "early", "1"}).IsOk());
    }

    Client& a = set.Direct(set.first_master());
    Client& b = set.Direct(set.first_replica());
    ASSERT_TRUE(b.Command({"REPLICAOF", "NO", "ONE"}).IsOk());
    ASSERT_TRUE(a.Command({"REPLICAOF", "127.0.0.1", std::to_string(set.first_replica())}).IsOk());
    ASSERT_EQ(Text(a.Command({"ROLE"})), "slave");

    std::future<Result> writes[2];
    for (int p = 0; p < 2; ++p)
      writes[p] = std::async(std::launch::async, [&, p] {
        return run(p, {"SET", std::string("late-") + kPaths[p].name, "v"});
      });
    std::this_thread::sleep_for(300ms);
    set.PointSentinelsAt(set.first_replica());
    for (int p = 0; p < 2; ++p) {
      Result r = writes[p].get();
      ASSERT_TRUE(r.IsOk()) << kPaths[p].name << ": " << r.Message();
      EXPECT_EQ(Text(b.Command({"GET", std::string("late-") + kPaths[p].name})), "v")
          << kPaths[p].name;
    }
  }
}

}  // namespace
