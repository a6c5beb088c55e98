// The wait groups: a request's fan-out runs as fibers beside it, and a group waits for exactly its
// own tasks. Each case runs on a fiber of a loop of its own, as a request or a job step does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/fiber.hpp"
#include "platform/concurrency/wait_group.hpp"

namespace platform::concurrency {
namespace {

using namespace std::chrono_literals;

// Runs body as a fiber on a loop of its own and returns once it has ended.
void OnAFiber(const std::function<void()>& body) {
  FiberThread loop;
  loop.Spawn(body);
}

// A gate that fibers wait at, suspended, until it is opened from any thread.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    waiters_.NotifyAll();
  }
  void Pass() {
    std::unique_lock lock(mu_);
    waiters_.Wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  WaitList waiters_;
  bool open_ = false;
};

// Waits until ready() holds or a few seconds pass.
bool Eventually(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The slow group's task is held at the gate until the fast group's Wait has returned: a Wait
// that waited for it too would return only once the test gives up and opens the gate.
TEST(WaitGroup, WaitsForExactlyItsOwnTasks) {
  Gate gate;
  std::atomic<bool> slow_done{false};
  std::atomic<bool> fast_waited{false};
  int fast_done_at_wait = -1;
  bool slow_done_at_wait = true;
  {
    FiberThread loop;
    loop.Spawn([&] {
      WaitGroup slow;
      slow.Go([&] {
        gate.Pass();
        slow_done = true;
      });
      WaitGroup fast;
      int fast_done = 0;
      for (int i = 0; i < 4; ++i) {
        fast.Go([&] {
          SleepFor(5ms);
          ++fast_done;
        });
      }
      fast.Wait();
      fast_done_at_wait = fast_done;
      slow_done_at_wait = slow_done;
      fast_waited = true;
      slow.Wait();
      EXPECT_TRUE(slow_done);
    });
    EXPECT_TRUE(Eventually([&] { return fast_waited.load(); }))
        << "waiting on one group waited for another group's task";
    gate.Open();
  }
  EXPECT_EQ(fast_done_at_wait, 4);
  EXPECT_FALSE(slow_done_at_wait);
  EXPECT_TRUE(slow_done);
}

TEST(WaitGroup, ThrowingTaskIsReportedAndCountsDone) {
  int ran = 0;
  testing::internal::CaptureStdout();
  OnAFiber([&] {
    WaitGroup group;
    group.Go([] { throw std::runtime_error("no such position"); });
    group.Go([] { throw 7; });
    group.Go([&] { ++ran; });
    group.Wait();
  });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ran, 1);
  EXPECT_NE(out.find("[WaitGroup] task failed: no such position\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[WaitGroup] task failed: unknown exception\n"), std::string::npos) << out;
}

// The group is destroyed as soon as Wait returns; it lives on the heap so that the sanitizers see
// a task fiber that still touches it. Every other round waits only once the tasks have counted,
// so that Wait also lands while the last Done is still on its way out.
TEST(WaitGroup, GroupDestroyedRightAfterWait) {
  OnAFiber([] {
    for (int i = 0; i < 1000; ++i) {
      auto group = std::make_unique<WaitGroup>();
      int ran = 0;
      for (int t = 0; t < 4; ++t) group->Go([&ran] { ++ran; });
      if (i % 2 == 1) {
        while (ran < 4) Yield();
      }
      group->Wait();
      group.reset();
      ASSERT_EQ(ran, 4);
    }
  });
}

// What a task captured may refer to the waiter's locals, so it has to be gone before Wait
// returns; its release suspends, so a Wait that did not wait for it would return meanwhile.
TEST(WaitGroup, CapturesAreReleasedBeforeWaitReturns) {
  bool released_at_wait = false;
  OnAFiber([&] {
    WaitGroup group;
    bool released = false;
    std::shared_ptr<void> capture(nullptr, [&released](void*) {
      SleepFor(20ms);
      released = true;
    });
    group.Go([capture] {});
    capture.reset();
    group.Wait();
    released_at_wait = released;
  });
  EXPECT_TRUE(released_at_wait);
}

// Off a fiber there is nothing to run a task beside the caller, and the model starts no thread
// for it: Go and Wait refuse, and a refused Go never runs its task.
TEST(WaitGroup, GoAndWaitOnAPlainThreadAreRefused) {
  struct Case {
    const char* name;
    std::function<void(WaitGroup&, bool&)> call;
  };
  const Case cases[] = {
      {"Go", [](WaitGroup& g, bool& ran) { g.Go([&ran] { ran = true; }); }},
      {"Wait", [](WaitGroup& g, bool&) { g.Wait(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WaitGroup group;
    bool ran = false;
    try {
      c.call(group, ran);
      ADD_FAILURE() << "not refused";
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("WaitGroup::") + c.name +
                    " called outside a fiber: a wait group's tasks run as fibers beside the "
                    "caller's");
    }
    EXPECT_FALSE(ran);
  }
}

// A bounded group runs at most its limit of tasks at once: Go suspends the producer while that
// many run, and every task still runs. (The removed task pool's full-queue case asserted this of
// its Submit; it lives on here.)
TEST(WaitGroup, BoundedGoSuspendsWhileItsLimitRunsAndEverythingRuns) {
  constexpr int kTasks = 5;
  Gate gate;
  std::atomic<int> started{0};
  std::atomic<int> gos_returned{0};
  int ran = 0;
  int inside = 0;
  int most = 0;
  {
    FiberThread loop;
    loop.Spawn([&] {
      BoundedWaitGroup group(2);
      for (int i = 0; i < kTasks; ++i) {
        group.Go([&] {
          ++started;
          most = std::max(most, ++inside);
          gate.Pass();
          --inside;
          ++ran;
        });
        ++gos_returned;
      }
      group.Wait();
      EXPECT_EQ(ran, kTasks);
    });
    ASSERT_TRUE(Eventually([&] { return started == 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gos_returned, 2) << "Go did not wait while its limit of tasks ran";
    EXPECT_EQ(started, 2);
    gate.Open();
  }
  EXPECT_EQ(ran, kTasks);
  EXPECT_EQ(most, 2);
}

// A step called directly on a plain thread (as the integration tests do) has no loop to run its
// bounded fan-out beside it: each task runs in place, before Go returns, reported as on a fiber.
TEST(WaitGroup, BoundedOnAPlainThreadRunsEachTaskInPlace) {
  const auto here = std::this_thread::get_id();
  std::vector<std::thread::id> ran_on;
  testing::internal::CaptureStdout();
  {
    BoundedWaitGroup group(2);
    group.Go([&] { ran_on.push_back(std::this_thread::get_id()); });
    EXPECT_EQ(ran_on.size(), 1u) << "the task did not run before Go returned";
    group.Go([] { throw std::runtime_error("no such position"); });
    group.Go([&] { ran_on.push_back(std::this_thread::get_id()); });
    group.Wait();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ran_on, (std::vector<std::thread::id>{here, here}));
  EXPECT_NE(out.find("[WaitGroup] task failed: no such position\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace platform::concurrency
