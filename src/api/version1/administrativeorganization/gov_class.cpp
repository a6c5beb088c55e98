// Organization classes (administrative_organization_type).
#include "api/handler_rules.hpp"
#include "api/version1/administrativeorganization/organization_api.hpp"
#include "models/organization.hpp"

namespace administrativeorganization {

using namespace api;  // the shared handler rules

namespace {

using models::AdministrativeOrganizationType;
using overallhandle::kDuplicate;
using overallhandle::kEmpty;
using overallhandle::kSuccess;

struct selectNameOrState : overallhandle::PageTurning, overallhandle::StateOverall {
  std::string Name;
  int64_t Level = 0;
  HR_REQUEST(selectNameOrState, kPaging, In("name", &R::Name), kState, In("level", &R::Level))
};

struct addGovClassInfo {
  std::string Name;
  int64_t Level = 0;
  HR_REQUEST(addGovClassInfo, In("name", &R::Name), In("level", &R::Level))
};

struct eiteGovClassInfo : overallhandle::GetId {
  std::string Name;
  int64_t Level = 0;
  HR_REQUEST(eiteGovClassInfo, kId, In("name", &R::Name), In("level", &R::Level))
};

// Class names are unique over every state, deleted rows included.
platform::Result<std::optional<std::string>> ClassNameTaken(const std::string& name) {
  return TakenName(models::QueryOf<AdministrativeOrganizationType>().Where("`name` = ?", name));
}

}  // namespace

Response OrganizationApi::GovClassList(const Request& req) {
  selectNameOrState in;
  BindLenient(req, in);
  NormalizePaging(in);
  auto q = models::QueryOf<AdministrativeOrganizationType>();
  if (in.State != 0)
    q.Where("state = ?", in.State);
  else
    q.Where("state IN ?", std::vector<int64_t>{1, 2});
  if (!in.Name.empty()) q.Where("name LIKE ?", "%" + in.Name + "%");
  if (in.Level != 0) q.Where("`level` = ?", in.Level);
  return PagedAnswer<AdministrativeOrganizationType>(q, in);
}

Response OrganizationApi::AddGovClass(const Request& req) {
  addGovClassInfo in;
  if (auto bad = BindOr100(req, in)) return *bad;
  if (in.Name.empty()) return Answer(kEmpty, nullptr, "行政组织类别名称为空！");
  if (in.Level == 0) in.Level = 1;
  const auto turn = NameTurn(models::TableNameOf<AdministrativeOrganizationType>(), in.Name);
  if (!turn.IsOk()) return TurnUnavailable();
  const auto taken = ClassNameTaken(in.Name);
  if (!taken.IsOk()) return QueryFailed();
  if (*taken) return overallhandle::Result(kDuplicate, **taken);
  AdministrativeOrganizationType row;
  row.Name = in.Name;
  row.Level = in.Level;
  row.Time = overall::Now();
  row.State = 1;
  return InsertAndAnswer(row);
}

Response OrganizationApi::GetGovClassCont(const Request& req) {
  return ReadById<AdministrativeOrganizationType>(req, "行政组织类别Id不能为空！");
}

Response OrganizationApi::EiteGovClassCont(const Request& req) {
  return EditById<eiteGovClassInfo, AdministrativeOrganizationType>(
      req, "行政类别Id不能为空！",
      [](const eiteGovClassInfo& in, const AdministrativeOrganizationType& stored,
         ValueMap& changes) -> std::optional<Response> {
        if (!in.Name.empty() && in.Name != stored.Name) {
          const auto taken = ClassNameTaken(in.Name);
          if (!taken.IsOk()) return QueryFailed();
          if (*taken) return overallhandle::Result(kDuplicate, **taken);
          changes["name"] = in.Name;
        }
        if (in.Level != 0) changes["level"] = in.Level;
        return std::nullopt;
      });
}

Response OrganizationApi::EiteGovClassStateOrDel(const Request& req) {
  return StateOrDelete<AdministrativeOrganizationType>(req, "行政类别Id不能为空！");
}

}  // namespace administrativeorganization
