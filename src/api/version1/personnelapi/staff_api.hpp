// Personnel records on /staff. Stateless; any worker thread.
#pragma once

#include "api/index.hpp"

namespace personnelapi {

class StaffApi {
 public:
  static platform::http::Response Index(const platform::http::Request&) {
    return api::IndexReply("人员档案API");
  }
};

}  // namespace personnelapi
