// Organization classes (administrative_organization_type).
#include "api/handler_rules.hpp"
#include "api/version1/administrativeorganization/organization_api.hpp"
#include "models/organization.hpp"
#include "models/organization_writes.hpp"

namespace administrativeorganization {

using namespace api;  // the shared handler rules

namespace {

using models::AdministrativeOrganizationType;
using models::WriteStatus;
using overallhandle::kDuplicate;
using overallhandle::kEmpty;

// Empty text or level 0 leaves that filter out; state 0 stands for states 1 and 2.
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

// Has no state field: a class changes state through EiteGovClassStateOrDel, not through an edit.
struct eiteGovClassInfo : overallhandle::GetId {
  std::string Name;
  int64_t Level = 0;
  HR_REQUEST(eiteGovClassInfo, kId, In("name", &R::Name), In("level", &R::Level))
};

}  // namespace

// Filters are added only for the fields given, and the order by id comes last, before PagedAnswer
// counts the matches and cuts out the page.
Response OrganizationApi::GovClassList(const Request& req) {
  selectNameOrState in;
  BindLenient(req, in);
  NormalizePaging(in);
  auto q = models::QueryOf<AdministrativeOrganizationType>();
  // State 2 lists only classes in state 2. Rows in state 3 show up only when that state is asked
  // for.
  if (in.State != 0)
    q.Where(models::ColumnEquals(&AdministrativeOrganizationType::State), in.State);
  else
    q.Where(models::ColumnIn(&AdministrativeOrganizationType::State), std::vector<int64_t>{1, 2});
  if (!in.Name.empty())
    q.Where(models::ColumnLike(&AdministrativeOrganizationType::Name), "%" + in.Name + "%");
  // Matches this level exactly; a request for level 2 does not include level 1, unlike the cap in
  // GovThree.
  if (in.Level != 0)
    q.Where(models::ColumnEquals(&AdministrativeOrganizationType::Level), in.Level);
  q.Order(models::Col(&AdministrativeOrganizationType::Id));  // pages that never repeat or skip
  return PagedAnswer<AdministrativeOrganizationType>(q, in);
}

// Only the name is required.
Response OrganizationApi::AddGovClass(const Request& req) {
  addGovClassInfo in;
  if (auto bad = BindOr100(req, in)) return *bad;
  if (in.Name.empty()) return Answer(kEmpty, nullptr, "行政组织类别名称为空！");
  // Level 0, the field's default, is stored as 1, so a class created here without a level gets the
  // value 1.
  if (in.Level == 0) in.Level = 1;
  const auto created = models::CreateOrganizationClass({.name = in.Name, .level = in.Level});
  if (created.status == WriteStatus::kNameTaken)
    return overallhandle::Result(kDuplicate, created.taken);
  return CreatedAnswer(created);
}

// Reads by id in any state, so a class in state 3 is found here even though the default list omits
// it.
Response OrganizationApi::GetGovClassCont(const Request& req) {
  return ReadById<AdministrativeOrganizationType>(req, "行政组织类别Id不能为空！");
}

// The default level of AddGovClass is not applied: a level of 0 goes to EditOrganizationClass as
// it is.
Response OrganizationApi::EiteGovClassCont(const Request& req) {
  eiteGovClassInfo in;
  if (auto bad = BindWithId(req, in, "行政类别Id不能为空！")) return *bad;
  const auto edited =
      models::EditOrganizationClass({.id = ResolveId(in), .name = in.Name, .level = in.Level});
  // A taken name has its own reply, with that name as data; the other outcomes go to EditAnswer.
  if (edited.status == WriteStatus::kNameTaken)
    return overallhandle::Result(kDuplicate, edited.taken);
  return EditAnswer(edited);
}

// State 3 without istrue 1 only marks the class, which can be brought back with state 1; with
// istrue 1 its row is deleted.
Response OrganizationApi::EiteGovClassStateOrDel(const Request& req) {
  return StateOrDelete<AdministrativeOrganizationType>(req, "行政类别Id不能为空！");
}

}  // namespace administrativeorganization
