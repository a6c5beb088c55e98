#include "scheduledtask/time_task.hpp"

#include <thread>

#include "api/jindie_docking/dockingorganization/run_lock.hpp"
#include "api/jindie_docking/dockingorganization/synchronisation.hpp"
#include "overall/overall.hpp"
#include "overall/overallhandle/utilities.hpp"
#include "overall/overallhandle/write_log.hpp"
#include "platform/console.hpp"
#include "platform/cron/cron.hpp"

namespace scheduledtask {

namespace sync = dockingorganization;

std::vector<NightlyJob> NightlyJobs() {
  // Each list is reconciled after the lists it refers to, so a job's steps stay together under
  // one lock. The position job shares its lock with the on-demand position run.
  return {
      {"0 30 22 * * *",
       "orgtype-jobclass",
       {{"开始执行行政组织类型对照", "结束执行行政组织类型对照", sync::GetOrgType},
        {"开始执行职务类型对照", "结束执行职务类型对照", sync::JobClass}}},
      {"0 10 23 * * *",
       "duties-orgadmin",
       {{"开始执行职务对照", "结束执行职务对照", sync::DutiesContrast},
        {"开始执行行政组织对照", "结束执行行政组织对照", sync::OrgAdmin}}},
      {"0 15 0 * * *",
       sync::kPositionRun,
       {{"开始执行职位对照", "结束执行职位对照", sync::Position}}},
  };
}

void RunTraced(const std::vector<TracedStep>& steps) {
  for (const auto& step : steps) {
    overallhandle::WriteLog("t", step.start);
    step.run();
    overallhandle::WriteLog("t", step.end);
  }
}

namespace {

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

void RunOnce(const NightlyJob& job, std::time_t due) {
  auto lock = sync::RunLock(job.lock);
  if (!Won(lock->TryAcquire(), lock->key(), "定时任务正由其他实例执行，本实例跳过") ||
      !Won(sync::ClaimFiring(job.lock, due), lock->key(),
           "定时任务本次已由其他实例执行，本实例跳过"))
    return;
  RunTraced(job.steps);
  auto released = lock->Release();
  if (released.IsOk() && !*released)
    overallhandle::WriteLog("e", "定时任务锁在执行中已失效", lock->key());
}

void TimeTask() {
  platform::ConsoleLine("------------准备启动定时任务--------------");
  std::thread([] {
    platform::cron::Scheduler scheduler;
    platform::ConsoleLine("{}", overallhandle::UnixTimeToDay(overall::Now(), 50));
    // The expressions are fixed and valid.
    for (auto& job : NightlyJobs())
      scheduler.Add(job.expression, [job](std::time_t due) { RunOnce(job, due); });
    scheduler.Run();
  }).detach();
  platform::ConsoleLine("定时任务启动成功！TIME：{}",
                        overallhandle::UnixTimeToDay(overall::Now(), 50));
}

}  // namespace scheduledtask
