/*
 * Builds the URL tree of the API by binding path strings to static handler functions. Each
 * InitRouterGroup derives a group from the parent it is handed, and the parent supplies whatever
 * precedes the group's path. Groups with an entry go through EntryGroup, which answers the bare
 * group path, and then add their POST routes to the group it returns. The builders keep no state
 * and do not depend on each other.
 */
#include "apirouter/router_groups.hpp"

#include "api/dockkingdee/docking_jindie_api.hpp"
#include "api/empower/authorize/empower_api.hpp"
#include "api/version1/administrativeorganization/organization_api.hpp"
#include "api/version1/changefeed/change_feed_api.hpp"
#include "api/version1/permitpowerapi/permit_power_api.hpp"
#include "api/version1/personnelapi/staff_api.hpp"
#include "api/version1/shiyan/shiyan_api.hpp"

namespace apirouter {

namespace {
// Makes the child group and binds index to its bare path. The empty route string adds no segment,
// so with path "staff" the index answers at staff itself, and routes added to the returned group
// land below it, such as staff/addstaff.
RouterGroup EntryGroup(const RouterGroup& parent, const char* path,
                       const platform::http::Handler& index) {
  RouterGroup g = parent.Group(path);
  g.GET("", index);
  g.POST("", index);
  return g;
}
}  // namespace

void EmpowerApiRouter::InitRouterGroup(const RouterGroup& parent) {
  RouterGroup g = EntryGroup(parent, "empower", authorize::EmpowerApi::Index);
  g.POST("gaintoken", authorize::EmpowerApi::GainToken);
}

void DockingJindieApiRouter::InitRouterGroup(const RouterGroup& parent) {
  using dockkingdee::DockingJinDieApi;
  RouterGroup g = EntryGroup(parent, "dockjindie", DockingJinDieApi::Index);
  g.POST("dockkingdeeapi", DockingJinDieApi::DockKingdeeApi);
}

// The path strings are what callers send and are independent of the handler names: utiesclasslist
// runs DutiesClassList and eitedutiescont runs EiteDutiesInfo. A mistyped handler fails to
// compile, but a changed string still compiles and turns existing callers away.
void OrganizationRoute::InitRouterGroup(const RouterGroup& parent) {
  using administrativeorganization::OrganizationApi;
  RouterGroup g = EntryGroup(parent, "org", OrganizationApi::Index);
  g.POST("adddutiesclass", OrganizationApi::AddDutiesClass);
  g.POST("utiesclasslist", OrganizationApi::DutiesClassList);
  g.POST("getutiesclassinfo", OrganizationApi::GetDutiesClassInfo);
  g.POST("eiteutiesclassinfo", OrganizationApi::EiteDutiesClassInfo);
  g.POST("delutiesclassinfo", OrganizationApi::DelDutiesClassInfo);
  g.POST("dutieslist", OrganizationApi::DutiesList);
  g.POST("getdutiescont", OrganizationApi::GetDutiesCont);
  g.POST("adddutiescont", OrganizationApi::AddDutiesCont);
  g.POST("eitedutiescont", OrganizationApi::EiteDutiesInfo);
  g.POST("eitedutiesstatordel", OrganizationApi::EiteDutiesStatOrDel);
  g.POST("govclasslist", OrganizationApi::GovClassList);
  g.POST("getgovclasscont", OrganizationApi::GetGovClassCont);
  g.POST("addgovclass", OrganizationApi::AddGovClass);
  g.POST("eitegovclasscont", OrganizationApi::EiteGovClassCont);
  g.POST("eitegovclassstateordel", OrganizationApi::EiteGovClassStateOrDel);
  g.POST("govlist", OrganizationApi::GovList);
  g.POST("getgovcont", OrganizationApi::GetGovCont);
  g.POST("addgovcont", OrganizationApi::AddGovCont);
  g.POST("eitegovcont", OrganizationApi::EiteGovCont);
  g.POST("eitegovstateordel", OrganizationApi::EiteGovStateOrDel);
  g.POST("govthree", OrganizationApi::GovThree);
  g.POST("positionlist", OrganizationApi::PositionList);
  g.POST("getpositioncont", OrganizationApi::GetPositionCont);
  g.POST("addpositioncont", OrganizationApi::AddPositionCont);
  g.POST("eitepositioncont", OrganizationApi::EitePositionCont);
  g.POST("eitepositionstateordel", OrganizationApi::EitePositionStateOrDel);
  g.POST("getpositionrole", OrganizationApi::GetPositionRole);
}

void PermitPower::InitRouterGroup(const RouterGroup& parent) {
  using permitpowerapi::PermitPowerApi;
  RouterGroup g = EntryGroup(parent, "permit", PermitPowerApi::Index);
  g.POST("permitlist", PermitPowerApi::PermitPowerList);
  g.POST("positionallotment", PermitPowerApi::PositionAllotment);
}

void PersonnelRoute::InitRouterGroup(const RouterGroup& parent) {
  using personnelapi::StaffApi;
  RouterGroup g = EntryGroup(parent, "staff", StaffApi::Index);
  g.POST("stafflist", StaffApi::StaffList);
  g.POST("addstaff", StaffApi::AddStaff);
  g.POST("allocationofrights", StaffApi::AllocationOfRights);
  g.POST("kingdeehr", StaffApi::NewKingdee);
}

// The route shiyan/shiyan is not the entry: it writes role 58 to people without one, while a POST
// to the bare group path only returns the index reply.
void ShiyanApiRouter::InitRouterGroup(const RouterGroup& parent) {
  using shiyan::ShiYan;
  RouterGroup g = EntryGroup(parent, "shiyan", ShiYan::Index);
  g.POST("shiyan", ShiYan::ShiyanCont);
  g.POST("personnelmigration", ShiYan::PersonnelMigration);
  g.POST("shitu", ShiYan::Shitu);
}

void ChangeFeedRoute::InitRouterGroup(const RouterGroup& parent) {
  using changefeed::ChangeFeedApi;
  // EntryGroup is not used because it would also bind POST, and the bare path here serves the feed
  // itself.
  RouterGroup g = parent.Group("changes");
  g.GET("", ChangeFeedApi::Changes);
  // The two segments fill the placeholders: changes/x/7 gives type x and id 7.
  g.GET("{type}/{id}", ChangeFeedApi::EntityChanges);
}

}  // namespace apirouter
