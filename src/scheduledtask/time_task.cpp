#include "scheduledtask/time_task.hpp"

#include <thread>

#include "api/jindie_docking/dockingorganization/run_lock.hpp"
#include "overall/overall.hpp"
#include "overall/overallhandle/utilities.hpp"
#include "platform/console.hpp"
#include "platform/cron/cron.hpp"

namespace scheduledtask {

namespace sync = dockingorganization;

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

void TimeTask() {
  platform::ConsoleLine("------------准备启动定时任务--------------");
  std::thread([] {
    platform::cron::Scheduler scheduler;
    platform::ConsoleLine("{}",
                          overallhandle::UnixTimeToDay(overall::Now(), overallhandle::kFullTime));
    // The expressions are fixed and valid.
    for (auto& job : NightlyJobs()) {
      sync::MarkRunLockHeld(job.lock, false);  // shown before the first run
      (void)scheduler.Add(job.expression, [job](std::time_t due) { sync::RunJob(job, due); });
    }
    scheduler.Run();
  }).detach();
  platform::ConsoleLine("定时任务启动成功！TIME：{}",
                        overallhandle::UnixTimeToDay(overall::Now(), overallhandle::kFullTime));
}

}  // namespace scheduledtask
