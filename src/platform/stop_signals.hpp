// SIGTERM and SIGINT as a request to stop: the first starts an orderly stop, a second ends the
// process at once. The signals are taken by one thread of their own (sigwait), so a stop never
// runs inside a signal handler or on an I/O loop.
#pragma once

#include <functional>

namespace platform {

// Blocks SIGTERM and SIGINT in the calling thread and every thread it starts afterwards: call
// it first thing in main, before any thread exists. A signal that arrives before
// WatchStopSignals waits for it.
void BlockStopSignals();

// Starts the thread that takes the signals: the first sets StopRequested and runs on_first
// there, a second one writes a line and ends the process with status 1 without waiting for
// anything. Call once.
void WatchStopSignals(std::function<void()> on_first);

// True once a stop has been asked for: long work (the synchronisation steps) checks it at its
// safe points and ends early.
bool StopRequested();

}  // namespace platform
