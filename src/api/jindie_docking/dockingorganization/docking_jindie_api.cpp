#include "api/jindie_docking/dockingorganization/docking_jindie_api.hpp"

#include "api/jindie_docking/dockingorganization/run_lock.hpp"
#include "api/jindie_docking/dockingorganization/synchronisation.hpp"
#include "platform/concurrency/wait_group.hpp"

namespace dockingorganization {

platform::http::Response DockingJinDieApi::DockKingdeeApi(const platform::http::Request&) {
  // The run takes seconds to minutes and blocks on its locks and its tasks: it gets a thread of
  // its own while the request's fiber waits without holding its loop. A position run of any
  // instance holds the lock; this one waits for it rather than skip.
  platform::concurrency::WaitGroup run;
  run.Go([] {
    auto lock = RunLock(kPositionRun);
    if (WaitForRunLock(*lock)) Position();
  });
  run.Wait();
  return overallhandle::Result(overallhandle::kSuccess, overallhandle::Json::object());
}

}  // namespace dockingorganization
