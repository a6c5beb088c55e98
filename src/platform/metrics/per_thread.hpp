// Values kept per thread and summed when read: a request path updates only its own thread's
// copy, on cache lines no other thread writes: no lock, no other core's writes, and for counts
// a plain load and store; the exposition adds the copies up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::metrics {

// How many copies a per-thread value has; fixed at the first call, from the number of cores.
std::size_t ThreadSlots();

// A thread's copy. An owned one has a single writer at a time; past ThreadSlots() - 1 live
// threads, later ones share the last copy, which is never owned, and update it with atomic
// read-modify-writes: correct, only slower.
struct Slot {
  std::size_t index;
  bool owned;
};

// The calling thread's copy, taken at its first call and given back when the thread ends.
Slot ThreadSlot();

// One T per thread slot, each on cache lines of its own.
template <class T>
class PerThread {
 public:
  PerThread() : cells_(std::make_unique<Cell[]>(ThreadSlots())) {}

  T& At(std::size_t slot) { return cells_[slot].value; }
  const T& At(std::size_t slot) const { return cells_[slot].value; }
  std::size_t Slots() const { return ThreadSlots(); }

 private:
  // 128: the pair of lines that adjacent-line prefetch fetches together.
  struct alignas(128) Cell {
    T value{};
  };
  std::unique_ptr<Cell[]> cells_;
};

// A count of one slot; owned: whether the caller's slot is its own (Slot::owned).
template <class N>
struct SlotValue {
  std::atomic<N> n{0};
  void Add(N by, bool owned) {
    if (owned)
      n.store(n.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
    else
      n.fetch_add(by, std::memory_order_relaxed);
  }
  N Get() const { return n.load(std::memory_order_relaxed); }
};
using SlotCount = SlotValue<uint64_t>;
using SlotSum = SlotValue<double>;

// A level of one slot (requests in flight): raised and lowered in the same slot, so that the
// sum of the slots never reads below zero. Always a read-modify-write: the lowering may come from
// another thread than the raising.
struct SlotLevel {
  std::atomic<int64_t> n{0};
  void Add(int64_t by) { n.fetch_add(by, std::memory_order_relaxed); }
  int64_t Get() const { return n.load(std::memory_order_relaxed); }
};

}  // namespace platform::metrics
