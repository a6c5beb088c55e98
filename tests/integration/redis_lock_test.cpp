// The lock shared through Redis, against the test server: one holder at a time, only the holder
// extends or deletes it, it lives on while refreshed and lapses when not.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/redis/client.hpp"
#include "platform/redis/lock.hpp"
#include "support/service_process.hpp"
#include "support/test_env.hpp"

namespace {

using namespace std::chrono_literals;
using platform::redis::Client;
using platform::redis::Lock;
using platform::redis::LockTiming;

constexpr int64_t kTestDb = 12;
const std::string kKey = "hrtest:lock:unit";

std::shared_ptr<Client> TestClient(int port = -1) {
  platform::redis::Options o;
  o.port = port < 0 ? testenv::RedisPort() : port;
  o.db = kTestDb;
  return std::make_shared<Client>(o);
}

class RedisLock : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = TestClient();
    auto flushed = client_->Command({"FLUSHDB"});
    ASSERT_TRUE(flushed.IsOk()) << flushed.Message();
  }
  // The key's value, or "(none)".
  std::string Value() {
    auto r = client_->Command({"GET", kKey});
    EXPECT_TRUE(r.IsOk()) << r.Message();
    return r.IsOk() && r->kind == platform::redis::Reply::Kind::String ? r->str : "(none)";
  }
  int64_t Pttl() {
    auto r = client_->Command({"PTTL", kKey});
    EXPECT_TRUE(r.IsOk()) << r.Message();
    return r.IsOk() ? r->integer : -100;
  }
  std::unique_ptr<Lock> Make(std::chrono::milliseconds lifetime,
                             std::chrono::milliseconds refresh) {
    return std::make_unique<Lock>(client_, kKey, LockTiming{lifetime, refresh});
  }
  std::shared_ptr<Client> client_;
};

bool Taken(Lock& lock) {
  auto r = lock.TryAcquire();
  EXPECT_TRUE(r.IsOk()) << r.Message();
  return r.IsOk() && *r;
}

TEST_F(RedisLock, SecondAcquirerIsRefusedUntilTheOwnerReleases) {
  auto a = Make(10s, 3s);
  auto b = Make(10s, 3s);
  ASSERT_TRUE(Taken(*a));
  EXPECT_FALSE(Taken(*b));
  EXPECT_FALSE(b->held());
  EXPECT_EQ(Value(), a->token());
  EXPECT_GT(Pttl(), 8000);
  EXPECT_LE(Pttl(), 10000);
  // The refused one has nothing to release and leaves the holder's key alone.
  auto not_held = b->Release();
  ASSERT_TRUE(not_held.IsOk());
  EXPECT_FALSE(*not_held);
  EXPECT_EQ(Value(), a->token());

  auto released = a->Release();
  ASSERT_TRUE(released.IsOk()) << released.Message();
  EXPECT_TRUE(*released);
  EXPECT_EQ(Value(), "(none)");
  ASSERT_TRUE(Taken(*b));
  EXPECT_NE(b->token(), a->token());  // each acquisition its own token
  EXPECT_EQ(Value(), b->token());
}

TEST_F(RedisLock, OneOfManyContendersAtOnceGetsIt) {
  constexpr int kContenders = 8;
  std::vector<std::unique_ptr<Lock>> locks;
  for (int i = 0; i < kContenders; ++i) locks.push_back(Make(10s, 3s));
  std::atomic<int> winners{0}, errors{0};
  std::vector<std::thread> threads;
  for (auto& l : locks)
    threads.emplace_back([&, lock = l.get()] {
      auto r = lock->TryAcquire();
      if (!r.IsOk()) ++errors;
      if (r.IsOk() && *r) ++winners;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(winners.load(), 1);
}

TEST_F(RedisLock, RefreshedItOutlivesItsLifetimeAndUnrefreshedItLapses) {
  struct Case {
    std::chrono::milliseconds refresh;
    bool alive_after_a_second;
  };
  for (const Case& c : {Case{100ms, true}, Case{5s, false}}) {
    auto lock = Make(300ms, c.refresh);
    ASSERT_TRUE(Taken(*lock));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Value(), c.alive_after_a_second ? lock->token() : "(none)") << c.refresh.count();
    // A lapsed lock is reported lost on release; a held one is deleted.
    auto released = lock->Release();
    ASSERT_TRUE(released.IsOk());
    EXPECT_EQ(*released, c.alive_after_a_second);
    EXPECT_EQ(Value(), "(none)");
  }
}

TEST_F(RedisLock, OnlyTheOwnerExtendsOrDeletesIt) {
  // Lapsed, then taken by another: the first holder's refreshes and release leave it alone.
  auto first = Make(400ms, 100ms);
  ASSERT_TRUE(Taken(*first));
  auto taken_over = client_->Command({"SET", kKey, "intruder", "PX", "5000"});
  ASSERT_TRUE(taken_over.IsOk());
  std::this_thread::sleep_for(500ms);  // several refresh intervals
  EXPECT_EQ(Value(), "intruder");
  EXPECT_GT(Pttl(), 3000);  // not cut down to the first holder's 400 ms
  auto released = first->Release();
  ASSERT_TRUE(released.IsOk());
  EXPECT_FALSE(*released);
  EXPECT_EQ(Value(), "intruder");
}

TEST_F(RedisLock, UnreachableRedisIsAnErrorAndNoHold) {
  Lock lock(TestClient(testsupport::FreePort()), kKey, LockTiming{10s, 3s});
  auto r = lock.TryAcquire();
  EXPECT_FALSE(r.IsOk());
  EXPECT_FALSE(lock.held());
  auto released = lock.Release();
  EXPECT_TRUE(released.IsOk() && !*released);
}

}  // namespace
