// Kingdee entry points on /dockjindie. Stateless; handlers run on any I/O loop at once.
#pragma once

#include "api/index.hpp"

namespace dockkingdee {

class DockingJinDieApi {
 public:
  static platform::http::Response Index(const platform::http::Request&) {
    return api::IndexReply("金蝶对接入口");
  }
  // Waits for the position lock (held by any instance's position run), runs the position
  // synchronisation to its end, then answers code 0 with {} whatever it met; its outcomes are in
  // the operation log. When Redis cannot be asked for the lock, nothing runs. The body is not read.
  static platform::http::Response DockKingdeeApi(const platform::http::Request&);
};

}  // namespace dockkingdee
