// The nightly Kingdee synchronisation: organization types and job classes at 22:30, duties and
// administrative organizations at 23:10, positions at 00:15, local time; each firing on a
// thread of its own.
#pragma once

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
  std::vector<TracedStep> steps;
};

// The three jobs in firing order.
std::vector<NightlyJob> NightlyJobs();

// Runs the steps in order, each enclosed in its trace lines (class "t").
void RunTraced(const std::vector<TracedStep>& steps);

// Starts the scheduler on a thread of its own and returns.
void TimeTask();

}  // namespace scheduledtask
