#include "platform/metrics/per_thread.hpp"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::metrics {

namespace {

struct Slots {
  std::mutex mu;
  std::size_t taken = 0;          // slots handed out at least once
  std::vector<std::size_t> free;  // given back by threads that ended
};

Slots& TheSlots() {
  // Never destroyed: threads give their slot back during static destruction too.
  static auto* slots = new Slots();
  return *slots;
}

// A thread's hold on its slot.
struct Hold {
  std::size_t slot = 0;
  bool owned = false;

  Hold() {
    Slots& s = TheSlots();
    std::lock_guard lock(s.mu);
    if (!s.free.empty()) {
      slot = s.free.back();
      s.free.pop_back();
      owned = true;
    } else if (s.taken < ThreadSlots() - 1) {
      slot = s.taken++;
      owned = true;
    } else {
      slot = ThreadSlots() - 1;
    }
  }
  ~Hold() {
    if (!owned) return;
    Slots& s = TheSlots();
    std::lock_guard lock(s.mu);
    s.free.push_back(slot);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

}  // namespace

std::size_t ThreadSlots() {
  // The I/O loops, the background loop, the offload threads and a test's own threads, with
  // room to spare, and the shared copy.
  static const std::size_t slots =
      std::clamp<std::size_t>(std::thread::hardware_concurrency() + 8, 12, 136);
  return slots;
}

Slot ThreadSlot() {
  thread_local const Hold hold;
  return {hold.slot, hold.owned};
}

}  // namespace platform::metrics
