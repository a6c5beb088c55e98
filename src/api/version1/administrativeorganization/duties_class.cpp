// Duty classes (job_class).
#include "api/handler_rules.hpp"
#include "api/version1/administrativeorganization/organization_api.hpp"
#include "models/organization.hpp"
#include "models/organization_writes.hpp"

namespace administrativeorganization {

using namespace api;  // the shared handler rules

namespace {

using models::JobClass;
using models::WriteStatus;
using overallhandle::kDuplicate;
using overallhandle::kEmpty;

// Reply text for a missing id, shared by the read, edit and state-or-delete handlers.
constexpr std::string_view kNoId = "职务分类Id不能为空！";

struct JobClassPageSelect : overallhandle::PageTurning {
  std::string Name;
  HR_REQUEST(JobClassPageSelect, kPaging, In("name", &R::Name))
};

struct NameVal {
  std::string Name;
  HR_REQUEST(NameVal, In("name", &R::Name))
};

// Carries the state as well, so one edit request can hold both a new name and a new state.
struct EiteJobClassInfo : overallhandle::GetId, overallhandle::StateOverall {
  std::string Name;
  HR_REQUEST(EiteJobClassInfo, kId, In("name", &R::Name), kState)
};

}  // namespace

// Without a name, every class in state 1 or 2 is listed. A page size of 0 stays 0 through
// NormalizePaging, and PagedAnswer then sets no limit.
Response OrganizationApi::DutiesClassList(const Request& req) {
  JobClassPageSelect in;
  BindLenient(req, in);
  NormalizePaging(in);
  auto q = models::QueryOf<JobClass>();
  if (!in.Name.empty()) q.Where(models::ColumnLike(&JobClass::Name), "%" + in.Name + "%");
  q.Where(models::ColumnIn(&JobClass::State), std::vector<int64_t>{1, 2});
  q.Order(models::Col(&JobClass::Id));  // pages that never repeat or skip a row
  return PagedAnswer<JobClass>(q, in);
}

// The name is the only input; an empty one is refused before the model layer is called.
Response OrganizationApi::AddDutiesClass(const Request& req) {
  NameVal in;
  if (auto bad = BindOr100(req, in)) return *bad;
  if (in.Name.empty()) return Answer(kEmpty, nullptr, "职务分类名称为空！");
  const auto created = models::CreateDutyClass({.name = in.Name});
  // Answered apart from the other outcomes so that the reply carries the taken name as its data.
  if (created.status == WriteStatus::kNameTaken)
    return overallhandle::Result(kDuplicate, created.taken);
  return CreatedAnswer(created);
}

// Looks at the id alone, so a class in state 3, which DutiesClassList leaves out, can still be
// read.
Response OrganizationApi::GetDutiesClassInfo(const Request& req) {
  return ReadById<JobClass>(req, kNoId);
}

// The state is passed on as sent: a 0 is not turned into 1, as StateOrDelete does.
Response OrganizationApi::EiteDutiesClassInfo(const Request& req) {
  EiteJobClassInfo in;
  if (auto bad = BindWithId(req, in, kNoId)) return *bad;
  const auto edited =
      models::EditDutyClass({.id = ResolveId(in), .name = in.Name, .state = in.State});
  if (edited.status == WriteStatus::kNameTaken)
    return overallhandle::Result(kDuplicate, edited.taken);
  return EditAnswer(edited);
}

// State 3 alone keeps the row and only takes it off the list; with istrue 1 the row itself is
// deleted.
Response OrganizationApi::DelDutiesClassInfo(const Request& req) {
  return StateOrDelete<JobClass>(req, kNoId);
}

}  // namespace administrativeorganization
