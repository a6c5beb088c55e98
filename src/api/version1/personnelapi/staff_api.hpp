// Personnel records on /staff. Stateless; handlers run on any I/O loop at once.
#pragma once

#include "api/index.hpp"

namespace personnelapi {

class StaffApi {
 public:
  static platform::http::Response Index(const platform::http::Request&) {
    return api::IndexReply("人员档案API");
  }
  // One page of enabled staff with personal details and the names they refer to.
  static platform::http::Response StaffList(const platform::http::Request& req);
  // A new staff member with the detail rows, written before the answer.
  static platform::http::Response AddStaff(const platform::http::Request& req);
  // Adds one role to a person's role list.
  static platform::http::Response AllocationOfRights(const platform::http::Request& req);
};

}  // namespace personnelapi
