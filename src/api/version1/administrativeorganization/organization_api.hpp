// Organization classes, organizations, duty classes, duties and positions on /org.
// Stateless; every handler may run on any worker thread at once.
#pragma once

#include "api/index.hpp"

namespace administrativeorganization {

using platform::http::Request;
using platform::http::Response;

class OrganizationApi {
 public:
  static Response Index(const Request&) { return api::IndexReply("组织管理入口"); }
};

}  // namespace administrativeorganization
