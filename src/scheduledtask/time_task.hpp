// The nightly Kingdee synchronisation: organization types and job classes at 22:30, duties and
// administrative organizations at 23:10, positions at 00:15, local time, and the prune of old
// change records at 01:00; each firing as a fiber
// of the background loop. Every instance of the service schedules the jobs; each firing runs on the
// one instance that takes the job's Redis lock first.
#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "sync/jobs.hpp"

namespace scheduledtask {

// A job of the synchronisation and when it fires.
struct NightlyJob : synchronisation::Job {
  std::string_view expression;  // six fields, seconds first
};

// The three jobs in firing order.
std::vector<NightlyJob> NightlyJobs();

// The prune of the change records the feed has served, at 01:00, after the synchronisation, with
// its own lock; scheduled with the jobs above.
NightlyJob ChangePruneJob();

// Starts the scheduler as a fiber of the background loop and returns. Once a stop is requested
// (platform::StopRequested) no further firing starts.
void TimeTask();

// Waits until no firing runs any more, or until deadline: true when none runs. A running job
// ends at its next safe point once a stop is requested.
bool WaitForRunningJobs(std::chrono::steady_clock::time_point deadline);

}  // namespace scheduledtask
