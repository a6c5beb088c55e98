// Fibers on one loop thread: every wait suspends only its own fiber, so another fiber on the same
// thread can still run — here it is always that other fiber that ends the wait, so a wait that
// blocked the thread would never end (each test gives up after a few seconds instead of hanging).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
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

constexpr auto kPatience = 10s;

class Pipe {
 public:
  Pipe() {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void Put() const { ASSERT_EQ(::write(fds_[1], "x", 1), 1); }

 private:
  int fds_[2];
};

// Runs waiter and then releaser as two fibers of one loop thread; the releaser starts only after
// the waiter has suspended.
void WaiterEndsThanksToItsNeighbour(const std::function<void()>& waiter,
                                    const std::function<void()>& releaser) {
  std::promise<void> waited;
  {
    FiberThread loop;
    loop.Spawn([&] {
      waiter();
      waited.set_value();
    });
    loop.Spawn(releaser);
    if (waited.get_future().wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "the waiting fiber held its thread";
      std::abort();  // the loop cannot be joined: its thread is stuck
    }
  }
}

// Each kind of wait a fiber can meet, ended by a fiber on the same thread.
TEST(Fiber, EveryWaitLetsTheOtherFibersOfItsThreadRun) {
  struct Case {
    const char* name;
    std::function<void(std::function<void()>&, std::function<void()>&)> make;
  };
  Pipe pipe;
  std::mutex mu;
  bool flag = false;
  bool yielded_to = false;
  WaitList list;
  WaitGroup group;
  Pipe bounded_gate;
  const Case cases[] = {
      {"socket readable",
       [&](auto& waiter, auto& releaser) {
         waiter = [&] { EXPECT_TRUE(WaitFd(pipe.read_end(), Want::kRead, -1)); };
         releaser = [&] { pipe.Put(); };
       }},
      {"wait list",
       [&](auto& waiter, auto& releaser) {
         waiter = [&] {
           std::unique_lock lock(mu);
           list.Wait(lock, [&] { return flag; });
         };
         releaser = [&] {
           std::lock_guard lock(mu);
           flag = true;
           list.NotifyOne();
         };
       }},
      {"yield",
       [&](auto& waiter, auto& releaser) {
         waiter = [&] {
           while (!yielded_to) Yield();
         };
         releaser = [&] { yielded_to = true; };
       }},
      {"wait group",
       [&](auto& waiter, auto& releaser) {
         group.Add();
         waiter = [&] { group.Wait(); };
         releaser = [&] { group.Done(); };
       }},
      {"bounded group at its limit",
       [&](auto& waiter, auto& releaser) {
         // A group of one whose task waits at the gate: the second Go waits for it to end.
         waiter = [&] {
           BoundedWaitGroup bounded(1);
           bounded.Go([&] { EXPECT_TRUE(WaitFd(bounded_gate.read_end(), Want::kRead, -1)); });
           bounded.Go([] {});
           bounded.Wait();
         };
         releaser = [&] { bounded_gate.Put(); };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::function<void()> waiter, releaser;
    c.make(waiter, releaser);
    WaiterEndsThanksToItsNeighbour(waiter, releaser);
  }
}

TEST(Fiber, SocketWaitTimesOutWithoutHoldingItsThread) {
  Pipe pipe;
  std::atomic<bool> neighbour_ran{false};
  std::atomic<bool> ready{true};
  std::chrono::steady_clock::duration took{};
  {
    FiberThread loop;
    loop.Spawn([&] {
      const auto start = std::chrono::steady_clock::now();
      ready = WaitFd(pipe.read_end(), Want::kRead, 150);
      took = std::chrono::steady_clock::now() - start;
    });
    loop.Spawn([&] { neighbour_ran = true; });
  }
  EXPECT_FALSE(ready);
  EXPECT_GE(took, 140ms);
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(neighbour_ran);
  // A socket that is ready answers at once, on a fiber and on a plain thread alike.
  pipe.Put();
  EXPECT_TRUE(WaitFd(pipe.read_end(), Want::kRead, 0));
  EXPECT_TRUE(WaitFd(pipe.write_end(), Want::kWrite, 0));
  bool on_fiber = false;
  {
    FiberThread loop;
    loop.Spawn([&] {
      on_fiber = OnFiber() && WaitFd(pipe.read_end(), Want::kRead, 1000) &&
                 WaitFd(pipe.write_end(), Want::kWrite, 1000);
    });
  }
  EXPECT_TRUE(on_fiber);
  EXPECT_FALSE(OnFiber());
}

TEST(Fiber, OffloadRunsElsewhereAndResumesOnTheLoopThread) {
  std::thread::id loop_before, loop_after, worker;
  std::string error;
  {
    FiberThread loop;
    loop.Spawn([&] {
      loop_before = std::this_thread::get_id();
      Offload([&] { worker = std::this_thread::get_id(); });
      try {
        Offload([] { throw std::runtime_error("fetch failed"); });
      } catch (const std::runtime_error& e) {
        error = e.what();
      }
      loop_after = std::this_thread::get_id();
    });
  }
  EXPECT_EQ(loop_before, loop_after);
  EXPECT_NE(worker, loop_before);
  EXPECT_EQ(error, "fetch failed");
  // Off a fiber the work runs in place.
  std::thread::id here;
  Offload([&] { here = std::this_thread::get_id(); });
  EXPECT_EQ(here, std::this_thread::get_id());
}

// Many fibers waking each other through one wait list, woken from other threads as well: every
// one ends, on its own thread, and none is resumed twice (the count would go wrong or crash).
TEST(Fiber, ManyFibersWokenFromOtherThreadsAllEnd) {
  constexpr int kFibers = 200;
  std::mutex mu;
  WaitList list;
  int tickets = 0;
  std::atomic<int> ended{0};
  std::atomic<int> moved{0};
  {
    FiberThread loop;
    for (int i = 0; i < kFibers; ++i)
      loop.Spawn([&] {
        const auto home = std::this_thread::get_id();
        std::unique_lock lock(mu);
        list.Wait(lock, [&] { return tickets > 0; });
        --tickets;
        if (std::this_thread::get_id() != home) ++moved;
        ++ended;
      });
    std::thread feeder([&] {
      for (int i = 0; i < kFibers; ++i) {
        std::lock_guard lock(mu);
        ++tickets;
        list.NotifyOne();
      }
    });
    feeder.join();
  }
  EXPECT_EQ(ended, kFibers);
  EXPECT_EQ(moved, 0);
}

std::size_t ThreadsOfThisProcess() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// A request's fan-out: Go on a fiber starts fibers on the same loop thread, and their waits and
// the request's Wait interleave there. Two tasks that answer each other over pipes can only both
// end if each one's wait lets the other run.
TEST(Fiber, WaitGroupGoOnAFiberStartsFibersOnItsLoop) {
  Pipe ping, pong;
  std::thread::id home;
  std::vector<std::thread::id> task_threads;
  std::size_t threads_before = 0, threads_during = 0;
  std::string order;
  bool on_fiber = false;
  testing::internal::CaptureStdout();
  {
    FiberThread loop;
    loop.Spawn([&] {
      home = std::this_thread::get_id();
      threads_before = ThreadsOfThisProcess();
      WaitGroup group;
      group.Go([&] {
        task_threads.push_back(std::this_thread::get_id());
        order += WaitFd(ping.read_end(), Want::kRead, 5000) ? "a" : "A";
        pong.Put();
      });
      group.Go([&] {
        task_threads.push_back(std::this_thread::get_id());
        on_fiber = OnFiber();
        threads_during = ThreadsOfThisProcess();
        order += "b";
        ping.Put();
        order += WaitFd(pong.read_end(), Want::kRead, 5000) ? "c" : "C";
      });
      group.Go([&] {
        task_threads.push_back(std::this_thread::get_id());
        throw std::runtime_error("no such position");
      });
      group.Wait();
      order += "w";
    });
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(order, "bacw");
  EXPECT_TRUE(on_fiber);
  EXPECT_EQ(threads_during, threads_before);
  ASSERT_EQ(task_threads.size(), 3u);
  for (const auto& id : task_threads) EXPECT_EQ(id, home);
  EXPECT_NE(out.find("[WaitGroup] task failed: no such position\n"), std::string::npos) << out;
}

// A group that goes out of scope without Wait still waits for its fibers, which count themselves
// done on it (the sanitizers see a fiber that touches a freed group).
TEST(Fiber, WaitGroupOutlivesItsFibersWithoutWait) {
  std::atomic<int> ended{0};
  {
    FiberThread loop;
    loop.Spawn([&] {
      {
        WaitGroup group;
        for (int i = 0; i < 3; ++i)
          group.Go([&] {
            SleepFor(std::chrono::milliseconds(10));
            ++ended;
          });
      }
      EXPECT_EQ(ended, 3);
    });
  }
  EXPECT_EQ(ended, 3);
}

// A sleeping fiber lets its neighbour run; a plain thread just sleeps.
TEST(Fiber, SleepLetsTheOtherFibersOfItsThreadRun) {
  bool neighbour_ran_meanwhile = false;
  bool neighbour_ran = false;
  std::chrono::steady_clock::duration took{};
  {
    FiberThread loop;
    loop.Spawn([&] {
      const auto start = std::chrono::steady_clock::now();
      SleepFor(100ms);
      took = std::chrono::steady_clock::now() - start;
      neighbour_ran_meanwhile = neighbour_ran;
    });
    loop.Spawn([&] { neighbour_ran = true; });
  }
  EXPECT_TRUE(neighbour_ran_meanwhile);
  EXPECT_GE(took, 90ms);
  const auto start = std::chrono::steady_clock::now();
  SleepFor(20ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

// The on-demand run's way off a request's loop: the work runs as a fiber on the background loop,
// not on a thread started for it, and its exception reaches the waiting fiber.
TEST(Fiber, RunInBackgroundRunsOnTheBackgroundLoopAndPassesOnItsException) {
  std::thread::id loop_before, loop_after, worker, background;
  std::string error;
  bool worker_on_fiber = false;
  {
    FiberThread loop;
    loop.Spawn([&] {
      loop_before = std::this_thread::get_id();
      RunInBackground([&] {
        worker = std::this_thread::get_id();
        worker_on_fiber = OnFiber();
      });
      RunInBackground([&] { background = std::this_thread::get_id(); });
      try {
        RunInBackground([] { throw std::runtime_error("lock lost"); });
      } catch (const std::runtime_error& e) {
        error = e.what();
      }
      loop_after = std::this_thread::get_id();
    });
  }
  EXPECT_EQ(loop_before, loop_after);
  EXPECT_NE(worker, loop_before);
  EXPECT_TRUE(worker_on_fiber);
  EXPECT_EQ(worker, background);  // one loop, no thread per call
  EXPECT_EQ(error, "lock lost");
}

// Calls that hold their thread, made on a loop thread: debug and sanitizer builds stop the
// process naming the call; other builds let them pass. The waits that yield (every other test
// here runs them on loop threads) never trip it.
TEST(Fiber, BlockingOnALoopThreadIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*block)();
    const char* message;
  };
  const Case cases[] = {
      // The task pool's join was the other case; the pool is gone, with the threads it joined.
      {"fiber thread joined", [] { FiberThread inner; }, "joining a fiber thread"},
  };
  bool on_loop = false;
  {
    FiberThread loop;
    loop.Spawn([&] { on_loop = OnLoopThread(); });
  }
  EXPECT_TRUE(on_loop);
  EXPECT_FALSE(OnLoopThread());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto on_a_loop = [&c] {
      FiberThread loop;
      loop.Spawn(c.block);
    };
    // Off a loop the same calls are fine.
    c.block();
    if constexpr (kBlockingChecked) {
      EXPECT_DEATH(on_a_loop(), std::string(c.message) + " would block an I/O loop thread");
    } else {
      on_a_loop();
    }
  }
}

}  // namespace
}  // namespace platform::concurrency
