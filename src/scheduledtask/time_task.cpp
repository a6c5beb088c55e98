#include "scheduledtask/time_task.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "models/change_feed.hpp"
#include "overall/overall.hpp"
#include "platform/clock.hpp"
#include "platform/concurrency/fiber.hpp"
#include "platform/console.hpp"
#include "platform/cron/cron.hpp"
#include "platform/stop_signals.hpp"
#include "sync/jobs.hpp"
#include "sync/run_lock.hpp"
#include "sync/steps.hpp"

namespace scheduledtask {

namespace sync = synchronisation;

namespace {

// Firings still running, for a stop to wait on.
struct Running {
  std::mutex mu;
  std::condition_variable idle;
  int jobs = 0;
};

Running& Jobs() {
  static auto* running = new Running();  // used by the background loop until the process ends
  return *running;
}

void RunCounted(const NightlyJob& job, std::time_t due) {
  Running& running = Jobs();
  {
    std::lock_guard lock(running.mu);
    // Checked under the lock that WaitForRunningJobs reads the count under: a firing either
    // is counted before the wait looks, or sees the stop and never starts.
    if (platform::StopRequested()) return;
    ++running.jobs;
  }
  sync::RunJob(job, due);
  std::lock_guard lock(running.mu);
  if (--running.jobs == 0) running.idle.notify_all();
}

void PruneChangeRecords() {
  int64_t days = overall::CONSTANT_CONFIG.Load()->Changes.RetainDays;
  if (days <= 0) days = config::kDefaultRetainDays;
  int64_t deleted = 0;
  const auto s = models::PruneChanges(days, &deleted);
  if (!s.IsOk())
    overall::WriteLog("e", "变更记录清理失败", s.Message());
  else
    overall::WriteLog("t", "变更记录清理", deleted);
}

}  // namespace

std::vector<NightlyJob> NightlyJobs() {
  // Each list is reconciled after the lists it refers to, so a job's steps stay together under
  // one lock. The position job shares its lock with the on-demand position run.
  return {
      {{"orgtype-jobclass",
        {{"开始执行行政组织类型对照", "结束执行行政组织类型对照", sync::GetOrgType},
         {"开始执行职务类型对照", "结束执行职务类型对照", sync::JobClass}}},
       "0 30 22 * * *"},
      {{"duties-orgadmin",
        {{"开始执行职务对照", "结束执行职务对照", sync::DutiesContrast},
         {"开始执行行政组织对照", "结束执行行政组织对照", sync::OrgAdmin}}},
       "0 10 23 * * *"},
      {{sync::kPositionRun, {{"开始执行职位对照", "结束执行职位对照", sync::Position}}},
       "0 15 0 * * *"},
  };
}

NightlyJob ChangePruneJob() {
  return {{"change-prune", {{"开始清理变更记录", "结束清理变更记录", PruneChangeRecords}}},
          "0 0 1 * * *"};
}

void TimeTask() {
  platform::ConsoleLine("------------准备启动定时任务--------------");
  // The schedule and every job it fires run as fibers on the background loop, with the same
  // database and Redis clients as requests.
  platform::concurrency::Background().Spawn([] {
    platform::cron::Scheduler scheduler;
    platform::ConsoleLine(
        "{}", platform::clock::UnixTimeToDay(overall::Now(), platform::clock::kFullTime));
    // The expressions are fixed and valid.
    auto jobs = NightlyJobs();
    jobs.push_back(ChangePruneJob());
    for (auto& job : jobs) {
      sync::MarkRunLockHeld(job.lock, false);  // shown before the first run
      (void)scheduler.Add(job.expression, [job](std::time_t due) { RunCounted(job, due); });
    }
    scheduler.Run();
  });
  platform::ConsoleLine("定时任务启动成功！TIME：{}",
                        platform::clock::UnixTimeToDay(overall::Now(), platform::clock::kFullTime));
}

bool WaitForRunningJobs(std::chrono::steady_clock::time_point deadline) {
  Running& running = Jobs();
  std::unique_lock lock(running.mu);
  return running.idle.wait_until(lock, deadline, [&] { return running.jobs == 0; });
}

}  // namespace scheduledtask
