#include "api/dockkingdee/docking_jindie_api.hpp"

#include <exception>

#include "platform/concurrency/fiber.hpp"
#include "platform/console.hpp"
#include "sync/run_lock.hpp"
#include "sync/steps.hpp"

namespace dockkingdee {

namespace sync = synchronisation;

platform::http::Response DockingJinDieApi::DockKingdeeApi(const platform::http::Request&) {
  // The run takes seconds to minutes: it runs on the background loop, as the nightly runs do,
  // while the request's fiber waits without holding its loop. A position run of any instance
  // holds the lock; this one waits for it rather than skip.
  // Whatever the run met, the answer is the same: a failure is reported, never passed on.
  platform::concurrency::RunInBackground([] {
    try {
      auto lock = sync::RunLock(sync::kPositionRun);
      if (sync::WaitForRunLock(*lock)) {
        const sync::RunLockHeld held(sync::kPositionRun);
        sync::Position();
      }
    } catch (const std::exception& e) {
      platform::ConsoleLine("[Kingdee] position run failed: {}", e.what());
    } catch (...) {
      platform::ConsoleLine("[Kingdee] position run failed: unknown exception");
    }
  });
  return overallhandle::Result(overallhandle::kSuccess, overallhandle::Json::object());
}

}  // namespace dockkingdee
