// One lock per key (a staff number, say), made on first use and dropped when nobody holds or
// waits for it, so the table stays as small as the keys in use. Lock may be called from any
// thread or fiber; a fiber that waits suspends instead of blocking its loop, so a holder that
// is itself waiting on the database on the same loop still gets to finish.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/concurrency/fiber.hpp"

namespace platform::concurrency {

class KeyedMutex {
 private:
  struct Entry;

 public:
  // Holds the key's lock until destroyed; movable, not copyable.
  class Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(other.owner_), entry_(other.entry_), key_() {
      key_.swap(other.key_);
      other.owner_ = nullptr;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr) owner_->Unlock(key_, entry_);
    }

   private:
    friend class KeyedMutex;
    Guard(KeyedMutex* owner, Entry* entry, std::string key)
        : owner_(owner), entry_(entry), key_(std::move(key)) {}
    KeyedMutex* owner_;
    Entry* entry_;
    std::string key_;
  };

  KeyedMutex() = default;
  KeyedMutex(const KeyedMutex&) = delete;
  KeyedMutex& operator=(const KeyedMutex&) = delete;

  // Waits until no other guard of key is alive, then returns the caller's.
  Guard Lock(std::string_view key);
  // Keys with a holder or a waiter (for tests).
  std::size_t Size();

 private:
  struct Entry {
    bool held = false;
    std::size_t users = 0;  // the holder and the waiters
    WaitList waiters;
  };
  void Unlock(const std::string& key, Entry* entry);

  std::mutex mu_;
  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
};

}  // namespace platform::concurrency
