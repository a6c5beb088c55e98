// Positions (position): list and read with the names of what a position refers to, create,
// edit, state-or-delete, and the menu tree with one position's grants marked.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/handler_rules.hpp"
#include "api/version1/administrativeorganization/organization_api.hpp"
#include "models/id_text.hpp"
#include "models/menu_tree.hpp"
#include "models/organization.hpp"
#include "models/organization_writes.hpp"

namespace administrativeorganization {

using namespace api;  // the shared handler rules

namespace {

using models::AdministrativeOrganization;
using models::ParseDecimalId;
using models::Position;
using models::WriteStatus;
using overallhandle::kEmpty;
using overallhandle::kSuccess;

constexpr std::string_view kNumberTaken = "该编号已经存在！请不要重复使用！";
constexpr std::string_view kNameTaken = "该职位在本部门下已经存在！请不要重复添加";

// A position with the names and codes of its duty, duty class, organization, superior and
// department; each is empty when the row it comes from is missing.
struct positionOutInfo : Position {
  // The five members down to JobName are read from the aliases that PositionOutQuery selects
  // (dutiesname, aoname and so on), so an alias and its column name in Desc must change together.
  std::string DutiesName{};
  std::string DutiesNumber{};
  std::string AoName{};
  std::string AoNumber{};
  std::string JobName{};
  std::string SuperiorName{};    // filled after the read
  std::string SuperiorNumber{};  // filled after the read
  std::string DepartmentName{};  // filled after the read (lists only)

  static const Descriptor<positionOutInfo>& Desc() {
    using R = positionOutInfo;
    // An empty column name ties the member to no selected column and leaves it just a JSON key;
    // FillSuperiors and FillNames set the value after the read.
    auto filled = [](std::string_view json, std::string R::*member) {
      return Field<R>{.column = {}, .json = json, .member = member};
    };
    // Built on the first call and then shared; if several loops arrive at once, the language lets
    // one build it while the others wait.
    static const auto d = Position::Desc().Extend<R>({
        models::BareCol("dutiesname", "dutiesname", &R::DutiesName),
        models::BareCol("dutiesnumber", "dutiesnumber", &R::DutiesNumber),
        models::BareCol("aoname", "aoname", &R::AoName),
        models::BareCol("aonumber", "aonumber", &R::AoNumber),
        models::BareCol("jobname", "jobname", &R::JobName),
        filled("superiorname", &R::SuperiorName),
        filled("superiornumber", &R::SuperiorNumber),
        filled("departmentname", &R::DepartmentName),
    });
    return d;
  }
};

// Ids of duties, organizations and departments arrive as decimal text.
struct lookPositionList : overallhandle::PageTurning {
  std::string Name;
  std::string Number;
  std::string Duties;
  std::string Organization;
  int64_t InCharge = 0;
  std::string Department;
  HR_REQUEST(lookPositionList, kPaging, In("name", &R::Name), In("number", &R::Number),
             In("duties", &R::Duties), In("organization", &R::Organization),
             In("incharge", &R::InCharge), In("department", &R::Department))
};

// The ids stay text here so that AddPositionCont can tell an empty one from one that was sent; the
// edit hands the same texts on unparsed.
struct addPositionInfo {
  std::string Number;
  std::string Name;
  std::string Duties;
  std::string Organization;
  std::string Superior;
  int64_t InCharge = 0;
  std::string Department;
  HR_REQUEST(addPositionInfo, In("number", &R::Number), In("name", &R::Name),
             In("duties", &R::Duties), In("organization", &R::Organization),
             In("superior", &R::Superior), In("incharge", &R::InCharge),
             In("department", &R::Department))
};

// Takes the keys of a create plus the id. A field added to addPositionInfo is therefore accepted
// by the edit too, but reaches EditPosition only once EitePositionCont passes it on.
struct eitePositionInfo : overallhandle::GetId, addPositionInfo {
  HR_REQUEST(eitePositionInfo, kId, Embed<addPositionInfo>{})
};

// A position joined with its duty (d), organization (ao) and duty class (j); self is the name
// the position goes by in the query ("p" in the list, the table name when read by id).
platform::mysql::Query PositionOutQuery(std::string_view self) {
  const std::string s(self);
  // With "p" the table reads "position as p"; with "position" no alias is added, and conditions
  // are written as position.id.
  platform::mysql::Query q(platform::mysql::HandleOf(Position::Desc().db),
                           s == "position" ? s : "position as " + s);
  // Position, duty and organization each have a name and a number, so the joined ones get aliases.
  // Left joins keep a position whose duty or organization is missing. The duty class hangs on
  // d.job_type, so its join has to follow that of d, and a missing duty leaves jobname empty as
  // well.
  q.Select(s +
           ".*,d.name as dutiesname,d.number as dutiesnumber,ao.name as aoname,ao.number as "
           "aonumber,j.name as jobname")
      .Joins("left join duties as d on d.id = " + s + ".duties")
      .Joins("left join administrative_organization as ao on ao.id = " + s +
             ".administrative_organization")
      .Joins("left join job_class as j on j.id = d.job_type");
  return q;
}

// Code and name of the superior of every row, read with one query in any state; a superior that
// is missing (or the read failing) leaves both empty.
void FillSuperiors(std::vector<positionOutInfo>& rows) {
  // Zero means no superior and is not looked up. Several rows may share a superior, whose id is
  // then in the list more than once.
  std::vector<int64_t> ids;
  for (const auto& r : rows)
    if (r.Superior != 0) ids.push_back(r.Superior);
  using models::Col;
  auto superiors = models::FirstRowsByKey(
      models::QueryOf<Position>(), Col(&Position::Id), &Position::Id, ids,
      Col(&Position::Id) + "," + Col(&Position::Number) + "," + Col(&Position::Name));
  if (!superiors.IsOk()) return;
  for (auto& r : rows)
    if (auto it = superiors->find(r.Superior); it != superiors->end()) {
      r.SuperiorNumber = it->second.Number;
      r.SuperiorName = it->second.Name;
    }
}

Json NumberData(const std::string& number) {
  Json data = Json::object();
  data["number"] = number;
  return data;
}

}  // namespace

// Adds a condition for each filter that is not empty or zero, then lets PagedAnswer read the page
// and pass its rows to the callback, which adds the names the joins do not supply.
Response OrganizationApi::PositionList(const Request& req) {
  lookPositionList in;
  BindLenient(req, in);
  NormalizePaging(in);
  auto q = PositionOutQuery("p");
  // The name may match anywhere, so "clerk" finds "chief clerk", while the number has to match as
  // a whole.
  if (!in.Name.empty()) q.Where("p.name LIKE ?", "%" + in.Name + "%");
  if (!in.Number.empty()) q.Where("p.number = ?", in.Number);
  if (!in.Duties.empty()) q.Where("p.duties = ?", in.Duties);
  if (!in.Organization.empty()) q.Where("p.administrative_organization = ?", in.Organization);
  if (in.InCharge != 0) q.Where("p.person_in_charge = ?", in.InCharge);
  if (!in.Department.empty()) q.Where("p.department = ?", in.Department);
  // Applies whatever filters were sent: a position in a state other than 1 or 2 is not listed.
  q.Where("p.state IN ?", std::vector<int64_t>{1, 2});
  // The id settles ties, so that pages neither repeat nor skip rows.
  q.Order("p.department desc").Order("p.duties desc").Order("p.id asc");
  return PagedAnswer<positionOutInfo>(q, in, [](std::vector<positionOutInfo>& rows) {
    FillSuperiors(rows);
    FillNames<AdministrativeOrganization>(rows, &positionOutInfo::Department,
                                          &positionOutInfo::DepartmentName);
  });
}

// The first failing check decides the answer, so the order of the checks is part of what a caller
// sees. Whether number and name are still free is left to CreatePosition, whose status picks the
// reply.
Response OrganizationApi::AddPositionCont(const Request& req) {
  addPositionInfo in;
  if (auto bad = BindOr100(req, in)) return *bad;
  if (in.Number.empty()) return Answer(kEmpty, "", "职位编码不能为空！");
  if (in.Name.empty()) return Answer(kEmpty, "", "职位名称不能为空！");
  if (in.Duties.empty()) return Answer(kEmpty, "", "请指定该职位的职务！");
  const int64_t duties = ParseDecimalId(in.Duties);
  if (in.Organization.empty()) return Answer(kEmpty, "", "请指定该职位归属的行政组织！");
  const int64_t organization = ParseDecimalId(in.Organization);
  // The superior is optional: an empty text becomes 0, the value FillSuperiors skips.
  const int64_t superior = in.Superior.empty() ? 0 : ParseDecimalId(in.Superior);
  // A value not sent, or sent as 0, becomes 2.
  if (in.InCharge == 0) in.InCharge = 2;
  if (in.Department.empty()) return Answer(kEmpty, "", "请指定该职位归属的部门！");
  const int64_t department = ParseDecimalId(in.Department);
  const auto created = models::CreatePosition({.number = in.Number,
                                               .name = in.Name,
                                               .duties = duties,
                                               .organization = organization,
                                               .superior = superior,
                                               .department = department,
                                               .in_charge = in.InCharge});
  if (created.status == WriteStatus::kNumberTaken)
    return Answer(kEmpty, NumberData(in.Number), kNumberTaken);
  if (created.status == WriteStatus::kNameTaken) {
    // The ids go back as parsed numbers here; the same refusal in the edit returns the department
    // as the text it received.
    Json data = Json::object();
    data["administrative_organization"] = organization;
    data["department"] = department;
    data["name"] = in.Name;
    return Answer(kEmpty, std::move(data), kNameTaken);
  }
  return CreatedAnswer(created);
}

Response OrganizationApi::GetPositionCont(const Request& req) {
  return ReadOne(req, {}, [](int64_t id, Json& out) {
    // A list of one row, because FillSuperiors works on lists.
    std::vector<positionOutInfo> one(1);
    Status s = PositionOutQuery("position")
                   .Where("position.id = ?", id)
                   .First(one[0], positionOutInfo::Desc());
    if (!s.IsOk()) return s;
    FillSuperiors(one);  // the department's name is not filled here
    out = platform::record::ToJson(one[0], positionOutInfo::Desc());
    return s;
  });
}

// No field is refused here for being empty, unlike on create: the texts go to EditPosition as they
// came, and its status decides the reply.
Response OrganizationApi::EitePositionCont(const Request& req) {
  eitePositionInfo in;
  if (auto bad = BindWithId(req, in, {})) return *bad;
  const auto edited = models::EditPosition({.id = ResolveId(in),
                                            .number = in.Number,
                                            .name = in.Name,
                                            .duties_id_text = in.Duties,
                                            .organization_id_text = in.Organization,
                                            .superior_id_text = in.Superior,
                                            .department_id_text = in.Department,
                                            .in_charge = in.InCharge});
  if (edited.status == WriteStatus::kNumberTaken)
    return Answer(kEmpty, NumberData(in.Number), kNumberTaken);
  if (edited.status == WriteStatus::kNameTaken) {
    Json data = Json::object();
    data["department"] = in.Department;
    data["name"] = in.Name;
    return Answer(kEmpty, std::move(data), kNameTaken);
  }
  return EditAnswer(edited);
}

Response OrganizationApi::EitePositionStateOrDel(const Request& req) {
  return StateOrDelete<Position>(req, {});
}

Response OrganizationApi::GetPositionRole(const Request& req) {
  // Every refusal answers with the request as it stands.
  overallhandle::GetId in;
  const auto& desc = overallhandle::GetId::Desc();
  if (!platform::record::Bind(req.body, in, desc).IsOk())
    return overallhandle::Result(overallhandle::kBadBody, platform::record::ToJson(in, desc));
  // Either form of the id is enough. When both are sent, a numeric idstr wins: id 3 with idstr
  // "12" reads position 12.
  if (in.Id == 0 && in.IdStr.empty())
    return overallhandle::Result(kEmpty, platform::record::ToJson(in, desc));
  // Unlike the other handlers, an idstr that is not a number leaves id as sent.
  if (!in.IdStr.empty())
    if (auto id = models::ParseDecimal(in.IdStr)) in.Id = *id;
  // The read asks for the two grant texts alone, so no other member of this row may be relied on.
  Position stored;
  if (!stored
           .GetCont(models::ColumnIs(&Position::Id, in.Id), models::Col(&Position::MenuPermit),
                    models::Col(&Position::ButtonPermit))
           .IsOk())
    return overallhandle::Result(overallhandle::kQueryFailed, platform::record::ToJson(in, desc));
  const auto tree = models::GetMenuOperation(stored.MenuPermit, stored.ButtonPermit);
  // An absent tree is answered as success with null data, not as a failed query.
  if (!tree) return overallhandle::Result(kSuccess, nullptr);
  // The tree is written straight into the reply body. The lambda refers to the local tree, so it
  // has to run before this handler returns.
  return overallhandle::ResultWritten(
      kSuccess, [&](std::string& body) { models::AppendPowerConfigJson(body, *tree); });
}

}  // namespace administrativeorganization
