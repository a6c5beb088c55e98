// Values kept per thread and summed when read: a request path updates only its own thread's
// copy, on cache lines no other thread writes, so it takes no lock and meets no other core's
// writes; the exposition adds the copies up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::metrics {

// How many copies a per-thread value has; fixed at the first call, from the number of cores.
std::size_t ThreadSlots();

// The calling thread's copy, taken at its first call and given back when the thread ends. Past
// ThreadSlots() live threads, later ones share copies: updates stay correct, only slower.
std::size_t ThreadSlot();

// One T per thread slot, each on cache lines of its own.
template <class T>
class PerThread {
 public:
  PerThread() : cells_(std::make_unique<Cell[]>(ThreadSlots())) {}

  T& Mine() { return cells_[ThreadSlot()].value; }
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

// A count of one slot. Relaxed read-modify-write: its slot's thread is nearly always the only
// writer, and a shared slot still counts right.
struct SlotCount {
  std::atomic<uint64_t> n{0};
  void Add(uint64_t by = 1) { n.fetch_add(by, std::memory_order_relaxed); }
  uint64_t Get() const { return n.load(std::memory_order_relaxed); }
};

// A level of one slot (requests in flight): raised and lowered by the same slot, so that the sum
// of the slots never reads below zero.
struct SlotLevel {
  std::atomic<int64_t> n{0};
  void Add(int64_t by) { n.fetch_add(by, std::memory_order_relaxed); }
  int64_t Get() const { return n.load(std::memory_order_relaxed); }
};

}  // namespace platform::metrics
