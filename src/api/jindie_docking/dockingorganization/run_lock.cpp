#include "api/jindie_docking/dockingorganization/run_lock.hpp"

#include <algorithm>

#include "api/jindie_docking/dockingorganization/synchronisation.hpp"
#include "api/overallhandle_names.hpp"
#include "overall/overall.hpp"
#include "platform/concurrency/fiber.hpp"
#include "platform/metrics/metrics.hpp"
#include "platform/stop_signals.hpp"

namespace dockingorganization {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr seconds kDefaultLifetime{60};
constexpr seconds kDefaultPoll{1};
// How long a firing stays marked as taken: far beyond any clock difference between instances,
// far below the day until the job's next firing.
constexpr seconds kFiringMark{3600};

// Marks the firing of the named job due at `due` (Unix seconds) as taken: true for the first
// instance to ask, false for every later one. Instances' clocks differ by a little, and a short
// job may end before a late instance fires; the mark outlives that difference by far.
platform::Result<bool> ClaimFiring(std::string_view name, std::time_t due) {
  const auto& client = overall::CONSTANT_REDIS3;
  if (client == nullptr) return platform::Status::Error("redis: no client");
  auto r = client->Command({"SET", RunLockKey(name) + ":fired:" + std::to_string(due),
                            platform::redis::NewLockToken(), "NX", "EX",
                            std::to_string(kFiringMark.count())});
  if (!r.IsOk()) return r.status();
  return r->kind != platform::redis::Reply::Kind::Nil;
}

// Whether this instance won a claim (the job's lock, then its firing); otherwise one line says
// why it skips: Redis could not be asked, or another instance has the job.
bool Won(const platform::Result<bool>& claim, const std::string& key, const char* taken) {
  if (!claim.IsOk()) {
    // Without the claim the job could run on several instances at once: skip it.
    overallhandle::WriteLog("e", "无法获取定时任务锁，本实例跳过", key, claim.Message());
    return false;
  }
  if (!*claim) overallhandle::WriteLog("t", taken, key);
  return *claim;
}

}  // namespace

platform::redis::LockTiming RunLockTiming(const config::kingdeesetup& settings) {
  platform::redis::LockTiming t;
  t.lifetime = settings.LockLifetime > 0 ? seconds(settings.LockLifetime) : kDefaultLifetime;
  t.refresh = settings.LockRefresh > 0 ? seconds(settings.LockRefresh) : milliseconds(0);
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
      overallhandle::WriteLog("e", "无法获取同步锁，本次不执行", lock.key(), taken.Message());
      return false;
    }
    if (*taken) return true;
    // A stopping service starts no run.
    if (platform::StopRequested()) return false;
    platform::concurrency::SleepFor(poll);
  }
}

void RunJob(const Job& job, std::time_t due_time) {
  auto lock = RunLock(job.lock);
  if (!Won(lock->TryAcquire(), lock->key(), "定时任务正由其他实例执行，本实例跳过") ||
      !Won(ClaimFiring(job.lock, due_time), lock->key(),
           "定时任务本次已由其他实例执行，本实例跳过"))
    return;
  {
    const RunLockHeld held(job.lock);
    for (const auto& step : job.steps) {
      // The service is stopping: the steps left wait for the next firing.
      if (platform::StopRequested()) break;
      overallhandle::WriteLog("t", step.start);
      step.run();
      overallhandle::WriteLog("t", step.end);
    }
  }
  auto released = lock->Release();
  if (released.IsOk() && !*released)
    overallhandle::WriteLog("e", "定时任务锁在执行中已失效", lock->key());
}

}  // namespace dockingorganization
