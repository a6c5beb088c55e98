#include "platform/concurrency/fiber.hpp"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include "platform/concurrency/fiber_loop.hpp"
#include "platform/console.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif
// GCC names ThreadSanitizer builds with a macro, clang with a feature test.
#if defined(__SANITIZE_THREAD__)
#define HR_FIBER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HR_FIBER_TSAN 1
#endif
#endif
#if defined(HR_FIBER_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform::concurrency {

namespace ctx = boost::context;

// A handler's JSON building and the database client's frames fit with room to spare; the
// guard page below turns an overflow into a crash instead of silent corruption.
constexpr std::size_t kStackSize = 512 * 1024;
// Stacks kept per loop thread for the next fibers: mapping and protecting one per request
// costs more than the request's own work.
constexpr std::size_t kKeptStacks = 128;

class Fiber {
 public:
  asio::io_context* io = nullptr;
  ctx::fiber self;    // the fiber while it is suspended
  ctx::fiber caller;  // the loop's side while the fiber runs
  std::function<void()> body;
  // Run by the loop after the fiber has fully suspended: where a wait starts, so that nothing
  // can resume the fiber before it is off its stack.
  void (*after)(void*) = nullptr;
  void* after_arg = nullptr;
  bool done = false;
  // Stack bounds for AddressSanitizer, which must be told of every switch between stacks.
  const void* stack_bottom = nullptr;
  std::size_t stack_size = 0;
  const void* loop_bottom = nullptr;
  std::size_t loop_size = 0;
  void* fake_stack = nullptr;
  // ThreadSanitizer's contexts of the fiber and of the loop that runs it.
  void* tsan_fiber = nullptr;
  void* tsan_loop = nullptr;
  void* work = nullptr;  // see WorkSlot
};

namespace {

thread_local Fiber* current = nullptr;
// Set while the thread runs a loop of fibers.
thread_local bool loop_thread = false;

// Reads the thread-local afresh at each call: a fiber must not see a value cached from before
// one of its suspensions.
[[gnu::noinline]] Fiber* Current() { return current; }

thread_local void* thread_work = nullptr;

class StackCache {
 public:
  ~StackCache() {
    for (auto& s : free_) ctx::protected_fixedsize_stack(kStackSize).deallocate(s);
  }
  ctx::stack_context Take() {
    if (free_.empty()) return ctx::protected_fixedsize_stack(kStackSize).allocate();
    ctx::stack_context s = free_.back();
    free_.pop_back();
    return s;
  }
  void Give(ctx::stack_context& s) {
    if (free_.size() < kKeptStacks) {
      free_.push_back(s);
      return;
    }
    ctx::protected_fixedsize_stack(kStackSize).deallocate(s);
  }

 private:
  std::vector<ctx::stack_context> free_;
};

StackCache& Stacks() {
  thread_local StackCache cache;
  return cache;
}

// Stack allocator of the fibers; both calls come on the loop's thread.
struct CachedStack {
  Fiber* f;
  ctx::stack_context allocate() {
    ctx::stack_context s = Stacks().Take();
    f->stack_bottom = static_cast<char*>(s.sp) - s.size;
    f->stack_size = s.size;
    return s;
  }
  void deallocate(ctx::stack_context& s) { Stacks().Give(s); }
};

// AddressSanitizer's switch notes; nothing in other builds. save == nullptr on a fiber's last
// switch lets the sanitizer drop what it kept for that stack.
void StartSwitch([[maybe_unused]] void** save, [[maybe_unused]] const void* bottom,
                 [[maybe_unused]] std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_start_switch_fiber(save, bottom, size);
#endif
}
void FinishSwitch([[maybe_unused]] void* save, [[maybe_unused]] const void** bottom,
                  [[maybe_unused]] std::size_t* size) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_finish_switch_fiber(save, bottom, size);
#endif
}

// ThreadSanitizer keeps a shadow stack per context: without these notes it would see a fiber's
// frames return on the loop's stack and report nonsense. Nothing in other builds.
void TsanCreate([[maybe_unused]] Fiber* f) {
#if defined(HR_FIBER_TSAN)
  f->tsan_fiber = __tsan_create_fiber(0);
#endif
}
void TsanEnter([[maybe_unused]] Fiber* f) {
#if defined(HR_FIBER_TSAN)
  f->tsan_loop = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(f->tsan_fiber, 0);
#endif
}
void TsanLeave([[maybe_unused]] Fiber* f) {
#if defined(HR_FIBER_TSAN)
  __tsan_switch_to_fiber(f->tsan_loop, 0);
#endif
}
void TsanDestroy([[maybe_unused]] Fiber* f) {
#if defined(HR_FIBER_TSAN)
  __tsan_destroy_fiber(f->tsan_fiber);
#endif
}

void Resume(Fiber* f) {
  Fiber* const outer = std::exchange(current, f);
  void* loop_fake_stack = nullptr;
  StartSwitch(&loop_fake_stack, f->stack_bottom, f->stack_size);
  TsanEnter(f);
  f->self = std::move(f->self).resume();
  FinishSwitch(loop_fake_stack, nullptr, nullptr);
  current = outer;
  if (f->done) {
    // The last switch is noted only here, so that the frames the ending fiber leaves are taken
    // off its own shadow stack: noted before them, they would unbalance the loop's.
    TsanLeave(f);
    TsanDestroy(f);
    delete f;
    return;
  }
  if (auto after = std::exchange(f->after, nullptr)) {
    // The tail of the fiber's wait: it runs on the loop's stack but releases what the fiber
    // holds (a WaitList unlocks the fiber's mutex), so ThreadSanitizer must see the fiber.
#if defined(HR_FIBER_TSAN)
    __tsan_switch_to_fiber(f->tsan_fiber, 0);
    after(f->after_arg);
    __tsan_switch_to_fiber(f->tsan_loop, 0);
#else
    after(f->after_arg);
#endif
  }
}

// Threads inside Wake. asio hands the handler over and then signals the loop's condition
// variable, so the woken fiber may end and its loop be destroyed while the waker is still in
// post: an ending loop waits for this to reach zero (SettleWakes).
std::atomic<int> waking{0};

// Resumes f from any thread, on its own loop.
void Wake(Fiber* f) {
  waking.fetch_add(1);
  asio::post(*f->io, [f] { Resume(f); });
  waking.fetch_sub(1);
}

// Leaves the fiber; after(arg) runs on the loop once it is off its stack.
void Suspend(Fiber* f, void (*after)(void*), void* arg) {
  f->after = after;
  f->after_arg = arg;
  StartSwitch(&f->fake_stack, f->loop_bottom, f->loop_size);
  TsanLeave(f);
  f->caller = std::move(f->caller).resume();
  FinishSwitch(f->fake_stack, &f->loop_bottom, &f->loop_size);
}

bool PollFd(int fd, Want want, int timeout_ms) {
  if (timeout_ms != 0) AssertMayBlock("a socket wait outside a fiber");
  pollfd p{};
  p.fd = fd;
  p.events = want == Want::kRead ? POLLIN : POLLOUT;
  for (;;) {
    const int r = ::poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
    if (r >= 0) return r > 0;
    if (errno != EINTR) return true;
  }
}

// Threads for Offload: few, since only rare long calls come here.
class OffloadThreads {
 public:
  explicit OffloadThreads(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~OffloadThreads() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void Post(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(task));
    }
    cv_.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

void SpawnFiber(asio::io_context& io, std::function<void()> fn) {
  auto* f = new Fiber;
  f->io = &io;
  f->body = std::move(fn);
  TsanCreate(f);
  f->self = ctx::fiber(std::allocator_arg, CachedStack{f}, [f](ctx::fiber&& caller) {
    FinishSwitch(nullptr, &f->loop_bottom, &f->loop_size);
    f->caller = std::move(caller);
    try {
      f->body();
    } catch (const ctx::detail::forced_unwind&) {
      throw;
    } catch (const std::exception& e) {
      platform::ConsoleLine("[Fiber] task failed: {}", platform::LogValue{e.what()});
    } catch (...) {
      platform::ConsoleLine("[Fiber] task failed: unknown exception");
    }
    f->body = nullptr;
    f->done = true;
    StartSwitch(nullptr, f->loop_bottom, f->loop_size);
    return std::move(f->caller);
  });
  Resume(f);
}

void SettleWakes() {
  while (waking.load() != 0) std::this_thread::yield();
}

bool OnFiber() { return Current() != nullptr; }

bool WaitFd(int fd, Want want, int timeout_ms) {
  Fiber* const f = Current();
  if (f == nullptr) return PollFd(fd, want, timeout_ms);
  asio::posix::stream_descriptor socket(*f->io);
  asio::error_code ec;
  socket.assign(fd, ec);
  // Not registrable with the loop (never seen for a socket): wait the plain way.
  if (ec) return PollFd(fd, want, timeout_ms);
  asio::steady_timer timer(*f->io);
  struct Wait {
    Fiber* f;
    Want want;
    int timeout_ms;
    asio::posix::stream_descriptor& socket;
    asio::steady_timer& timer;
    int pending = 0;
    bool ready = false;
  } w{f, want, timeout_ms, socket, timer};
  // The fiber resumes when both the socket wait and the timer have completed, so neither
  // handler can touch this frame afterwards.
  Suspend(
      f,
      [](void* arg) {
        auto& w = *static_cast<Wait*>(arg);
        w.pending = w.timeout_ms < 0 ? 1 : 2;
        w.socket.async_wait(w.want == Want::kRead ? asio::posix::descriptor_base::wait_read
                                                  : asio::posix::descriptor_base::wait_write,
                            [&w](const asio::error_code& ec) {
                              w.ready = ec != asio::error::operation_aborted;
                              if (w.pending == 2) w.timer.cancel();
                              if (--w.pending == 0) Resume(w.f);
                            });
        if (w.timeout_ms < 0) return;
        w.timer.expires_after(std::chrono::milliseconds(w.timeout_ms));
        w.timer.async_wait([&w](const asio::error_code& ec) {
          if (!ec && w.pending == 2) w.socket.cancel();
          if (--w.pending == 0) Resume(w.f);
        });
      },
      &w);
  // The descriptor belongs to its library; only the registration was ours.
  socket.release();
  return w.ready;
}

void Yield() {
  Fiber* const f = Current();
  if (f == nullptr) return;
  Suspend(
      f, [](void* arg) { Wake(static_cast<Fiber*>(arg)); }, f);
}

namespace {

// Runs fn elsewhere while the calling fiber f waits: start(job) hands the job to a thread, which
// runs it and wakes f. Called on the loop once f is off its stack.
struct OffJob {
  Fiber* f;
  const std::function<void()>* fn;
  std::exception_ptr error;

  void Run() {
    try {
      (*fn)();
    } catch (...) {
      error = std::current_exception();
    }
    Wake(f);
  }
};

void RunOff(Fiber* f, const std::function<void()>& fn, void (*start)(void*)) {
  OffJob job{f, &fn, nullptr};
  Suspend(f, start, &job);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace

void Offload(const std::function<void()>& fn) {
  Fiber* const f = Current();
  if (f == nullptr) {
    fn();
    return;
  }
  RunOff(f, fn, [](void* arg) {
    static OffloadThreads threads(4);
    auto* job = static_cast<OffJob*>(arg);
    threads.Post([job] { job->Run(); });
  });
}

bool SpawnBeside(std::function<void()> fn) {
  Fiber* const f = Current();
  if (f == nullptr) return false;
  asio::io_context& io = *f->io;
  asio::post(io, [&io, fn = std::move(fn)]() mutable { SpawnFiber(io, std::move(fn)); });
  return true;
}

void SleepFor(std::chrono::nanoseconds d) {
  Fiber* const f = Current();
  if (f == nullptr) {
    if (d > std::chrono::nanoseconds::zero()) AssertMayBlock("a sleep outside a fiber");
    std::this_thread::sleep_for(d);
    return;
  }
  asio::steady_timer timer(*f->io, d);
  struct Sleep {
    Fiber* f;
    asio::steady_timer& timer;
  } sleep{f, timer};
  Suspend(
      f,
      [](void* arg) {
        auto* s = static_cast<Sleep*>(arg);
        s->timer.async_wait([f = s->f](const asio::error_code&) { Resume(f); });
      },
      &sleep);
}

bool OnLoopThread() { return loop_thread; }

void*& WorkSlot() {
  Fiber* const f = Current();
  return f != nullptr ? f->work : thread_work;
}

void AssertMayBlock([[maybe_unused]] const char* what) {
  if constexpr (kBlockingChecked) {
    if (!loop_thread) return;
    std::fprintf(stderr,
                 "hr-service: %s would block an I/O loop thread; it must wait on a fiber or run "
                 "on a thread of its own\n",
                 what);
    std::abort();
  }
}

void RunLoop(asio::io_context& io) {
  struct Mark {
    Mark() { loop_thread = true; }
    ~Mark() { loop_thread = false; }
  } mark;
  io.run();
}

struct FiberThread::Impl {
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  int live = 0;  // touched on the loop's thread only
  bool stopping = false;
  std::thread thread{[this] { RunLoop(io); }};
};

FiberThread::FiberThread() : impl_(std::make_unique<Impl>()) {}

FiberThread::~FiberThread() {
  AssertMayBlock("joining a fiber thread");
  asio::post(impl_->io, [impl = impl_.get()] {
    impl->stopping = true;
    if (impl->live == 0) impl->work.reset();
  });
  impl_->thread.join();
  SettleWakes();
}

void FiberThread::Spawn(std::function<void()> fn) {
  asio::post(impl_->io, [impl = impl_.get(), fn = std::move(fn)]() mutable {
    ++impl->live;
    SpawnFiber(impl->io, [impl, fn = std::move(fn)] {
      struct Count {
        Impl* impl;
        ~Count() {
          if (--impl->live == 0 && impl->stopping) impl->work.reset();
        }
      } count{impl};
      fn();
    });
  });
}

FiberThread& Background() {
  // Never destroyed: its fibers (the schedule among them) run until the process ends.
  static auto* loop = new FiberThread();
  return *loop;
}

void RunInBackground(std::function<void()> fn) {
  struct Outcome {
    std::mutex mu;
    WaitList ended_list;
    bool ended = false;
    std::exception_ptr error;
  };
  // Shared: the fiber may still be notifying when the waiter has returned.
  auto outcome = std::make_shared<Outcome>();
  Background().Spawn([outcome, fn = std::move(fn)] {
    std::exception_ptr error;
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(outcome->mu);
    outcome->error = std::move(error);  // this side keeps no copy
    outcome->ended = true;
    outcome->ended_list.NotifyAll();
  });
  std::unique_lock lock(outcome->mu);
  outcome->ended_list.Wait(lock, [&] { return outcome->ended; });
  // Taken out under the lock, so that the exception ends on this thread, whichever side lets go
  // of the outcome last.
  const std::exception_ptr error = std::move(outcome->error);
  outcome->error = nullptr;
  lock.unlock();
  if (error) std::rethrow_exception(error);
}

void WaitList::Wait(std::unique_lock<std::mutex>& lock) {
  Fiber* const f = Current();
  if (f == nullptr) {
    AssertMayBlock("a wait outside a fiber");
    ++waiting_threads_;
    threads_.wait(lock);
    --waiting_threads_;
    return;
  }
  struct Entry {
    WaitList* list;
    Fiber* f;
    std::unique_lock<std::mutex>* lock;
  } entry{this, f, &lock};
  // Listed and unlocked only once suspended: a notifier that sees the entry may wake it at once.
  Suspend(
      f,
      [](void* arg) {
        auto* e = static_cast<Entry*>(arg);
        e->list->fibers_.push_back(e->f);
        e->lock->unlock();
      },
      &entry);
  lock.lock();
}

void WaitList::NotifyOne() {
  if (!fibers_.empty()) {
    Wake(fibers_.front());
    fibers_.pop_front();
  } else if (waiting_threads_ > 0) {
    threads_.notify_one();
  }
}

void WaitList::NotifyAll() {
  for (Fiber* f : fibers_) Wake(f);
  fibers_.clear();
  if (waiting_threads_ > 0) threads_.notify_all();
}

}  // namespace platform::concurrency
