#include "api/jindie_docking/dockingorganization/reconcile.hpp"

#include <chrono>

#include "api/jindie_docking/dockingorganization/kingdee_client.hpp"
#include "platform/console.hpp"

namespace dockingorganization {

void LogLoadFailure(std::string_view table, const Status& status) {
  overallhandle::WriteLog("e", "读取本地数据失败！", table, status.Message());
}

namespace detail {

platform::concurrency::KeyedMutex& StepGates() {
  static platform::concurrency::KeyedMutex gates;
  return gates;
}

platform::Result<std::string> Fetch(const StepTexts& t) {
  auto body = GetUrl(ResourceUrl(t.path));
  if (!body.IsOk()) overallhandle::WriteLog("e", t.fetch_failed, body.Message());
  return body;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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
