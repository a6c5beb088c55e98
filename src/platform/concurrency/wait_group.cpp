#include "platform/concurrency/wait_group.hpp"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/console.hpp"

namespace platform::concurrency {

namespace {

// Runs a task of Go; what it throws is reported, never passed on.
void RunReported(std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    platform::ConsoleLine("[WaitGroup] task failed: {}", platform::LogValue{e.what()});
  } catch (...) {
    platform::ConsoleLine("[WaitGroup] task failed: unknown exception");
  }
  task = nullptr;
}

void RequireFiber(const char* call) {
  if (!OnFiber())
    throw std::logic_error(std::string("WaitGroup::") + call +
                           " called outside a fiber: a wait group's tasks run as fibers beside "
                           "the caller's");
}

}  // namespace

WaitGroup::~WaitGroup() {
  // The fibers of Go still refer to the group until they have counted themselves done.
  std::unique_lock lock(mu_);
  zero_.Wait(lock, [this] { return fibers_ == 0; });
}

void WaitGroup::Add(std::size_t n) {
  std::lock_guard lock(mu_);
  count_ += n;
}

void WaitGroup::Done() {
  std::lock_guard lock(mu_);
  if (count_ == 0) throw std::logic_error("WaitGroup::Done without a matching Add");
  // Notified under the lock: a waiter cannot return, and destroy the group, until the unlock.
  if (--count_ == 0) zero_.NotifyAll();
}

void WaitGroup::Wait() {
  RequireFiber("Wait");
  std::unique_lock lock(mu_);
  zero_.Wait(lock, [this] { return count_ == 0; });
}

void WaitGroup::Go(std::function<void()> task) {
  RequireFiber("Go");
  {
    std::lock_guard lock(mu_);
    ++count_;
    ++fibers_;
  }
  try {
    SpawnBeside([this, task = std::move(task), work = WorkSlot()]() mutable {
      WorkSlot() = work;  // the starter waits for the task, so its work outlives it
      RunReported(task);
      std::lock_guard lock(mu_);
      --fibers_;
      // A stray Done may have taken this task's count already.
      if (count_ > 0) --count_;
      if (count_ == 0 || fibers_ == 0) zero_.NotifyAll();
    });
  } catch (...) {
    std::lock_guard lock(mu_);
    --fibers_;
    if (--count_ == 0 || fibers_ == 0) zero_.NotifyAll();
    throw;
  }
}

void BoundedWaitGroup::Go(std::function<void()> task) {
  if (!OnFiber()) {
    RunReported(task);
    return;
  }
  {
    std::unique_lock lock(mu_);
    free_.Wait(lock, [this] { return running_ < limit_; });
    ++running_;
  }
  group_.Go([this, task = std::move(task)]() mutable {
    // Counted free however the task ends; the group counts it done only after this.
    struct Release {
      BoundedWaitGroup* self;
      ~Release() {
        std::lock_guard lock(self->mu_);
        --self->running_;
        self->free_.NotifyOne();
      }
    } release{this};
    task();
  });
}

void BoundedWaitGroup::Wait() {
  if (OnFiber()) group_.Wait();
}

}  // namespace platform::concurrency
