// Duty classes (job_class).
#include "api/version1/administrativeorganization/admin_rules.hpp"
#include "api/version1/administrativeorganization/organization_api.hpp"
#include "models/organization.hpp"

namespace administrativeorganization {

namespace {

using models::JobClass;
using overallhandle::kDuplicate;
using overallhandle::kEmpty;
using overallhandle::kSuccess;

constexpr std::string_view kNoId = "职务分类Id不能为空！";

struct JobClassPageSelect : overallhandle::PageTurning {
  std::string Name;
  static const Descriptor<JobClassPageSelect>& Desc() {
    static const Descriptor<JobClassPageSelect> d = [] {
      Descriptor<JobClassPageSelect> out{"", {}};
      overallhandle::AddPageTurning(out.fields);
      out.fields.push_back(In("name", &JobClassPageSelect::Name));
      return out;
    }();
    return d;
  }
};

struct NameVal {
  std::string Name;
  static const Descriptor<NameVal>& Desc() {
    static const Descriptor<NameVal> d{"", {In("name", &NameVal::Name)}};
    return d;
  }
};

struct EiteJobClassInfo : overallhandle::GetId, overallhandle::StateOverall {
  std::string Name;
  static const Descriptor<EiteJobClassInfo>& Desc() {
    static const Descriptor<EiteJobClassInfo> d = [] {
      Descriptor<EiteJobClassInfo> out{"", {}};
      overallhandle::AddGetId(out.fields);
      out.fields.push_back(In("name", &EiteJobClassInfo::Name));
      overallhandle::AddStateOverall(out.fields);
      return out;
    }();
    return d;
  }
};

// Duty-class names are unique over every state, deleted rows included.
std::optional<std::string> JobClassNameTaken(const std::string& name) {
  return TakenName(models::QueryOf<JobClass>().Where("`name` = ?", name));
}

}  // namespace

Response OrganizationApi::DutiesClassList(const Request& req) {
  JobClassPageSelect in;
  platform::http::Bind(req.body, in, JobClassPageSelect::Desc());  // a failure is ignored
  NormalizePaging(in);
  auto q = models::QueryOf<JobClass>();
  if (!in.Name.empty()) q.Where("`name` LIKE ?", "%" + in.Name + "%");
  q.Where("state IN ?", std::vector<int64_t>{1, 2});
  return PagedAnswer<JobClass>(q, in);
}

Response OrganizationApi::AddDutiesClass(const Request& req) {
  NameVal in;
  if (auto bad = BindOr100(req, in, NameVal::Desc())) return *bad;
  if (in.Name.empty()) return Answer(kEmpty, nullptr, "职务分类名称为空！");
  if (auto taken = JobClassNameTaken(in.Name)) return overallhandle::Result(kDuplicate, *taken);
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
                                                  if (auto taken = JobClassNameTaken(in.Name))
                                                    return overallhandle::Result(kDuplicate,
                                                                                 *taken);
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
