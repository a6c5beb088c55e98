#include "apirouter/router_groups.hpp"

#include "api/empower/authorize/empower_api.hpp"
#include "api/jindie_docking/dockingorganization/docking_jindie_api.hpp"
#include "api/version1/administrativeorganization/organization_api.hpp"
#include "api/version1/permitpowerapi/permit_power_api.hpp"
#include "api/version1/personnelapi/staff_api.hpp"
#include "api/version1/shiyan/shiyan_api.hpp"

namespace apirouter {

namespace {
RouterGroup EntryGroup(const RouterGroup& parent, const char* path,
                       const platform::http::Handler& index) {
  RouterGroup g = parent.Group(path);
  g.GET("", index);
  g.POST("", index);
  return g;
}
}  // namespace

void EmpowerApiRouter::InitRouterGroup(const RouterGroup& parent) {
  EntryGroup(parent, "empower", authorize::EmpowerApi::Index);
}

void DockingJindieApiRouter::InitRouterGroup(const RouterGroup& parent) {
  EntryGroup(parent, "dockjindie", dockingorganization::DockingJinDieApi::Index);
}

void OrganizationRoute::InitRouterGroup(const RouterGroup& parent) {
  using administrativeorganization::OrganizationApi;
  EntryGroup(parent, "org", OrganizationApi::Index);
}

void PermitPower::InitRouterGroup(const RouterGroup& parent) {
  EntryGroup(parent, "permit", permitpowerapi::PermitPowerApi::Index);
}

void PersonnelRoute::InitRouterGroup(const RouterGroup& parent) {
  EntryGroup(parent, "staff", personnelapi::StaffApi::Index);
}

void ShiyanApiRouter::InitRouterGroup(const RouterGroup& parent) {
  EntryGroup(parent, "shiyan", shiyan::ShiYan::Index);
}

}  // namespace apirouter
