// The staff list and role allocation on `personnel`.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/handler_rules.hpp"
#include "api/version1/personnelapi/staff_api.hpp"
#include "models/column_terms.hpp"
#include "models/id_text.hpp"
#include "models/organization.hpp"
#include "models/personnel.hpp"
#include "models/personnel_rules.hpp"
#include "models/staff_list_keys.hpp"
#include "platform/console.hpp"
#include "platform/operation_log.hpp"

namespace personnelapi {

using namespace api;  // the shared handler rules

namespace {

using models::AdministrativeOrganization;
using models::Personnel;
using overallhandle::kBusiness;
using overallhandle::kQueryFailed;
using overallhandle::kSuccess;
using overallhandle::kUpdateFailed;

// One request object serves as both the paging and the filter, so StaffList can hand the same
// object to ReadStaffPageKeys and to its own query. An empty text or a zero number means the
// filter is not set.
struct peopleList : overallhandle::PageTurning, models::StaffFilter {
  HR_REQUEST(peopleList, kPaging, In("number", &R::Number), In("name", &R::Name),
             In("hireclass", &R::HireClass), In("company", &R::Company),
             In("deparment", &R::Deparment), In("adminorg", &R::AdminOrg),
             In("position", &R::Position), In("emptype", &R::EmpType), In("role", &R::Role))
};

// A person with the personal details joined in (zero when there are none) and the names of
// what the person refers to, filled per page.
struct peopleOutList : Personnel {
  std::string Mobilephone{};
  int64_t Gender = 0;
  int64_t Isdoubleworker = 0;
  int64_t Isveterans = 0;
  int64_t Entrydate = 0;
  int64_t Probationperiod = 0;
  int64_t Planformaldate = 0;
  std::string CompanyName{};
  std::string DeparmentName{};
  std::string PositionName{};
  std::string KeyStr{};  // exact for clients without 64-bit integers

  // Extends the Personnel descriptor, so a joined row reads the p.* columns and the details in one
  // pass. The detail columns go through NullCol because the left join yields NULL for a person
  // without details.
  static const Descriptor<peopleOutList>& Desc() {
    using R = peopleOutList;
    // These fields have a JSON name but an empty column name: PeopleWithDetails selects nothing
    // for them, and AddNames sets them after the rows are read.
    auto filled = [](std::string_view json, std::string R::*member) {
      return Field<R>{.column = {}, .json = json, .member = member};
    };
    static const auto d = Personnel::Desc().Extend<R>({
        models::NullCol("mobilephone", "mobilephone", &R::Mobilephone),
        models::NullCol("gender", "gender", &R::Gender),
        models::NullCol("isdoubleworker", "isdoubleworker", &R::Isdoubleworker),
        models::NullCol("isveterans", "isveterans", &R::Isveterans),
        models::NullCol("entrydate", "entrydate", &R::Entrydate),
        models::NullCol("probationperiod", "probationperiod", &R::Probationperiod),
        models::NullCol("planformaldate", "planformaldate", &R::Planformaldate),
        filled("companyname", &R::CompanyName),
        filled("deparmentname", &R::DeparmentName),
        filled("positionname", &R::PositionName),
        filled("keystr", &R::KeyStr),
    });
    return d;
  }
};

// Department names of every row from one read of all the page's departments, each person's
// in ascending organization type, joined by one space.
void FillDepartmentNames(std::vector<peopleOutList>& rows) {
  std::vector<int64_t> all;
  std::unordered_set<int64_t> seen;
  // Collects each department id once across the whole page, so people who share a department add
  // it to the IN list a single time.
  for (const auto& r : rows)
    for (int64_t id : models::CommaListIds(r.Deparment))
      if (seen.insert(id).second) all.push_back(id);
  if (all.empty()) return;
  std::vector<AdministrativeOrganization> orgs;
  auto q = models::QueryOf<AdministrativeOrganization>();
  using models::Col;
  using Org = AdministrativeOrganization;
  q.Select(Col(&Org::Id) + "," + Col(&Org::Number) + "," + Col(&Org::Name))
      .Where(models::ColumnIn(&Org::Id), all)
      .Order("`" + Col(&Org::OrganizationType) + "` ASC")
      .Order(Col(&Org::Id));
  // A failed read leaves the department names empty and the list is still answered, since the
  // function reports nothing to its caller.
  if (!q.Find(orgs).IsOk()) return;
  // An index in orgs doubles as the sort key. If the read gives ids 7, 3, 9 in type order, rank is
  // 7:0, 3:1, 9:2; a person holding "9,7,9" gets indexes 2 and 0, sorted to 0 and 2, so the names
  // of 7 and then 9 are joined.
  std::unordered_map<int64_t, std::size_t> rank;  // position in type order
  for (std::size_t i = 0; i < orgs.size(); ++i) rank.emplace(orgs[i].Id, i);
  std::vector<std::size_t> mine;
  for (auto& r : rows) {
    mine.clear();
    // Drops an id repeated within one person's list, so its name appears once. It is renewed per
    // row because different people may share a department.
    std::unordered_set<std::size_t> once;
    for (int64_t id : models::CommaListIds(r.Deparment))
      if (auto it = rank.find(id); it != rank.end() && once.insert(it->second).second)
        mine.push_back(it->second);
    std::sort(mine.begin(), mine.end());
    for (std::size_t i : mine) {
      if (!r.DeparmentName.empty()) r.DeparmentName += ' ';
      r.DeparmentName += orgs[i].Name;
    }
  }
}

// Runs on the page's rows in both paths of StaffList, so the names are looked up per page and not
// per person.
void AddNames(std::vector<peopleOutList>& rows) {
  platform::ConsoleLine("stafflist {}", platform::LogText(rows));
  // A client that keeps numbers as doubles would read 9007199254740993 as 9007199254740992; the
  // decimal text keeps the last digit.
  for (auto& r : rows) r.KeyStr = std::to_string(r.Key);
  FillNames<models::Position>(rows, &peopleOutList::Position, &peopleOutList::PositionName);
  FillNames<AdministrativeOrganization>(rows, &peopleOutList::Company, &peopleOutList::CompanyName);
  FillDepartmentNames(rows);
}

struct allocationOfRightsToRole {
  std::string Id;
  std::string RoleId;
  HR_REQUEST(allocationOfRightsToRole, In("id", &R::Id), In("roleid", &R::RoleId))
};

// A person with the personal details joined in, as the list shows every row.
platform::mysql::Query PeopleWithDetails() {
  // The aliases p and pc are part of the contract: ReadRows and StaffList write their conditions
  // against them. The left join keeps people who have no details row. It counts on one details row
  // per staff number, as a second one would return the person twice.
  platform::mysql::Query q(platform::mysql::HandleOf(Personnel::Desc().db), "personnel as p");
  q.Select(
       "p.*,pc.mobilephone,pc.gender,pc.isdoubleworker,pc.isveterans,pc.entrydate,"
       "pc.probationperiod,pc.planformaldate")
      .Joins("left join personnel_content as pc on pc.number = p.number");
  return q;
}

// The page's rows by the ids the side tables found, in their order.
platform::Status ReadRows(const std::vector<int64_t>& ids, std::vector<peopleOutList>& rows) {
  // No ids is a successful empty page, and no query with an empty IN list is sent.
  if (ids.empty()) return {};
  std::vector<peopleOutList> found;
  auto s = PeopleWithDetails().Where("p.id IN ?", ids).Find(found);
  if (!s.IsOk()) return s;
  // IN does not return rows in the order of its list, so the order is rebuilt here. For ids 30,
  // 10, 20 found as 10, 20, 30, the map is 10:0, 20:1, 30:2 and the rows are taken at 2, 0, 1.
  std::unordered_map<int64_t, std::size_t> at;
  for (std::size_t i = 0; i < found.size(); ++i) at.emplace(found[i].Id, i);
  // An id whose row was not found is skipped, so the page can be shorter than ids. The row is
  // moved out of found, so an id must not occur twice in ids.
  for (int64_t id : ids)
    if (auto it = at.find(id); it != at.end()) rows.push_back(std::move(found[it->second]));
  return s;
}

}  // namespace

Response StaffApi::StaffList(const Request& req) {
  peopleList in;
  BindLenient(req, in);
  // Must come before either path, since both use Page and PageSize.
  NormalizePaging(in);
  models::StaffPageKeys keys;
  if (!models::ReadStaffPageKeys(in, in.Page, in.PageSize, keys).IsOk())
    return overallhandle::Result(kQueryFailed, overallhandle::FailureData());
  // When the keys are served, they already hold the page's ids and the total, so only those rows
  // are read. Otherwise the joined query below filters, orders and pages by itself.
  if (keys.served) {
    std::vector<peopleOutList> rows;
    if (!ReadRows(keys.ids, rows).IsOk())
      return overallhandle::Result(kQueryFailed, overallhandle::FailureData());
    return ListAnswer<peopleOutList>(in, keys.total, rows, AddNames);
  }
  auto q = PeopleWithDetails();
  // The texts go into the patterns unchanged: % and _ in them act as wildcards.
  if (!in.Number.empty()) q.Where("p.number LIKE ?", "%" + in.Number + "%");
  if (!in.Name.empty()) q.Where("p.name LIKE ?", "%" + in.Name + "%");
  if (in.HireClass != 0) q.Where("p.hire_class = ?", in.HireClass);
  if (in.Company != 0) q.Where("p.company = ?", in.Company);
  // The column holds a comma-separated list and the match is on a whole entry: 12 is found in
  // "3,12" but not in "112".
  if (!in.Deparment.empty()) q.Where("FIND_IN_SET(?,p.`deparment`)", in.Deparment);
  if (in.AdminOrg != 0) q.Where("p.admin_org = ?", in.AdminOrg);
  if (in.Position != 0) q.Where("p.position = ?", in.Position);
  // Without a requested type the list is still limited to the types in EmployeeStatusIng; other
  // types appear only when asked for by number.
  if (in.EmpType != 0)
    q.Where("p.emp_type = ?", in.EmpType);
  else
    q.Where("p.emp_type IN ?", overall::EmployeeStatusIng);
  if (!in.Role.empty()) q.Where("FIND_IN_SET(?,p.`role`)", in.Role);
  q.Where("p.state = 1");
  // The id last: people equal in the four keys keep one order, so pages never repeat or skip.
  q.Order("p.company ASC")
      .Order("p.deparment ASC")
      .Order("p.admin_org ASC")
      .Order("p.position ASC")
      .Order("p.id ASC");
  return StrictPagedAnswer<peopleOutList>(q, in, AddNames);
}

// Checks the body, then the id, then the role, and answers at the first that fails, so GrantRole
// runs only with both texts present.
Response StaffApi::AllocationOfRights(const Request& req) {
  allocationOfRightsToRole in;
  if (!platform::record::Bind(req.body, in).IsOk())
    return Answer(kBusiness, in.Id, "数据格式错误！");
  if (in.Id.empty()) return Answer(kBusiness, "", "ID不能为空！");
  if (in.RoleId.empty()) return Answer(kBusiness, "", "请选择角色！");
  Personnel person;
  switch (models::GrantRole(in.Id, in.RoleId, person)) {
    // The answer carries the person as GrantRole left it in the out parameter.
    case models::GrantOutcome::kGranted:
      return overallhandle::Result(kSuccess, platform::record::ToJson(person));
    case models::GrantOutcome::kUnread:
      return overallhandle::Result(kQueryFailed, overallhandle::FailureData());
    // Leaves the switch for the update failure below, which also answers any outcome without a
    // case of its own.
    case models::GrantOutcome::kUnwritten:
      break;
  }
  return overallhandle::Result(kUpdateFailed, overallhandle::FailureData());
}

}  // namespace personnelapi
