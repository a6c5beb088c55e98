// Duty classes (job_class).
#include "api/handler_rules.hpp"
#include "api/version1/administrativeorganization/organization_api.hpp"
#include "models/organization.hpp"

namespace administrativeorganization {

using namespace api;  // the shared handler rules

namespace {

using models::JobClass;
using overallhandle::kDuplicate;
using overallhandle::kEmpty;
using overallhandle::kSuccess;

constexpr std::string_view kNoId = "职务分类Id不能为空！";

struct JobClassPageSelect : overallhandle::PageTurning {
  std::string Name;
  HR_REQUEST(JobClassPageSelect, kPaging, In("name", &R::Name))
};

struct NameVal {
  std::string Name;
  HR_REQUEST(NameVal, In("name", &R::Name))
};

struct EiteJobClassInfo : overallhandle::GetId, overallhandle::StateOverall {
  std::string Name;
  HR_REQUEST(EiteJobClassInfo, kId, In("name", &R::Name), kState)
};

// Duty-class names are unique over every state, deleted rows included.
platform::Result<std::optional<std::string>> JobClassNameTaken(const std::string& name) {
  return TakenName(models::QueryOf<JobClass>().Where("`name` = ?", name));
}

}  // namespace

Response OrganizationApi::DutiesClassList(const Request& req) {
  JobClassPageSelect in;
  BindLenient(req, in);
  NormalizePaging(in);
  auto q = models::QueryOf<JobClass>();
  if (!in.Name.empty()) q.Where("`name` LIKE ?", "%" + in.Name + "%");
  q.Where("state IN ?", std::vector<int64_t>{1, 2});
  return PagedAnswer<JobClass>(q, in);
}

Response OrganizationApi::AddDutiesClass(const Request& req) {
  NameVal in;
  if (auto bad = BindOr100(req, in)) return *bad;
  if (in.Name.empty()) return Answer(kEmpty, nullptr, "职务分类名称为空！");
  const auto turn = NameTurn(models::TableNameOf<JobClass>(), in.Name);
  if (!turn.IsOk()) return TurnUnavailable();
  const auto taken = JobClassNameTaken(in.Name);
  if (!taken.IsOk()) return QueryFailed();
  if (*taken) return overallhandle::Result(kDuplicate, **taken);
  JobClass row;
  row.Name = in.Name;
  row.Time = overall::Now();
  row.State = 1;
  return InsertAndAnswer(row);
}

Response OrganizationApi::GetDutiesClassInfo(const Request& req) {
  return ReadById<JobClass>(req, kNoId);
}

Response OrganizationApi::EiteDutiesClassInfo(const Request& req) {
  return EditById<EiteJobClassInfo, JobClass>(req, kNoId,
                                              [](const EiteJobClassInfo& in, const JobClass& stored,
                                                 ValueMap& changes) -> std::optional<Response> {
                                                if (!in.Name.empty() && in.Name != stored.Name) {
                                                  const auto taken = JobClassNameTaken(in.Name);
                                                  if (!taken.IsOk()) return QueryFailed();
                                                  if (*taken)
                                                    return overallhandle::Result(kDuplicate,
                                                                                 **taken);
                                                  changes["name"] = in.Name;
                                                }
                                                if (in.State != 0) changes["state"] = in.State;
                                                return std::nullopt;
                                              });
}

Response OrganizationApi::DelDutiesClassInfo(const Request& req) {
  return StateOrDelete<JobClass>(req, kNoId);
}

}  // namespace administrativeorganization
