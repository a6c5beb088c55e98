/*
 * Gives the shared step run its gates, fetch, clock and closing report. Reconcile takes the gate,
 * notes the start and fetches, then closes the run through either Done or Ended. Both print one
 * console line and feed the same metrics, so a run that fails early is counted too.
 */
#include "sync/reconcile.hpp"

#include <chrono>

#include "overall/overall.hpp"
#include "platform/console.hpp"
#include "platform/metrics/metrics.hpp"
#include "sync/kingdee_client.hpp"

namespace synchronisation {

void LogLoadFailure(std::string_view table, const Status& status) {
  overall::WriteLog("e", "读取本地数据失败！", table, status.Message());
}

namespace detail {

// One set for the process, built on first use. Reconcile locks it by the step's path, so runs of
// one list wait for each other while different lists may overlap.
platform::concurrency::KeyedMutex& StepGates() {
  static platform::concurrency::KeyedMutex gates;
  return gates;
}

// A failed send leaves two log lines: GetUrl's with the URL, then this one with the step's own
// text.
platform::Result<std::string> Fetch(const StepTexts& t) {
  auto body = GetUrl(ResourceUrl(t.path));
  if (!body.IsOk()) overall::WriteLog("e", t.fetch_failed, body.Message());
  return body;
}

// The steady clock keeps durations right when the system time is changed; a value has meaning only
// as a difference from another.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double Since(int64_t start_ns) { return static_cast<double>(NowNs() - start_ns) / 1e9; }

namespace {

std::string_view OutcomeLabel(StepOutcome outcome) {
  switch (outcome) {
    case StepOutcome::kDone:
      return "done";
    case StepOutcome::kFetchFailed:
      return "fetch_failed";
    case StepOutcome::kDecodeFailed:
      return "decode_failed";
    case StepOutcome::kTablesUnreadable:
      return "tables_unreadable";
    case StepOutcome::kIdsUnknown:
      return "ids_unknown";
    case StepOutcome::kStopped:
      return "stopped";
  }
  // Reached only by a value outside the enumeration; each named outcome returns above.
  return "unknown";
}

std::string_view OutcomeText(StepOutcome outcome) {
  switch (outcome) {
    case StepOutcome::kFetchFailed:
      return "fetch failed";
    case StepOutcome::kDecodeFailed:
      return "decode failed";
    case StepOutcome::kTablesUnreadable:
      return "local tables could not be read";
    case StepOutcome::kIdsUnknown:
      return "a record's id could not be read";
    case StepOutcome::kStopped:
      return "the service is stopping";
    case StepOutcome::kDone:
      break;
  }
  return "done";
}

// Runs are rare: their series are looked up at the end of each.
void Measure(const StepTexts& t, StepOutcome outcome, const StepCounts& c) {
  static const platform::metrics::CounterFamily runs(
      "hr_kingdee_step_runs_total", "Runs of a Kingdee synchronisation step, by how they ended.",
      {"step", "outcome"});
  static const platform::metrics::GaugeFamily last_success(
      "hr_kingdee_step_last_success_timestamp_seconds",
      "Unix time at which a Kingdee synchronisation step last ran to its end.", {"step"});
  static const platform::metrics::CounterFamily records(
      "hr_kingdee_step_records_total",
      "Records of the Kingdee synchronisation steps: fetched from Kingdee, and rows inserted, "
      "updated and disabled.",
      {"step", "kind"});
  runs.With({t.step, OutcomeLabel(outcome)}).Increment();
  // A run that ends early leaves the previous timestamp standing, so its age shows how long the
  // step has gone without completing.
  if (outcome == StepOutcome::kDone)
    last_success.With({t.step}).Set(static_cast<double>(overall::Now()));
  // Added for every outcome: rows written before a stop still count, while a failed fetch or
  // decode adds zeros.
  records.With({t.step, "fetched"}).Increment(static_cast<double>(c.fetched));
  records.With({t.step, "inserted"}).Increment(static_cast<double>(c.inserted));
  records.With({t.step, "updated"}).Increment(static_cast<double>(c.updated));
  records.With({t.step, "disabled"}).Increment(static_cast<double>(c.disabled));
}

}  // namespace

void Done(const StepTexts& t, const StepCounts& c, double seconds) {
  platform::ConsoleLine("kingdee {}: fetched {}, inserted {}, updated {}, disabled {}, {:.3f} s",
                        t.path, c.fetched, c.inserted, c.updated, c.disabled, seconds);
  Measure(t, StepOutcome::kDone, c);
}

// The line can say that nothing was disabled because Reconcile calls this only on paths that
// return before DisableUnlisted.
void Ended(const StepTexts& t, StepOutcome outcome, const StepCounts& counts) {
  platform::ConsoleLine("kingdee {}: {}; nothing disabled", t.path, OutcomeText(outcome));
  Measure(t, outcome, counts);
}

}  // namespace detail
}  // namespace synchronisation
