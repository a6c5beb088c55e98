// The per-key lock: holders of one key follow each other, other keys pass freely, unused keys
// leave the table, and a fiber waiting for a key suspends so the holder on the same loop ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/fiber.hpp"
#include "platform/concurrency/keyed_mutex.hpp"

namespace platform::concurrency {
namespace {

using namespace std::chrono_literals;

TEST(KeyedMutex, OneHolderPerKeyAndOtherKeysPass) {
  KeyedMutex locks;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int n = 0; n < 200; ++n) {
        auto guard = locks.Lock("A001");
        int now = ++inside;
        if (now > most) most = now;
        std::this_thread::yield();
        --inside;
      }
    });
  {
    // A key held elsewhere does not hold up another key.
    auto held = locks.Lock("B002");
    std::promise<void> other;
    std::thread t([&] {
      auto g = locks.Lock("C003");
      other.set_value();
    });
    EXPECT_EQ(other.get_future().wait_for(5s), std::future_status::ready);
    t.join();
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(locks.Size(), 0u);

  // A moved guard releases once.
  {
    auto a = locks.Lock("A001");
    auto b = std::move(a);
    EXPECT_EQ(locks.Size(), 1u);
  }
  EXPECT_EQ(locks.Size(), 0u);
}

TEST(KeyedMutex, WaitingFiberLetsTheHolderOnItsLoopFinish) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  KeyedMutex locks;
  std::vector<std::string> order;
  std::promise<void> done;
  {
    FiberThread loop;
    loop.Spawn([&] {
      auto g = locks.Lock("A001");
      order.push_back("first in");
      WaitFd(fds[0], Want::kRead, -1);  // a statement in flight, say
      order.push_back("first out");
    });
    loop.Spawn([&] {
      auto g = locks.Lock("A001");
      order.push_back("second in");
      done.set_value();
    });
    loop.Spawn([&] { ASSERT_EQ(::write(fds[1], "x", 1), 1); });
    if (done.get_future().wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the waiting fiber held its loop";
      std::abort();
    }
  }
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(order, (std::vector<std::string>{"first in", "first out", "second in"}));
  EXPECT_EQ(locks.Size(), 0u);
}

}  // namespace
}  // namespace platform::concurrency
