#include "sync/jobs.hpp"

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "overall/overall.hpp"
#include "platform/redis/lock.hpp"
#include "platform/stop_signals.hpp"
#include "sync/run_lock.hpp"

namespace synchronisation {

namespace {

using std::chrono::seconds;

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
    overall::WriteLog("e", "无法获取定时任务锁，本实例跳过", key, claim.Message());
    return false;
  }
  if (!*claim) overall::WriteLog("t", taken, key);
  return *claim;
}

}  // namespace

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
      overall::WriteLog("t", step.start);
      step.run();
      overall::WriteLog("t", step.end);
    }
  }
  auto released = lock->Release();
  if (released.IsOk() && !*released)
    overall::WriteLog("e", "定时任务锁在执行中已失效", lock->key());
}

}  // namespace synchronisation
