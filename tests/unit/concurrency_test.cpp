#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/concurrency/task_pool.hpp"
#include "platform/concurrency/wait_group.hpp"

namespace platform::concurrency {
namespace {

using namespace std::chrono_literals;

// The two ways a request starts a counted task: a thread of its own, or a shared pool.
struct Starter {
  const char* name;
  const char* console_prefix;
  std::function<void(TaskPool&, WaitGroup&, std::function<void()>)> start;
};

const Starter kStarters[] = {
    {"Go", "[WaitGroup]",
     [](TaskPool&, WaitGroup& group, std::function<void()> task) { group.Go(std::move(task)); }},
    {"Submit", "[TaskPool]",
     [](TaskPool& pool, WaitGroup& group, std::function<void()> task) {
       pool.Submit(group, std::move(task));
     }},
};

// A gate tasks block on until the test opens it.
class Gate {
 public:
  void Open() { opened_.set_value(); }
  void Pass() { passed_.wait(); }

 private:
  std::promise<void> opened_;
  std::shared_future<void> passed_ = opened_.get_future().share();
};

TEST(WaitGroup, WaitsForExactlyItsOwnTasks) {
  for (const auto& s : kStarters) {
    SCOPED_TRACE(s.name);
    TaskPool pool(2);
    Gate gate;
    std::atomic<bool> slow_done{false};
    WaitGroup slow;
    s.start(pool, slow, [&] {
      gate.Pass();
      slow_done = true;
    });

    WaitGroup fast;
    std::atomic<int> fast_done{0};
    for (int i = 0; i < 4; ++i) {
      s.start(pool, fast, [&] {
        std::this_thread::sleep_for(5ms);
        ++fast_done;
      });
    }
    auto waited = std::async(std::launch::async, [&] { fast.Wait(); });
    const bool returned = waited.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(returned) << "waiting on one group waited for another group's task";
    if (returned) {
      EXPECT_EQ(fast_done, 4);
    }
    EXPECT_FALSE(slow_done);

    gate.Open();
    waited.get();
    slow.Wait();
    EXPECT_TRUE(slow_done);
  }
}

TEST(WaitGroup, ThrowingTaskIsReportedAndCountsDone) {
  for (const auto& s : kStarters) {
    SCOPED_TRACE(s.name);
    TaskPool pool(1);
    WaitGroup group;
    std::atomic<int> ran{0};
    testing::internal::CaptureStdout();
    s.start(pool, group, [] { throw std::runtime_error("no such position"); });
    s.start(pool, group, [] { throw 7; });
    s.start(pool, group, [&] { ++ran; });
    group.Wait();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ran, 1);
    const std::string prefix = s.console_prefix;
    EXPECT_NE(out.find(prefix + " task failed: no such position\n"), std::string::npos) << out;
    EXPECT_NE(out.find(prefix + " task failed: unknown exception\n"), std::string::npos) << out;
  }
}

// The group is destroyed as soon as Wait returns; it lives on the heap so that the sanitizers see
// a task thread that still touches it. Every other round waits only once the tasks have counted,
// so that Wait also lands while the last Done is still on its way out.
TEST(WaitGroup, GroupDestroyedRightAfterWait) {
  TaskPool pool(2);
  for (int i = 0; i < 1000; ++i) {
    auto group = std::make_unique<WaitGroup>();
    std::atomic<int> ran{0};
    for (const auto& s : kStarters) {
      s.start(pool, *group, [&ran] { ++ran; });
      s.start(pool, *group, [&ran] { ++ran; });
    }
    if (i % 2 == 1) {
      while (ran < 4) std::this_thread::yield();
    }
    group->Wait();
    group.reset();
    ASSERT_EQ(ran, 4);
  }
}

// What a task captured may refer to the waiter's locals, so it has to be gone before Wait returns.
TEST(WaitGroup, CapturesAreReleasedBeforeWaitReturns) {
  for (const auto& s : kStarters) {
    SCOPED_TRACE(s.name);
    TaskPool pool(1);
    WaitGroup group;
    std::atomic<bool> released{false};
    std::shared_ptr<void> capture(nullptr, [&released](void*) {
      std::this_thread::sleep_for(20ms);
      released = true;
    });
    s.start(pool, group, [capture] {});
    capture.reset();
    group.Wait();
    EXPECT_TRUE(released);
  }
}

TEST(TaskPool, SubmitBlocksWhileTheQueueIsFullAndEverythingRuns) {
  TaskPool pool(1, 2);
  WaitGroup group;
  Gate gate;
  std::promise<void> started;
  std::mutex mu;
  std::vector<int> order;
  auto record = [&](int n) {
    std::lock_guard lock(mu);
    order.push_back(n);
  };

  pool.Submit(group, [&] {
    started.set_value();
    gate.Pass();
    record(0);
  });
  started.get_future().wait();  // the worker is busy and the queue is empty
  pool.Submit(group, [&] { record(1); });
  pool.Submit(group, [&] { record(2); });
  auto third = std::async(std::launch::async, [&] { pool.Submit(group, [&] { record(3); }); });
  EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout) << "Submit did not block";

  gate.Open();
  third.get();
  group.Wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

// A task that fans out on its own pool must not stall the pool when the queue is full. On a
// regression the pool and group are leaked so that the test fails instead of hanging.
TEST(TaskPool, TaskSubmittingToAFullQueueDoesNotStall) {
  auto pool = std::make_unique<TaskPool>(1, 1);
  auto group = std::make_unique<WaitGroup>();
  auto ran = std::make_shared<std::atomic<int>>(0);
  pool->Submit(*group, [&pool, &group, ran] {
    for (int i = 0; i < 5; ++i) pool->Submit(*group, [ran] { ++*ran; });
  });
  auto finished = std::make_shared<std::promise<void>>();
  auto waited = finished->get_future();
  std::thread([g = group.get(), finished] {
    g->Wait();
    finished->set_value();
  }).detach();
  if (waited.wait_for(10s) != std::future_status::ready) {
    (void)pool.release();
    (void)group.release();
    FAIL() << "pool stalled";
  }
  EXPECT_EQ(*ran, 5);
}

}  // namespace
}  // namespace platform::concurrency
