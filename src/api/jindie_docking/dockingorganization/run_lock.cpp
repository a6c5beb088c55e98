#include "api/jindie_docking/dockingorganization/run_lock.hpp"

#include <algorithm>
#include <thread>

#include "overall/overall.hpp"
#include "overall/overallhandle/write_log.hpp"

namespace dockingorganization {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr seconds kDefaultLifetime{60};
constexpr seconds kDefaultPoll{1};
// How long a firing stays marked as taken: far beyond any clock difference between instances,
// far below the day until the job's next firing.
constexpr seconds kFiringMark{3600};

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

bool WaitForRunLock(platform::redis::Lock& lock) {
  const milliseconds poll = RunLockPoll(overall::CONSTANT_CONFIG.Load()->Kingdee);
  for (;;) {
    auto taken = lock.TryAcquire();
    if (!taken.IsOk()) {
      overallhandle::WriteLog("e", "无法获取同步锁，本次不执行", lock.key(), taken.Message());
      return false;
    }
    if (*taken) return true;
    std::this_thread::sleep_for(poll);
  }
}

platform::Result<bool> ClaimFiring(std::string_view name, std::time_t due) {
  const auto& client = overall::CONSTANT_REDIS3;
  if (client == nullptr) return platform::Status::Error("redis: no client");
  auto r = client->Command({"SET", RunLockKey(name) + ":fired:" + std::to_string(due),
                            platform::redis::NewLockToken(), "NX", "EX",
                            std::to_string(kFiringMark.count())});
  if (!r.IsOk()) return r.status();
  return r->kind != platform::redis::Reply::Kind::Nil;
}

}  // namespace dockingorganization
