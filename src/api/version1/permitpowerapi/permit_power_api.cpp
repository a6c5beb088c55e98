// The menu tree for picking grants, and the grants stored in a position row (position.menu_permit
// and position.button_permit, each the JSON text of a list of ids).
#include "api/version1/permitpowerapi/permit_power_api.hpp"

#include <string>
#include <vector>

#include "api/handler_rules.hpp"
#include "models/access_control.hpp"
#include "models/menu_tree.hpp"
#include "models/organization.hpp"
#include "models/organization_writes.hpp"
#include "platform/crypto/base64.hpp"

namespace permitpowerapi {

using namespace api;  // the shared handler rules

namespace {

struct PositionAllotmentType {
  std::string Id;
  platform::record::OptionalIntList MenuPermit;
  platform::record::OptionalIntList ButtonPermit;
  HR_REQUEST(PositionAllotmentType, In("id", &R::Id), In("menupermit", &R::MenuPermit),
             In("buttonpermit", &R::ButtonPermit))
};

}  // namespace

Response PermitPowerApi::PermitPowerList(const Request&) {
  std::vector<models::SystemMenu> menus;
  auto q = models::QueryOf<models::SystemMenu>();
  // A disabled menu is not read, so its whole subtree drops out.
  using models::SystemMenu;
  q.Where(models::ColumnEquals(&SystemMenu::State), 1)
      .Order("`" + models::Col(&SystemMenu::Sort) + "` ASC")
      .Order("`" + models::Col(&SystemMenu::Id) + "` ASC");
  if (!q.Find(menus).IsOk())
    return overallhandle::Result(overallhandle::kQueryFailed, overallhandle::FailureData());
  std::vector<int64_t> ids;
  ids.reserve(menus.size());
  for (const auto& m : menus) ids.push_back(m.Id);
  const auto operations = models::MenuOperationsOf(ids);
  const auto tree = models::MenuThreePermit(0, menus, operations);
  return overallhandle::ResultWritten(
      overallhandle::kSuccess, [&](std::string& body) { models::AppendMenuThreeJson(body, tree); });
}

Response PermitPowerApi::PositionAllotment(const Request& req) {
  PositionAllotmentType in;
  if (auto bad = BindOr100(req, in)) return *bad;
  if (in.Id.empty()) return overallhandle::Result(overallhandle::kEmpty, "");
  // The id goes into the conditions as sent; the database converts it.
  const auto granted = models::GrantMenus(
      {.position_id_text = in.Id, .menus = in.MenuPermit, .buttons = in.ButtonPermit});
  if (granted.status != models::WriteStatus::kDone) return EditAnswer(granted);
  // The texts are answered as byte strings, that is in Base64.
  ValueMap answered = granted.changes;
  for (const std::string& grants :
       {models::Col(&models::Position::MenuPermit), models::Col(&models::Position::ButtonPermit)})
    answered[grants] =
        platform::crypto::Base64Encode(platform::record::ValueAs<std::string>(answered[grants]));
  return overallhandle::Result(overallhandle::kSuccess, ChangeSetJson(answered));
}

}  // namespace permitpowerapi
