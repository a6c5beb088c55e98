/*
 * Submit puts tasks on a bounded queue under mu_, and worker threads take them off in order and
 * run them outside the lock. Workers sleep on not_empty_, submitters on not_full_. Stopping lets
 * the workers drain the queue before they are joined.
 */
#include "platform/concurrency/task_pool.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/console.hpp"

namespace platform::concurrency {

namespace {

// The pool whose worker runs on this thread, if any.
thread_local const TaskPool* current_pool = nullptr;

}  // namespace

// With 4 threads the queue holds 8 tasks; 0 gives one worker and a queue of 2.
TaskPool::TaskPool(std::size_t threads)
    : TaskPool(threads, 2 * std::max<std::size_t>(threads, 1)) {}

TaskPool::TaskPool(std::size_t threads, std::size_t queue_capacity)
    : capacity_(std::max<std::size_t>(queue_capacity, 1)) {
  threads = std::max<std::size_t>(threads, 1);
  threads_.reserve(threads);
  try {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
  } catch (...) {
    // A throwing constructor skips the destructor, and destroying a joinable std::thread
    // terminates the process, so threads already started are joined here.
    Stop();
    throw;
  }
}

TaskPool::~TaskPool() { Stop(); }

void TaskPool::Stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  not_empty_.notify_all();
  if (!threads_.empty()) AssertMayBlock("joining a task pool's threads");
  for (auto& t : threads_) t.join();
}

void TaskPool::Submit(WaitGroup& group, std::function<void()> task) {
  std::unique_lock lock(mu_);
  if (queue_.size() >= capacity_ && current_pool == this) {
    // Unlocked first, since the task may itself call Submit, which locks mu_.
    lock.unlock();
    group.Add();
    Item item{&group, std::move(task)};
    Execute(item);
    return;
  }
  not_full_.Wait(lock, [this] { return queue_.size() < capacity_; });
  // Counted before a worker can take the task, so its Done cannot precede this Add.
  group.Add();
  queue_.push_back({&group, std::move(task)});
  lock.unlock();
  not_empty_.notify_one();
}

void TaskPool::Run() {
  current_pool = this;
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mu_);
      not_empty_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // Empty here means stop_ is set; while items remain, a stopped worker keeps running them.
      if (queue_.empty()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      not_full_.NotifyOne();
    }
    Execute(item);
  }
}

void TaskPool::Execute(Item& item) {
  try {
    item.task();
  } catch (const std::exception& e) {
    platform::ConsoleLine("[TaskPool] task failed: {}", platform::LogValue{e.what()});
  } catch (...) {
    platform::ConsoleLine("[TaskPool] task failed: unknown exception");
  }
  // Captures go before the count does: the waiter may free what they refer to.
  item.task = nullptr;
  item.group->Done();
}

}  // namespace platform::concurrency
