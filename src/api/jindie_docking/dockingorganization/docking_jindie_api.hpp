// Kingdee entry point on /dockjindie. Stateless; any worker thread.
#pragma once

#include "api/index.hpp"

namespace dockingorganization {

class DockingJinDieApi {
 public:
  static platform::http::Response Index(const platform::http::Request&) {
    return api::IndexReply("金蝶对接入口");
  }
};

}  // namespace dockingorganization
