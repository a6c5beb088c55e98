// Menu permissions and position grants on /permit. Stateless; any worker thread.
#pragma once

#include "api/index.hpp"

namespace permitpowerapi {

class PermitPowerApi {
 public:
  static platform::http::Response Index(const platform::http::Request&) {
    return api::IndexReply("权限管理入口");
  }
};

}  // namespace permitpowerapi
