// Waiting without a thread of its own. Code that may wait (a database statement on its socket,
// a pool with no free connection, a wait group) calls these; on a fiber they suspend the fiber
// and let its loop serve others, on a plain thread (start-up and the administrative commands on
// the main thread, tests) they block. A fiber always resumes on the thread of the loop that
// started it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace platform::concurrency {

class Fiber;

// True when the calling code runs on a fiber.
bool OnFiber();

enum class Want { kRead, kWrite };

// Waits until fd is ready for want or timeout_ms passes (negative: no limit). False on a
// time-out. A failed socket counts as ready: the next call on it reports the failure.
bool WaitFd(int fd, Want want, int timeout_ms);

// Lets the loop serve whatever else is ready (other fibers, new events) before the calling fiber
// goes on; nothing on a plain thread.
void Yield();

// Runs fn on a thread of a shared pool while the calling fiber waits, so that long blocking
// work (an outbound HTTP call) never stalls a loop; on a plain thread it runs fn in place.
// An exception of fn comes out of Offload.
void Offload(const std::function<void()>& fn);

// Starts fn as a fiber on the calling fiber's loop; it runs once the caller next waits or
// yields. False, with nothing started, on a plain thread.
bool SpawnBeside(std::function<void()> fn);

// Waits for d: a fiber suspends on its loop's timer, a plain thread sleeps.
void SleepFor(std::chrono::nanoseconds d);

// Whether the calling thread runs a loop of fibers (an HTTP loop, a FiberThread).
bool OnLoopThread();

// The calling fiber's slot for what it is doing on whose behalf (a plain thread's own slot off
// a fiber). A fiber starts with an empty slot; a wait group's task starts with its starter's,
// who waits for it. Read and written only by the code that runs on it.
void*& WorkSlot();

// Called where a thread blocks for real (a wait outside a fiber, a sleep, a join, a call of a
// blocking library): on a loop thread that would stall every fiber of the loop, so debug and
// sanitizer builds abort there with a line naming what; other builds do nothing.
void AssertMayBlock(const char* what);

// Whether this build makes AssertMayBlock abort.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kBlockingChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kBlockingChecked = true;
#else
inline constexpr bool kBlockingChecked = false;
#endif
#else
inline constexpr bool kBlockingChecked = false;
#endif

// Waiters on a condition guarded by the caller's mutex, as std::condition_variable, but a
// fiber suspends instead of blocking its loop's thread. Notify with the mutex held.
class WaitList {
 public:
  // Releases lock while waiting, holds it again on return; may return spuriously.
  void Wait(std::unique_lock<std::mutex>& lock);
  template <class Predicate>
  void Wait(std::unique_lock<std::mutex>& lock, Predicate ready) {
    while (!ready()) Wait(lock);
  }
  void NotifyOne();
  void NotifyAll();

 private:
  std::condition_variable threads_;
  int waiting_threads_ = 0;
  std::deque<Fiber*> fibers_;
};

// A loop on a thread of its own that runs fibers, for fiber work outside the HTTP server.
// The destructor returns once every fiber started on it has ended.
class FiberThread {
 public:
  FiberThread();
  ~FiberThread();
  FiberThread(const FiberThread&) = delete;
  FiberThread& operator=(const FiberThread&) = delete;

  // Starts fn as a fiber on the loop; callable from any thread.
  void Spawn(std::function<void()> fn);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process's loop for work that starts outside a request: the nightly schedule and its jobs,
// the on-demand run, lock refreshers. Started on first use, it lives until the process ends.
FiberThread& Background();

// Runs fn as a fiber on the background loop and waits for it to end (a fiber suspends, a plain
// thread blocks): for work of minutes that a request starts, so that it shares the background
// loop's clients instead of holding a thread. An exception of fn comes out of RunInBackground.
void RunInBackground(std::function<void()> fn);

}  // namespace platform::concurrency
