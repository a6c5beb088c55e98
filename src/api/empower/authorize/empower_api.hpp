// Token issue for registered client systems on /empower. Stateless; any worker thread.
#pragma once

#include "api/index.hpp"

namespace authorize {

class EmpowerApi {
 public:
  static platform::http::Response Index(const platform::http::Request&) {
    return api::IndexReply("组织管理入口");
  }
};

}  // namespace authorize
