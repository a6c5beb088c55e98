// Duties (duties), listed and read with the name of their duty class.
#include <string>

#include "api/handler_rules.hpp"
#include "api/version1/administrativeorganization/organization_api.hpp"
#include "models/id_text.hpp"
#include "models/organization.hpp"
#include "platform/clock.hpp"
#include "platform/numbers.hpp"

namespace administrativeorganization {

using namespace api;  // the shared handler rules

namespace {

using models::Duties;
using overallhandle::kDuplicate;
using overallhandle::kEmpty;
using overallhandle::kSuccess;

constexpr const char* kDutiesClassJoin = "left join job_class on job_class.id = duties.job_type";
constexpr const char* kDutiesOutSelect = "duties.*,job_class.name as classname";

// A duty with its class name; the name arrives under the SQL alias classname.
struct dutiesOutCont : Duties {
  std::string ClassName{};
  static const Descriptor<dutiesOutCont>& Desc() {
    static const auto d = Duties::Desc().Extend<dutiesOutCont>(
        {models::BareCol("classname", "dutiesclassname", &dutiesOutCont::ClassName)});
    return d;
  }
};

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

platform::mysql::Query DutiesOutQuery() {
  auto q = models::QueryOf<Duties>();
  q.Select(kDutiesOutSelect).Joins(kDutiesClassJoin);
  return q;
}

// Duty names are unique over every class and state, deleted rows included.
platform::Result<std::optional<std::string>> DutiesNameTaken(const std::string& name) {
  return TakenName(models::QueryOf<Duties>().Where("`name` = ?", name));
}

// "ZW", the local date as YYYYMMDD, then the count of every duty plus one, padded to 4 digits
// (8 beyond 9999). Counting and inserting are separate statements, so codes may repeat. An
// error when the count fails: a failed count is not "no duties yet".
platform::Result<std::string> getDutiesNumber() {
  int64_t count = 0;
  if (Status s = models::QueryOf<Duties>().Count(count); !s.IsOk()) return s;
  std::string sequence = "0001";
  if (count > 0) {
    const int64_t next = count + 1;
    sequence = platform::ZeroFillByStr(std::to_string(next), next <= 9999 ? 4 : 8, true);
  }
  return "ZW" + platform::clock::UnixTimeToDay(overall::Now(), platform::clock::kDayCompact) +
         sequence;
}

}  // namespace

Response OrganizationApi::DutiesList(const Request& req) {
  dutiesListType in;
  BindLenient(req, in);
  NormalizePaging(in);
  auto q = DutiesOutQuery();
  if (!in.Name.empty()) q.Where("duties.name LIKE ?", "%" + in.Name + "%");
  if (!in.JobId.empty()) q.Where("duties.job_type = ?", in.JobId);
  q.Where("duties.state IN ?", std::vector<int64_t>{1, 2});
  return PagedAnswer<dutiesOutCont>(q, in);
}

Response OrganizationApi::AddDutiesCont(const Request& req) {
  addDutiesInfo in;
  if (auto bad = BindOr100(req, in)) return *bad;
  if (in.Name.empty()) return Answer(kEmpty, nullptr, "职务名称为空！");
  if (in.JobType.empty()) return Answer(kEmpty, nullptr, "请指定归属职务类型！");
  if (in.Weight == 0) in.Weight = 1;
  const auto turn = NameTurn(models::TableNameOf<Duties>(), in.Name);
  if (!turn.IsOk()) return TurnUnavailable();
  const auto taken = DutiesNameTaken(in.Name);
  if (!taken.IsOk()) return QueryFailed();
  if (*taken) return overallhandle::Result(kDuplicate, **taken);
  Duties row;
  row.Name = in.Name;
  row.JobType = models::ParseDecimalId(in.JobType);  // the class is not looked up
  row.Weight = in.Weight;
  row.Time = overall::Now();
  row.State = 1;
  row.Number = in.Number;
  if (row.Number.empty()) {
    auto generated = getDutiesNumber();
    if (!generated.IsOk()) return QueryFailed();
    row.Number = std::move(*generated);
  }
  return InsertAndAnswer(row);
}

Response OrganizationApi::GetDutiesCont(const Request& req) {
  return ReadOne(req, {}, [](int64_t id, Json& out) {
    dutiesOutCont row;
    Status s = DutiesOutQuery().Where("duties.id = ?", id).First(row, dutiesOutCont::Desc());
    if (s.IsOk()) out = platform::record::ToJson(row, dutiesOutCont::Desc());
    return s;
  });
}

Response OrganizationApi::EiteDutiesInfo(const Request& req) {
  return EditById<eiteDutiesCont, Duties>(req, {},
                                          [](const eiteDutiesCont& in, const Duties& stored,
                                             ValueMap& changes) -> std::optional<Response> {
                                            if (!in.Name.empty() && in.Name != stored.Name) {
                                              // This handler alone also names the taken duty in the
                                              // message.
                                              const auto taken = DutiesNameTaken(in.Name);
                                              if (!taken.IsOk()) return QueryFailed();
                                              if (*taken)
                                                return Answer(kDuplicate, **taken, **taken);
                                              changes["name"] = in.Name;
                                            }
                                            if (!in.JobType.empty())
                                              changes["job_type"] = in.JobType;  // as sent
                                            if (in.Weight != 0) changes["weight"] = in.Weight;
                                            return std::nullopt;
                                          });
}

Response OrganizationApi::EiteDutiesStatOrDel(const Request& req) {
  return StateOrDelete<Duties>(req, {});
}

}  // namespace administrativeorganization
