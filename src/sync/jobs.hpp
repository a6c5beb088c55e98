// The nightly jobs: steps that run together, in order, on the one instance that takes the job's
// Redis lock for a firing.
#pragma once

#include <ctime>
#include <functional>
#include <string_view>
#include <vector>

namespace synchronisation {

struct TracedStep {
  std::string_view start;  // trace line before the step
  std::string_view end;    // trace line after it, whatever the step met
  std::function<void()> run;
};

// Steps that run together, in order, under one Redis lock.
struct Job {
  std::string_view lock;  // name of its Redis lock
  std::vector<TracedStep> steps;
};

// Runs the steps of the job's firing due at due_time (Unix seconds), each enclosed in its trace
// lines (class "t"), when this instance takes the job's lock and no instance has run that firing
// yet; otherwise, and when Redis cannot be asked, writes one line to the operation log and
// returns. The lock is held, and refreshed, for the whole run. Runs as a fiber of the background
// loop and waits there as long as the job runs.
void RunJob(const Job& job, std::time_t due_time);

}  // namespace synchronisation
