// Starting fibers on an event loop. A loop that runs fibers must be run by exactly one thread:
// a fiber then always resumes where it started, so thread-locals of the libraries it calls
// (errno inside the database client among them) never change under it.
#pragma once

#include <functional>

#include <asio/io_context.hpp>

namespace platform::concurrency {

// Runs fn as a fiber on io, starting at once; call it on the thread that runs io. An exception
// that escapes fn is reported on stdout.
void SpawnFiber(asio::io_context& io, std::function<void()> fn);

// Runs io on the calling thread until it runs out of work, with the thread marked as a loop
// thread meanwhile (AssertMayBlock).
void RunLoop(asio::io_context& io);

// Returns once no thread is still posting a wake-up: call it after a loop's thread has ended
// and before the loop is destroyed.
void SettleWakes();

}  // namespace platform::concurrency
