// Kingdee entry point on /dockjindie. Stateless; handlers run on any I/O loop at once.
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
