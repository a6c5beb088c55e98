// Counts the tasks one request started so that it can wait for exactly those; every group is its
// own counter. Add, Done, Go and Wait may be called from any thread or fiber (a fiber waiting
// suspends instead of blocking its loop). Go called on a fiber starts a fiber on the same loop,
// so a request's fan-out shares its loop and never blocks a thread; called on a plain thread
// (a nightly job) it starts a thread. Wait returns only after every thread that Go started has
// ended, so a group may be a local destroyed right after Wait.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/concurrency/fiber.hpp"

namespace platform::concurrency {

class WaitGroup {
 public:
  WaitGroup() = default;
  // Waits for the fibers of Go and joins its threads that no Wait has collected.
  ~WaitGroup();
  WaitGroup(const WaitGroup&) = delete;
  WaitGroup& operator=(const WaitGroup&) = delete;

  void Add(std::size_t n = 1);
  // Throws std::logic_error when nothing is outstanding: a Done without its Add is a bug.
  void Done();
  // Blocks until every Add has its Done, then joins the threads Go started.
  void Wait();
  // Runs task on a fiber beside the caller's (on a fiber) or on a thread of its own (on a plain
  // thread), counted on this group. An exception the task throws is
  // reported on stdout and still counts the task as done. The task (and what it captured) is
  // destroyed before it is counted done.
  void Go(std::function<void()> task);

 private:
  void GoFiber(std::function<void()> task);

  std::mutex mu_;
  WaitList zero_;
  std::size_t count_ = 0;
  std::size_t fibers_ = 0;  // fibers of Go not yet ended
  std::vector<std::thread> threads_;
};

// A wait group that runs at most `limit` of its tasks at once, as fibers beside the calling
// fiber: Go suspends the caller while that many run, so a producer cannot run ahead of its
// writers. For batch work of one fiber (a synchronisation step); Go and Wait must be called on
// a fiber.
class BoundedWaitGroup {
 public:
  explicit BoundedWaitGroup(std::size_t limit) : limit_(limit == 0 ? 1 : limit) {}
  BoundedWaitGroup(const BoundedWaitGroup&) = delete;
  BoundedWaitGroup& operator=(const BoundedWaitGroup&) = delete;

  void Go(std::function<void()> task);
  void Wait() { group_.Wait(); }

 private:
  std::size_t limit_;
  std::mutex mu_;
  WaitList free_;
  std::size_t running_ = 0;
  WaitGroup group_;  // last: destroyed first, after every task has ended
};

}  // namespace platform::concurrency
