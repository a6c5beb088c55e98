// Route-group builders, one per URL group. Each registers GET and POST on the group path
// (the group's entry) and then its POST routes, under the parent it is given; the change feed,
// read with GET only, has no entry.
#pragma once

#include "platform/http/http.hpp"

namespace apirouter {

using platform::http::RouterGroup;

struct EmpowerApiRouter {
  static void InitRouterGroup(const RouterGroup& parent);
};
struct DockingJindieApiRouter {
  static void InitRouterGroup(const RouterGroup& parent);
};
struct OrganizationRoute {
  static void InitRouterGroup(const RouterGroup& parent);
};
struct PermitPower {
  static void InitRouterGroup(const RouterGroup& parent);
};
struct PersonnelRoute {
  static void InitRouterGroup(const RouterGroup& parent);
};
// GET only: the change feed and an entity's history; no entry route.
struct ChangeFeedRoute {
  static void InitRouterGroup(const RouterGroup& parent);
};
struct ShiyanApiRouter {
  static void InitRouterGroup(const RouterGroup& parent);
};

}  // namespace apirouter
