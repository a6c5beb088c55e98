/*
 * Builds the engine that RunItem serves: global middleware first, then the routes, registered on
 * two groups that share the root path and differ in whether the token check runs. One
 * configuration snapshot decides which routes exist and which need a token, so a later reload of
 * the file changes neither until a restart.
 */
#include "initialization/route/initial_router.hpp"

#include "api/docs/reference_page.hpp"
#include "api/health/health_api.hpp"
#include "api/index.hpp"
#include "apirouter/router_groups.hpp"
#include "identification/validator.hpp"
#include "overall/overall.hpp"

namespace initialization {

using namespace apirouter;

std::unique_ptr<platform::http::Engine> InitialRouter() {
  const auto config = overall::CONSTANT_CONFIG.Load();
  std::vector<platform::http::Middleware> global;
  if (config->Appsetup.AccessLog) global.push_back(platform::http::RequestLogger());
  global.push_back(platform::http::Recovery());
  auto engine =
      std::make_unique<platform::http::Engine>(std::move(global), config->Appsetup.Metrics);

  // Hands every request on unchanged, so Validator alone decides who gets through the protected
  // group.
  auto pass_through = [](const platform::http::Request&, const platform::http::Next& next) {
    return next();
  };
  auto public_group = engine->Group("/");
  auto protected_group = engine->Group("/", {identification::Validator(), pass_through});
  // Picks the group for the DockingJindie and Organization routes: with ProtectOrg false they
  // answer without a token.
  const auto& open_or_protected = config->Appsetup.ProtectOrg ? protected_group : public_group;

  public_group.GET("/", api::Health);
  public_group.POST("test", api::Health);
  // Probes and scrapers send no token, whatever protectorg says.
  public_group.GET("healthz", api::HealthApi::Healthz);
  public_group.GET("readyz", api::HealthApi::Readyz);
  // Read from the same snapshot as the engine's own Metrics argument, so the two cannot disagree.
  if (config->Appsetup.Metrics) public_group.GET("metrics", api::Metrics);
  // A reader of the page gains a token on it before calling a protected route.
  if (config->Appsetup.Docs) api::ReferencePage::InitRouterGroup(public_group);
  EmpowerApiRouter::InitRouterGroup(public_group);
  DockingJindieApiRouter::InitRouterGroup(open_or_protected);
  // Bound to the protected group directly: turning ProtectOrg off does not open these routes.
  ShiyanApiRouter::InitRouterGroup(protected_group);
  PermitPower::InitRouterGroup(protected_group);
  OrganizationRoute::InitRouterGroup(open_or_protected);
  PersonnelRoute::InitRouterGroup(protected_group);
  ChangeFeedRoute::InitRouterGroup(protected_group);
  return engine;
}

}  // namespace initialization
