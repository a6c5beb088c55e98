// Menu permissions and position grants on /permit. Stateless; handlers run on any I/O loop at once.
#pragma once

#include "api/index.hpp"

namespace permitpowerapi {

class PermitPowerApi {
 public:
  static platform::http::Response Index(const platform::http::Request&) {
    return api::IndexReply("权限管理入口");
  }
  // The tree of enabled menus, each with its buttons.
  static platform::http::Response PermitPowerList(const platform::http::Request& req);
  // Replaces the menu and button grants of one position.
  static platform::http::Response PositionAllotment(const platform::http::Request& req);
};

}  // namespace permitpowerapi
