// Duties (duties), listed and read with the name of their duty class.
#include <string>

#include "api/handler_rules.hpp"
#include "api/version1/administrativeorganization/organization_api.hpp"
#include "models/id_text.hpp"
#include "models/organization.hpp"
#include "models/organization_writes.hpp"

namespace administrativeorganization {

using namespace api;  // the shared handler rules

namespace {

using models::Duties;
using models::WriteStatus;
using overallhandle::kDuplicate;
using overallhandle::kEmpty;

// A left join keeps a duty whose job_type matches no class; an inner join would drop it from both
// the list and the single read.
constexpr const char* kDutiesClassJoin = "left join job_class on job_class.id = duties.job_type";
// The alias keeps the class name apart from the duty's own name, which duties.* already brings in.
// It must stay equal to the column name given in dutiesOutCont::Desc.
constexpr const char* kDutiesOutSelect = "duties.*,job_class.name as classname";

// A duty with its class name; the name arrives under the SQL alias classname.
struct dutiesOutCont : Duties {
  std::string ClassName{};
  // Adds the joined column to the fields of Duties, so a column added to that descriptor also
  // appears here. In JSON the class name has the key dutiesclassname.
  static const Descriptor<dutiesOutCont>& Desc() {
    static const auto d = Duties::Desc().Extend<dutiesOutCont>(
        {models::BareCol("classname", "dutiesclassname", &dutiesOutCont::ClassName)});
    return d;
  }
};

// An empty Name or JobId means that filter is not applied.
struct dutiesListType : overallhandle::PageTurning {
  std::string Name;
  std::string JobId;
  HR_REQUEST(dutiesListType, kPaging, In("name", &R::Name), In("jobid", &R::JobId))
};

struct addDutiesInfo : overallhandle::NmuberOverall {
  std::string Name;
  std::string JobType;
  int64_t Weight = 0;
  HR_REQUEST(addDutiesInfo, In("name", &R::Name), In("jobtype", &R::JobType),
             In("weight", &R::Weight), kNumber)
};

struct eiteDutiesCont : overallhandle::GetId {
  std::string Name;
  std::string JobType;
  int64_t Weight = 0;
  HR_REQUEST(eiteDutiesCont, kId, In("name", &R::Name), In("jobtype", &R::JobType),
             In("weight", &R::Weight))
};

// Common base of the list and the single read, so both return the same shape. Conditions added to
// it need the duties. prefix, because the join makes a bare name ambiguous.
platform::mysql::Query DutiesOutQuery() {
  auto q = models::QueryOf<Duties>();
  q.Select(kDutiesOutSelect).Joins(kDutiesClassJoin);
  return q;
}

}  // namespace

// Binding has no early answer here, unlike in the add and edit handlers: the list goes on with
// whatever the request holds.
Response OrganizationApi::DutiesList(const Request& req) {
  dutiesListType in;
  BindLenient(req, in);
  NormalizePaging(in);
  auto q = DutiesOutQuery();
  // The text may stand anywhere in the name: "eng" is searched as "%eng%".
  if (!in.Name.empty()) q.Where("duties.name LIKE ?", "%" + in.Name + "%");
  if (!in.JobId.empty()) q.Where("duties.job_type = ?", in.JobId);
  // A duty that StateOrDelete has put in state 3 without deleting it stays in the table but leaves
  // this list.
  q.Where("duties.state IN ?", std::vector<int64_t>{1, 2});
  q.Order("duties.id");  // pages that never repeat or skip a row
  return PagedAnswer<dutiesOutCont>(q, in);
}

// The checks run in order, so a body lacking both name and class is told only about the name.
Response OrganizationApi::AddDutiesCont(const Request& req) {
  addDutiesInfo in;
  if (auto bad = BindOr100(req, in)) return *bad;
  if (in.Name.empty()) return Answer(kEmpty, nullptr, "职务名称为空！");
  if (in.JobType.empty()) return Answer(kEmpty, nullptr, "请指定归属职务类型！");
  // A weight sent as 0 is treated like one left at its default: both become 1.
  if (in.Weight == 0) in.Weight = 1;
  const auto created = models::CreateDuty({.name = in.Name,
                                           .number = in.Number,
                                           .duty_class = models::ParseDecimalId(in.JobType),
                                           .weight = in.Weight});
  if (created.status == WriteStatus::kNameTaken)
    return overallhandle::Result(kDuplicate, created.taken);
  return CreatedAnswer(created);
}

// Uses the joined query rather than ReadById, which would read the duties row without its class
// name. There is no state filter, so a duty missing from the list can still be read by id.
Response OrganizationApi::GetDutiesCont(const Request& req) {
  return ReadOne(req, {}, [](int64_t id, Json& out) {
    dutiesOutCont row;
    Status s = DutiesOutQuery().Where("duties.id = ?", id).First(row, dutiesOutCont::Desc());
    if (s.IsOk()) out = platform::record::ToJson(row, dutiesOutCont::Desc());
    return s;
  });
}

// Empty texts and a weight of 0 go to EditDuty as they came; the default weight of AddDutiesCont
// is not applied here.
Response OrganizationApi::EiteDutiesInfo(const Request& req) {
  eiteDutiesCont in;
  if (auto bad = BindWithId(req, in, {})) return *bad;
  const auto edited = models::EditDuty({.id = ResolveId(in),
                                        .name = in.Name,
                                        .duty_class_id_text = in.JobType,
                                        .weight = in.Weight});
  // This handler alone also names the taken duty in the message.
  if (edited.status == WriteStatus::kNameTaken)
    return Answer(kDuplicate, edited.taken, edited.taken);
  return EditAnswer(edited);
}

Response OrganizationApi::EiteDutiesStatOrDel(const Request& req) {
  return StateOrDelete<Duties>(req, {});
}

}  // namespace administrativeorganization
