#include "api/version1/personnelapi/kingdee_intake.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "api/handler_rules.hpp"
#include "api/overallhandle_names.hpp"
#include "api/version1/personnelapi/staff_api.hpp"
#include "models/id_text.hpp"
#include "models/kingdee_id.hpp"
#include "models/legacy_user.hpp"
#include "models/organization.hpp"
#include "overall/overall.hpp"
#include "overall/overallhandle/reply.hpp"
#include "platform/console.hpp"
#include "platform/record/json.hpp"

namespace personnelapi {

platform::http::Response StaffApi::NewKingdee(const platform::http::Request& req) {
  return kingdee::NewKingdee(req);
}

namespace kingdee {

namespace {

using models::PersonArchives;
using platform::mysql::ValueMap;

// Every organization reference of the push in one query; each resolves to the first row (by
// id) that carries its identifier. A read that fails is an error, never "not found": the push
// would store the person without their company or departments.
Status Resolve(const addKingdeePersonnel& in, Assignment& out) {
  std::vector<std::string> refs;
  auto want = [&refs](const std::string& ref) {
    if (!ref.empty()) refs.push_back(ref);
  };
  want(in.Company);
  want(in.MainDepartment);
  want(in.AdminOrg);
  for (const auto& d : in.Department) want(d);
  std::vector<models::AdministrativeOrganization> rows;
  if (!refs.empty()) {
    const Status read = models::QueryOf<models::AdministrativeOrganization>()
                            .Select("id,kingdeeid")
                            .Where("`kingdeeid` IN ?", refs)
                            .Order("`id`")
                            .Find(rows);
    if (!read.IsOk()) return read;
  }
  auto org = [&rows](const std::string& ref) -> std::optional<int64_t> {
    if (ref.empty()) return std::nullopt;
    for (const auto& r : rows)
      if (r.KingdeeId == ref) return r.Id;
    return std::nullopt;
  };
  out.company = org(in.Company);
  out.main_department = org(in.MainDepartment);
  out.admin_org = org(in.AdminOrg);
  if (!in.Department.empty()) {
    std::vector<int64_t> ids;
    for (const auto& d : in.Department)
      if (auto id = org(d); id && std::find(ids.begin(), ids.end(), *id) == ids.end())
        ids.push_back(*id);
    out.departments = std::move(ids);
  }
  if (!in.Position.empty()) {
    models::Position p;
    const Status read = models::WhereKingdeeId(models::QueryOf<models::Position>().Select("id"),
                                               "kingdeeid", in.Position)
                            .First(p);
    if (read.IsError()) return read;
    if (read.IsOk()) out.position = p.Id;
  }
  if (!in.JobName.empty()) {
    models::DutiesClassLeve d;
    const Status read =
        models::WhereKingdeeId(models::QueryOf<models::DutiesClassLeve>().Select("d_id,c_id"),
                               "d_king", in.JobName)
            .First(d);
    if (read.IsError()) return read;
    if (read.IsOk()) out.duty = Duty{d.Id, d.ClassId};
  }
  return Status();
}

std::string DefaultPasswordDigest() {
  return overallhandle::KeyedDigest(overall::CONSTANT_CONFIG.Load()->Appsetup.DefaultPassword);
}

// The legacy user of number; none is an empty record, a failed read a failure.
Status ReadLegacyUser(const std::string& number, LegacyUser& out) {
  models::WorkMan man;
  const Status s = man.GetCont({{"wm_number", number}});
  if (!s.IsOk()) return s.IsNotFound() ? Status() : s;
  out.Key = man.Key;
  out.Password = man.Password;
  out.WorkWechatId = man.WorkWechatId;
  out.WechatId = man.WechatId;
  return Status();
}

// Keeps the history of a push that moved the person: the assignment after the update.
void RecordAssignmentChange(models::Transaction& tx, const PersonArchives& before,
                            const PersonArchives& after, int64_t hire_type) {
  const bool moved = before.Company != after.Company ||
                     before.MainDeparment != after.MainDeparment ||
                     before.Deparment != after.Deparment || before.AdminOrg != after.AdminOrg ||
                     before.Position != after.Position || before.JobId != after.JobId ||
                     before.JobClass != after.JobClass || before.JobLeve != after.JobLeve ||
                     before.HireClass != after.HireClass;
  if (!moved) return;
  auto rec = models::AssignmentChange(after, hire_type);
  (void)models::AddChangeRecord(rec, tx);  // a lost record is told; the push stands
}

// A column a number of the push is written to.
struct PushNumber {
  const char* key;  // JSON key, for the console line
  int64_t addKingdeePersonnel::*member;
  platform::Result<std::vector<platform::mysql::Misfit>> (*check)(const ValueMap&,
                                                                  platform::record::Db);
  const char* column;
};

using models::ChangeMisfits;
using R = addKingdeePersonnel;
const PushNumber kPushNumbers[] = {
    {"hiretype", &R::HireType, &ChangeMisfits<PersonArchives>, "hire_class"},
    {"hiretype", &R::HireType, &ChangeMisfits<models::PersonnelChangeRecord>, "type"},
    {"emptype", &R::EmpType, &ChangeMisfits<PersonArchives>, "emp_type"},
    {"positiongrade", &R::PositionGrade, &ChangeMisfits<PersonArchives>, "job_leve"},
    {"positiongrade", &R::PositionGrade, &ChangeMisfits<models::PersonnelChangeRecord>,
     "job_level"},
    {"gender", &R::Gender, &ChangeMisfits<models::PersonnelContent>, "gender"},
    {"health", &R::Health, &ChangeMisfits<models::PersonnelContent>, "health"},
    {"maritalstatus", &R::Maritalstatus, &ChangeMisfits<models::PersonnelContent>, "maritalstatus"},
    {"constellation", &R::Constellation, &ChangeMisfits<models::PersonnelContent>,
     "constellationing"},
    {"isdoubleworker", &R::IsDoubleWorker, &ChangeMisfits<models::PersonnelContent>,
     "isdoubleworker"},
    {"isdoubleworker", &R::IsDoubleWorker, &ChangeMisfits<models::DoubleWorker>, "state"},
    {"isveterans", &R::IsVeterans, &ChangeMisfits<models::PersonnelContent>, "isveterans"},
    {"probationperiod", &R::ProbationPeriod, &ChangeMisfits<models::PersonnelContent>,
     "probationperiod"},
    {"politicaloutlook", &R::PoliticalOutlook, &ChangeMisfits<models::PersonnelContent>,
     "political_outlook"},
    {"highesteducation", &R::HighestEducation, &ChangeMisfits<models::PersonnelEducation>,
     "education"},
    {"highestacademicdegree", &R::HighestAcademicDegree, &ChangeMisfits<models::PersonnelEducation>,
     "academic_degree"},
    {"firsteducation", &R::FirstEducation, &ChangeMisfits<models::PersonnelEducation>, "education"},
    {"firstacademicdegree", &R::FirstAcademicDegree, &ChangeMisfits<models::PersonnelEducation>,
     "academic_degree"},
};

// A pushed number that a column it is written to cannot hold reads as not a number (0), before
// any rule looks at it: a code of 300 is not given, rather than a half-written change. Told on
// the console; an error when the columns cannot be read.
Status FitNumbers(addKingdeePersonnel& in) {
  const auto fit = [&in](const std::string& key, int64_t& value, auto check,
                         const char* column) -> Status {
    if (value == 0) return Status();
    auto misfits = check(ValueMap{{column, value}}, platform::record::Db::kHr);
    if (!misfits.IsOk()) return misfits.status();
    if (misfits->empty()) return Status();
    platform::ConsoleLine("kingdeehr {}: {} not written: {}", in.Number, key,
                          platform::mysql::Describe(*misfits));
    value = 0;
    return Status();
  };
  for (const auto& n : kPushNumbers)
    if (Status s = fit(n.key, in.*n.member, n.check, n.column); !s.IsOk()) return s;
  for (size_t i = 0; i < in.MemberOfFamily.size(); ++i) {
    Status s = fit("memberoffamily " + std::to_string(i + 1) + " politicaloutlook",
                   in.MemberOfFamily[i].PoliticalOutlook, &ChangeMisfits<models::FamilyMembers>,
                   "political_outlook");
    if (!s.IsOk()) return s;
  }
  return Status();
}

}  // namespace

platform::http::Response NewKingdee(const platform::http::Request& req) {
  addKingdeePersonnel in;
  // Fields that fail to decode keep their zero values; the push is taken as far as it reads.
  (void)platform::record::Bind(req.body, in);
  if (in.Number.empty())
    return overallhandle::Result(overallhandle::kBusiness, "", {"工号不能为空！"});

  // Whether the person is new, which key they get, and where they belong is read before the
  // write: a read that fails must not be taken for "none", or a second archive, a fresh key or a
  // person without company follows. Answered 104, nothing written.
  const auto unreadable = [] {
    return overallhandle::Result(overallhandle::kInsertFailed, overallhandle::FailureData());
  };
  if (!FitNumbers(in).IsOk()) return unreadable();

  // Two pushes of one staff number never overlap, on any instance: otherwise both can take the
  // number for new and insert two archive rows, or the same detail row twice.
  const auto turn = api::NameTurn(models::TableNameOf<PersonArchives>(), in.Number);
  if (!turn.IsOk()) return api::TurnUnavailable();
  PersonArchives stored;
  const Status archived = stored.GetCont({{"number", in.Number}});
  if (archived.IsError()) return unreadable();
  LegacyUser legacy;
  models::Personnel earlier;
  Status found = Status::NotFound();
  if (!archived.IsOk()) {
    if (!ReadLegacyUser(in.Number, legacy).IsOk()) return unreadable();
    found = models::GetCont(earlier, {{"number", in.Number}}, {}, platform::record::Db::kHrJin);
    if (found.IsError()) return unreadable();
  }
  Assignment assignment;
  if (Status s = Resolve(in, assignment); !s.IsOk()) {
    platform::ConsoleLine("kingdeehr {}: references unreadable: {}", in.Number, s.Message());
    return unreadable();
  }
  models::ReadLimitsAhead<PersonArchives, models::PersonnelContent, models::DoubleWorker,
                          models::EmergencyContact, models::FamilyMembers,
                          models::PersonnelEducation, models::PersonnelChangeRecord>();
  const Status s = models::InTransaction(PersonArchives::Desc().db, [&](models::Transaction& tx) {
    if (archived.IsOk()) return eidtAddManContJinDie(tx, assignment, stored, in);
    return newAddManContJinDie(tx, assignment, legacy, found.IsOk() ? &earlier : nullptr, in);
  });
  if (!s.IsOk()) {
    platform::ConsoleLine("kingdeehr {}: archive not written: {}", in.Number, s.Message());
    return overallhandle::Result(overallhandle::kInsertFailed, overallhandle::FailureData());
  }
  return overallhandle::Result(overallhandle::kSuccess, nullptr);
}

Status newAddManContJinDie(models::Transaction& tx, const Assignment& a, const LegacyUser& legacy,
                           const models::Personnel* earlier, const addKingdeePersonnel& in) {
  const uint64_t fresh_key = overallhandle::TableNumber();
  const int64_t now = overall::Now();
  PersonArchives row;
  row.Number = in.Number;
  row.Name = in.Name;
  row.Icon = in.Icon;
  row.HireClass = in.HireType;
  row.EmpType = in.EmpType;
  row.Time = now;
  row.EiteTime = now;
  row.State = 1;

  if (a.company) row.Company = *a.company;
  if (a.main_department) row.MainDeparment = *a.main_department;
  if (a.departments) row.Deparment = models::JoinCommaList(*a.departments);
  if (a.admin_org) row.AdminOrg = *a.admin_org;
  if (a.position) row.Position = *a.position;
  if (a.duty) {
    row.JobId = a.duty->id;
    row.JobClass = a.duty->job_class;
  }
  if (in.PositionGrade != 0) row.JobLeve = in.PositionGrade;

  const uint64_t key = legacy.Key != 0 ? legacy.Key : fresh_key;
  if (earlier == nullptr) {
    row.Key = key;
    row.Password = !legacy.Password.empty() ? legacy.Password : DefaultPasswordDigest();
    if (!legacy.WorkWechatId.empty()) row.WorkWechat = legacy.WorkWechatId;
    if (!legacy.WechatId.empty()) row.Wechat = legacy.WechatId;
  } else {
    if (in.Icon.empty()) row.Icon = earlier->Icon;
    row.Key = earlier->Key != 0 ? earlier->Key : key;
    if (!earlier->Wechat.empty()) row.Wechat = earlier->Wechat;
    if (!earlier->WorkWechat.empty()) row.WorkWechat = earlier->WorkWechat;
    row.IsAdmin = earlier->IsAdmin;
    row.Role = earlier->Role;
    row.Password = !earlier->Password.empty() ? earlier->Password : DefaultPasswordDigest();
  }

  // Without its staff number the person cannot be stored: the push is refused whole.
  auto fitted = models::FitRow(row, {"number"});
  if (!fitted.IsOk()) return fitted.status();
  if (fitted->refused) return Status::Error(platform::mysql::Describe(fitted->misfits));
  if (!fitted->misfits.empty())
    platform::ConsoleLine("kingdeehr {}: archive written without: {}", in.Number,
                          platform::mysql::Describe(fitted->misfits));
  if (Status s = models::Insert(row, tx); !s.IsOk()) return s;
  return RunDetailWriters(tx, row.Key, in);
}

Status eidtAddManContJinDie(models::Transaction& tx, const Assignment& a,
                            const PersonArchives& stored, const addKingdeePersonnel& in) {
  ValueMap changes;
  PersonArchives after = stored;
  auto text = [&changes](const char* column, const std::string& pushed, std::string& current) {
    if (pushed.empty() || pushed == current) return;
    changes[column] = pushed;
    current = pushed;
  };
  // compared_with is the stored value a pushed number is checked against; for the main
  // department and the duty it is another column than the one written (see below).
  auto number = [&changes](const char* column, int64_t pushed, int64_t compared_with,
                           int64_t& current) {
    if (pushed == compared_with) return;
    changes[column] = pushed;
    current = pushed;
  };
  text("name", in.Name, after.Name);
  text("icon", in.Icon, after.Icon);
  if (in.HireType != 0) number("hire_class", in.HireType, stored.HireClass, after.HireClass);
  if (in.EmpType != 0) number("emp_type", in.EmpType, stored.EmpType, after.EmpType);

  if (a.company) number("company", *a.company, stored.Company, after.Company);
  // Compared with the stored company: a main department other than the company is always
  // rewritten, and so always refreshes the detail rows.
  if (a.main_department)
    number("maindeparment", *a.main_department, stored.Company, after.MainDeparment);
  if (a.departments) {
    const auto held = models::SplitCommaList(stored.Deparment);
    const bool adds = std::any_of(a.departments->begin(), a.departments->end(), [&](int64_t id) {
      return std::find(held.begin(), held.end(), std::to_string(id)) == held.end();
    });
    if (adds) {
      after.Deparment = models::JoinCommaList(*a.departments);
      changes["deparment"] = after.Deparment;
    }
  }
  if (a.admin_org) number("admin_org", *a.admin_org, stored.AdminOrg, after.AdminOrg);
  if (a.position) number("position", *a.position, stored.Position, after.Position);
  if (a.duty) {
    // Compared with the stored position, as the main department is with the company.
    number("job_id", a.duty->id, stored.Position, after.JobId);
    number("job_class", a.duty->job_class, stored.JobClass, after.JobClass);
  }
  if (in.PositionGrade != 0) number("job_leve", in.PositionGrade, stored.JobLeve, after.JobLeve);

  auto left_out = models::FitChanges<PersonArchives>(changes);
  if (!left_out.IsOk()) return left_out.status();
  if (!left_out->empty()) {
    platform::ConsoleLine("kingdeehr {}: archive written without: {}", in.Number,
                          platform::mysql::Describe(*left_out));
    // What was left out stays as stored, also for the change of assignment.
    for (const auto& m : *left_out)
      for (const auto& f : PersonArchives::Desc().fields)
        if (f.column == m.column) platform::record::Set(after, f, platform::record::Get(stored, f));
  }
  if (changes.empty()) return Status();
  if (Status s = models::EiteCont(PersonArchives{}, {{"id", stored.Id}}, changes, tx); !s.IsOk())
    return s;
  RecordAssignmentChange(tx, stored, after, in.HireType);
  return RunDetailWriters(tx, stored.Key, in);
}

Status RunDetailWriters(models::Transaction& tx, uint64_t key, const addKingdeePersonnel& in) {
  // One connection carries the transaction: the writers take their turns on it.
  const std::pair<const char*,
                  Status (*)(models::Transaction&, uint64_t, const addKingdeePersonnel&)>
      writers[] = {
          {"personal details", &editManAuxiliaryDataNew},
          {"emergency contacts", &emergencyContactPersonNew},
          {"family members",
           [](models::Transaction& t, uint64_t k, const addKingdeePersonnel& p) {
             return eidtFamilyMembersNew(t, k, p.Number, p.MemberOfFamily);
           }},
          {"education", &educatExperKingdeeNew},
      };
  for (const auto& [what, write] : writers)
    if (Status s = write(tx, key, in); !s.IsOk())
      return Status::Error(std::string(what) + ": " + s.Message());
  return Status();
}

}  // namespace kingdee
}  // namespace personnelapi
