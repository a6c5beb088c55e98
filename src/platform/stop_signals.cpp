/*
 * Turns a blocked, pending SIGTERM or SIGINT into ordinary thread work: one detached thread
 * collects the first signal, raises the shared atomic flag, starts a second waiter and then runs
 * the callback.
 */
#include "platform/stop_signals.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <utility>

#include "platform/console.hpp"

namespace platform {

namespace {

std::atomic<bool> stop_requested{false};

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WatchStopSignals(std::function<void()> on_first) {
  std::thread([on_first = std::move(on_first)] {
    const sigset_t set = StopSet();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    // Set before on_first runs, so work the callback waits for can already see the request and end
    // early.
    stop_requested = true;
    // The second signal is taken beside the orderly stop, which may wait for half a minute.
    std::thread([set] {
      int again = 0;
      while (sigwait(&set, &again) != 0) {
      }
      ConsoleLine("[hr-service] second stop signal ({}): ending now", again);
      // _exit does not flush stdio buffers, so a line still buffered would be lost.
      std::fflush(stdout);
      // Unlike exit, this runs no atexit handlers or static destructors, which could block or race
      // with threads still running.
      _exit(1);
    }).detach();
    on_first();
  }).detach();
}

bool StopRequested() { return stop_requested.load(); }

}  // namespace platform
