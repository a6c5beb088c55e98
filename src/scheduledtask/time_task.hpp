// The nightly Kingdee synchronisation: organization types and job classes at 22:30, duties and
// administrative organizations at 23:10, positions at 00:15, local time; each firing on a
// thread of its own. Every instance of the service schedules the jobs; each firing runs on the
// one instance that takes the job's Redis lock first.
#pragma once

#include <ctime>
#include <functional>
#include <string_view>
#include <vector>

namespace scheduledtask {

struct TracedStep {
  std::string_view start;  // trace line before the step
  std::string_view end;    // trace line after it, whatever the step met
  std::function<void()> run;
};

struct NightlyJob {
  std::string_view expression;  // six fields, seconds first
  std::string_view lock;        // name of its Redis lock
  std::vector<TracedStep> steps;
};

// The three jobs in firing order.
std::vector<NightlyJob> NightlyJobs();

// Runs the steps in order, each enclosed in its trace lines (class "t").
void RunTraced(const std::vector<TracedStep>& steps);

// Runs the steps of the firing due at `due` when this instance takes the job's lock and no
// instance has run that firing yet; otherwise, and when Redis cannot be asked, writes one line
// to the operation log and returns. The lock is held, and refreshed, for the whole run.
void RunOnce(const NightlyJob& job, std::time_t due);

// Starts the scheduler on a thread of its own and returns.
void TimeTask();

}  // namespace scheduledtask
