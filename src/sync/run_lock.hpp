// The Redis lock that keeps a Kingdee run (a nightly job, or the on-demand position run) to one
// instance of the service at a time: key "<prefix>:lock:kingdee:<name>" on the token store's
// client, timed by the kingdee lock settings as they are when the run starts. Safe from any
// fiber; its refresher runs on the background loop.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "config/config_app.hpp"
#include "platform/redis/lock.hpp"
#include "platform/status.hpp"

namespace synchronisation {

// The lock of every position run, nightly or on demand, so that the two never overlap.
inline constexpr std::string_view kPositionRun = "position";

// The timing of the settings: 0 (or less) takes the default; a refresh interval that is not
// shorter than the lifetime becomes a third of it.
platform::redis::LockTiming RunLockTiming(const config::kingdeesetup& settings);
// Pause between tries of a run that waits for its lock.
std::chrono::milliseconds RunLockPoll(const config::kingdeesetup& settings);

std::string RunLockKey(std::string_view name);
std::unique_ptr<platform::redis::Lock> RunLock(std::string_view name);

// Shows in the metrics whether this instance holds the named lock.
void MarkRunLockHeld(std::string_view name, bool held);

// Marks the named lock held for the life of the object.
class RunLockHeld {
 public:
  explicit RunLockHeld(std::string_view name) : name_(name) { MarkRunLockHeld(name_, true); }
  ~RunLockHeld() { MarkRunLockHeld(name_, false); }
  RunLockHeld(const RunLockHeld&) = delete;
  RunLockHeld& operator=(const RunLockHeld&) = delete;

 private:
  std::string_view name_;
};

// Tries until the lock is taken. False, after one error line in the operation log, when Redis
// could not be asked: without the lock the run must not start.
bool WaitForRunLock(platform::redis::Lock& lock);

}  // namespace synchronisation
