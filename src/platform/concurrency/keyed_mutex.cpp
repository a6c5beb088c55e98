/*
 * Serialises callers by key: each registers in the key's entry under mu_, and the last one to
 * leave erases it.
 */
#include "platform/concurrency/keyed_mutex.hpp"

#include <utility>

namespace platform::concurrency {

KeyedMutex::Guard KeyedMutex::Lock(std::string_view key) {
  std::string name(key);
  std::unique_lock lock(mu_);
  auto& slot = entries_[name];
  if (!slot) slot = std::make_unique<Entry>();
  Entry* entry = slot.get();
  // Counted before waiting, so an Unlock meanwhile sees users above zero and keeps the entry this
  // caller points to.
  ++entry->users;
  entry->waiters.Wait(lock, [entry] { return !entry->held; });
  entry->held = true;
  return Guard(this, entry, std::move(name));
}

void KeyedMutex::Unlock(const std::string& key, Entry* entry) {
  std::lock_guard lock(mu_);
  entry->held = false;
  if (--entry->users == 0) {
    entries_.erase(key);
    return;
  }
  entry->waiters.NotifyOne();
}

std::size_t KeyedMutex::Size() {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace platform::concurrency
