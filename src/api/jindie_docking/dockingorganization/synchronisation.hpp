// The five Kingdee synchronisation steps, and the nightly jobs made of them. Each step brings one
// organization table in line with its Kingdee list and reports only through the operation log
// (and a console line). Safe to call from any plain thread; runs of one step wait for each other.
#pragma once

#include <ctime>
#include <functional>
#include <string_view>
#include <vector>

namespace dockingorganization {

void GetOrgType();      // organization types -> administrative_organization_type
void JobClass();        // job classes -> job_class
void DutiesContrast();  // duties -> duties
void OrgAdmin();        // administrative units -> administrative_organization
void Position();        // positions -> position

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
// returns. The lock is held, and refreshed, for the whole run. Blocks: call it on a plain thread.
void RunJob(const Job& job, std::time_t due_time);

}  // namespace dockingorganization
