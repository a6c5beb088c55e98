/*
 * Gives the Kingdee synchronisation steps a mutex for each path, the fetch of a resource body,
 * elapsed-time measurement, and the log and console lines that report how a step went.
 */
#include "api/jindie_docking/dockingorganization/reconcile.hpp"

#include <chrono>
#include <map>
#include <memory>

#include "api/jindie_docking/dockingorganization/kingdee_client.hpp"
#include "platform/console.hpp"

namespace dockingorganization {

void LogLoadFailure(std::string_view table, const Status& status) {
  overallhandle::WriteLog("e", "读取本地数据失败！", table, status.Message());
}

namespace detail {

// Calls with an equal path get the same mutex. Entries are never erased, so the returned reference
// stays valid after mu is released; mu guards only the map, not the work done under a gate.
std::mutex& StepGate(std::string_view path) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> gates;
  std::lock_guard lock(mu);
  auto it = gates.find(path);
  if (it == gates.end())
    it = gates.emplace(std::string(path), std::make_unique<std::mutex>()).first;
  return *it->second;
}

// The failure is logged here but still returned, so a caller must check the result and need not
// log it again.
platform::Result<std::string> Fetch(const StepTexts& t) {
  auto body = GetUrl(ResourceUrl(t.path));
  if (!body.IsOk()) overallhandle::WriteLog("e", t.fetch_failed, body.Message());
  return body;
}

// Read from the steady clock, so a change of the system time cannot distort a duration; only
// differences between two readings mean anything.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A start 1,500,000,000 ns ago gives 1.5.
double Since(int64_t start_ns) { return static_cast<double>(NowNs() - start_ns) / 1e9; }

void ConsoleDone(const StepTexts& t, const StepCounts& c, double seconds) {
  platform::ConsoleLine("kingdee {}: fetched {}, inserted {}, updated {}, disabled {}, {:.3f} s",
                        t.path, c.fetched, c.inserted, c.updated, c.disabled, seconds);
}

void ConsoleEnded(const StepTexts& t, std::string_view why) {
  platform::ConsoleLine("kingdee {}: {}; nothing disabled", t.path, why);
}

}  // namespace detail
}  // namespace dockingorganization
