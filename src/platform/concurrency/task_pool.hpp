// A fixed set of worker threads fed by a bounded queue: Submit blocks while the queue is full, so
// a producer cannot run ahead of the workers by more than the queue. Each task is counted on the
// wait group it was submitted with; groups sharing the pool are independent. Safe from any
// thread or fiber (a fiber that finds the queue full suspends instead of blocking its loop). The
// destructor runs what is still queued, then joins.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/concurrency/fiber.hpp"
#include "platform/concurrency/wait_group.hpp"

namespace platform::concurrency {

class TaskPool {
 public:
  // At least one thread and a queue of at least one task; the queue defaults to 2 * threads.
  explicit TaskPool(std::size_t threads);
  TaskPool(std::size_t threads, std::size_t queue_capacity);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues task, counted on group until it has run (an exception it throws is reported on
  // stdout and still counts as done). Called from one of this pool's own tasks while the queue
  // is full, it runs the task in place instead of blocking, which could stall every worker.
  // A task must not Wait on a group whose other tasks are queued behind it on the same pool.
  void Submit(WaitGroup& group, std::function<void()> task);

 private:
  struct Item {
    WaitGroup* group = nullptr;
    std::function<void()> task;
  };
  void Run();
  void Stop();
  static void Execute(Item& item);

  const std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable not_empty_;
  WaitList not_full_;
  std::deque<Item> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace platform::concurrency
