#include "api/jindie_docking/dockingorganization/docking_jindie_api.hpp"

#include "api/jindie_docking/dockingorganization/synchronisation.hpp"
#include "platform/concurrency/wait_group.hpp"

namespace dockingorganization {

platform::http::Response DockingJinDieApi::DockKingdeeApi(const platform::http::Request&) {
  // The run takes seconds to minutes and blocks on its gate and its tasks: it gets a thread of
  // its own while the request's fiber waits without holding its loop.
  platform::concurrency::WaitGroup run;
  run.Go([] { Position(); });
  run.Wait();
  return overallhandle::Result(overallhandle::kSuccess, overallhandle::Json::object());
}

}  // namespace dockingorganization
