// Organization classes, organizations, duty classes, duties and positions on /org.
// Stateless; every handler may run on any I/O loop at once.
#pragma once

#include "api/index.hpp"

namespace administrativeorganization {

using platform::http::Request;
using platform::http::Response;

class OrganizationApi {
 public:
  static Response Index(const Request&) { return api::IndexReply("组织管理入口"); }

  // Organization classes.
  static Response GovClassList(const Request& req);
  static Response AddGovClass(const Request& req);
  static Response GetGovClassCont(const Request& req);
  static Response EiteGovClassCont(const Request& req);
  static Response EiteGovClassStateOrDel(const Request& req);

  // Duty classes.
  static Response DutiesClassList(const Request& req);
  static Response AddDutiesClass(const Request& req);
  static Response GetDutiesClassInfo(const Request& req);
  static Response EiteDutiesClassInfo(const Request& req);
  static Response DelDutiesClassInfo(const Request& req);

  // Duties.
  static Response DutiesList(const Request& req);
  static Response GetDutiesCont(const Request& req);
  static Response AddDutiesCont(const Request& req);
  static Response EiteDutiesInfo(const Request& req);
  static Response EiteDutiesStatOrDel(const Request& req);

  // Administrative organizations and their tree.
  static Response GovList(const Request& req);
  static Response GetGovCont(const Request& req);
  static Response AddGovCont(const Request& req);
  static Response EiteGovCont(const Request& req);
  static Response EiteGovStateOrDel(const Request& req);
  static Response GovThree(const Request& req);

  // Positions and the menu tree of one position's grants.
  static Response PositionList(const Request& req);
  static Response AddPositionCont(const Request& req);
  static Response GetPositionCont(const Request& req);
  static Response EitePositionCont(const Request& req);
  static Response EitePositionStateOrDel(const Request& req);
  static Response GetPositionRole(const Request& req);
};

}  // namespace administrativeorganization
