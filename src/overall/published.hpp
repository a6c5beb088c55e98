// A configuration record published whole: a reload builds a fresh record and swaps it in under
// one short lock; readers take a snapshot per use and never see a half-updated record.
#pragma once

#include <memory>
#include <mutex>

namespace overall {

template <class T>
class Published {
 public:
  Published() : current_(std::make_shared<const T>()) {}
  std::shared_ptr<const T> Load() const {
    std::lock_guard lock(mu_);
    return current_;
  }
  void Store(T fresh) {
    auto next = std::make_shared<const T>(std::move(fresh));
    std::lock_guard lock(mu_);
    current_.swap(next);
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const T> current_;
};

}  // namespace overall
