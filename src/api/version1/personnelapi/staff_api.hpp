// Personnel records on /staff. Stateless; handlers run on any I/O loop at once.
#pragma once

#include "api/index.hpp"

namespace personnelapi {

class StaffApi {
 public:
  static platform::http::Response Index(const platform::http::Request&) {
    return api::IndexReply("人员档案API");
  }
  // Kingdee personnel push (kingdee_intake.cpp).
  static platform::http::Response NewKingdee(const platform::http::Request& req);
};

}  // namespace personnelapi
