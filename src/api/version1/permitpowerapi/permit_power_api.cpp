// The menu tree for picking grants, and the grants stored in a position row (position.menu_permit
// and position.button_permit, each the JSON text of a list of ids).
#include "api/version1/permitpowerapi/permit_power_api.hpp"

#include <string>
#include <vector>

#include "api/handler_rules.hpp"
#include "models/access_control.hpp"
#include "models/menu_tree.hpp"
#include "models/organization.hpp"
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
  q.Where("m_steat = 1").Order("m_sort ASC").Order("m_id ASC");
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
  models::Position stored;
  if (!stored.GetCont({{"id", in.Id}}, "id").IsOk())
    return overallhandle::Result(overallhandle::kNotFound, overallhandle::FailureData());
  const std::string menus = models::EncodeGrants(in.MenuPermit);
  const std::string buttons = models::EncodeGrants(in.ButtonPermit);
  const int64_t now = overall::Now();
  if (!models::Position{}
           .EiteCont({{"id", in.Id}},
                     {{"time", now}, {"menu_permit", menus}, {"button_permit", buttons}})
           .IsOk())
    return overallhandle::Result(overallhandle::kUpdateFailed, overallhandle::FailureData());
  // The texts are answered as byte strings, that is in Base64.
  return overallhandle::Result(
      overallhandle::kSuccess,
      ChangeSetJson({{"time", now},
                     {"menu_permit", platform::crypto::Base64Encode(menus)},
                     {"button_permit", platform::crypto::Base64Encode(buttons)}}));
}

}  // namespace permitpowerapi
