// A configuration record published whole: a reload builds a fresh record and swaps it in with
// one atomic store; readers take a snapshot per use and never see a half-updated record.
#pragma once

#include <atomic>
#include <memory>

namespace overall {

template <class T>
class Published {
 public:
  Published() : current_(std::make_shared<const T>()) {}
  std::shared_ptr<const T> Load() const { return current_.load(std::memory_order_acquire); }
  void Store(T fresh) {
    current_.store(std::make_shared<const T>(std::move(fresh)), std::memory_order_release);
  }

 private:
  std::atomic<std::shared_ptr<const T>> current_;
};

}  // namespace overall
