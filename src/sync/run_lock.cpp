/*
 * Times, builds and waits for the Redis lock of a Kingdee run, and publishes in a gauge whether it
 * is held. Settings are read at the call, so a lock keeps the timing it was built with and a wait
 * keeps the pause it began with. WaitForRunLock works on the lock that RunLock built.
 */
#include "sync/run_lock.hpp"

#include <algorithm>

#include "overall/overall.hpp"
#include "platform/concurrency/fiber.hpp"
#include "platform/metrics/metrics.hpp"
#include "platform/stop_signals.hpp"

namespace synchronisation {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr seconds kDefaultLifetime{60};
constexpr seconds kDefaultPoll{1};

}  // namespace

platform::redis::LockTiming RunLockTiming(const config::kingdeesetup& settings) {
  platform::redis::LockTiming t;
  t.lifetime = settings.LockLifetime > 0 ? seconds(settings.LockLifetime) : kDefaultLifetime;
  t.refresh = settings.LockRefresh > 0 ? seconds(settings.LockRefresh) : milliseconds(0);
  // Lifetime 60 with refresh 0 or 90 gives 20 s, while refresh 15 stays 15 s. A refresh no earlier
  // than the expiry would let the lock lapse during a run.
  if (t.refresh <= milliseconds(0) || t.refresh >= t.lifetime)
    t.refresh = std::max(milliseconds(1), t.lifetime / 3);
  return t;
}

milliseconds RunLockPoll(const config::kingdeesetup& settings) {
  return settings.LockPoll > 0 ? seconds(settings.LockPoll) : kDefaultPoll;
}

std::string RunLockKey(std::string_view name) {
  return overall::CONSTANT_CONFIG.Load()->Appsetup.PreFix + ":lock:kingdee:" + std::string(name);
}

std::unique_ptr<platform::redis::Lock> RunLock(std::string_view name) {
  return std::make_unique<platform::redis::Lock>(
      overall::CONSTANT_REDIS3, RunLockKey(name),
      RunLockTiming(overall::CONSTANT_CONFIG.Load()->Kingdee));
}

void MarkRunLockHeld(std::string_view name, bool held) {
  static const platform::metrics::GaugeFamily family(
      "hr_kingdee_lock_held",
      "Whether this instance holds a Kingdee run lock (1) or not (0), by job.", {"lock"});
  family.With({name}).Set(held ? 1 : 0);
}

bool WaitForRunLock(platform::redis::Lock& lock) {
  const milliseconds poll = RunLockPoll(overall::CONSTANT_CONFIG.Load()->Kingdee);
  for (;;) {
    auto taken = lock.TryAcquire();
    if (!taken.IsOk()) {
      overall::WriteLog("e", "无法获取同步锁，本次不执行", lock.key(), taken.Message());
      return false;
    }
    if (*taken) return true;
    // A stopping service starts no run.
    if (platform::StopRequested()) return false;
    // A stop request that arrives during this pause is noticed only after it and one more try.
    platform::concurrency::SleepFor(poll);
  }
}

}  // namespace synchronisation
