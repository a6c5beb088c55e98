// Counts the tasks one request started so that it can wait for exactly those; every group is its
// own counter. Go and Wait belong to fibers: Go starts a fiber on the caller's loop, so a
// request's fan-out shares its loop and never holds a thread, and Wait suspends the caller.
// Called on a plain thread, both throw std::logic_error: nothing there could run the task
// without a thread of its own. Add and Done may be called from any thread or fiber.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

#include "platform/concurrency/fiber.hpp"

namespace platform::concurrency {

class WaitGroup {
 public:
  WaitGroup() = default;
  // Waits for the fibers of Go, which count themselves done on the group.
  ~WaitGroup();
  WaitGroup(const WaitGroup&) = delete;
  WaitGroup& operator=(const WaitGroup&) = delete;

  void Add(std::size_t n = 1);
  // Throws std::logic_error when nothing is outstanding: a Done without its Add is a bug.
  void Done();
  // Suspends the calling fiber until every Add has its Done.
  void Wait();
  // Runs task on a fiber beside the caller's, counted on this group. An exception the task
  // throws is reported on stdout and still counts the task as done. The task (and what it
  // captured) is destroyed before it is counted done.
  void Go(std::function<void()> task);

 private:
  std::mutex mu_;
  WaitList zero_;
  std::size_t count_ = 0;
  std::size_t fibers_ = 0;  // fibers of Go not yet ended
};

// A wait group that runs at most `limit` of its tasks at once, as fibers beside the calling
// fiber: Go suspends the caller while that many run, so a producer cannot run ahead of its
// writers. For batch work of one fiber (a synchronisation step). On a plain thread (a step
// called directly, as the tests do) Go runs the task in place, reported as on a fiber: there is
// no loop to run it beside the caller, and the model starts no thread for it.
class BoundedWaitGroup {
 public:
  explicit BoundedWaitGroup(std::size_t limit) : limit_(limit == 0 ? 1 : limit) {}
  BoundedWaitGroup(const BoundedWaitGroup&) = delete;
  BoundedWaitGroup& operator=(const BoundedWaitGroup&) = delete;

  void Go(std::function<void()> task);
  // Waits for the tasks of Go; on a plain thread they have all ended already.
  void Wait();

 private:
  std::size_t limit_;
  std::mutex mu_;
  WaitList free_;
  std::size_t running_ = 0;
  WaitGroup group_;  // last: destroyed first, after every task has ended
};

}  // namespace platform::concurrency
