// Staff creation: the checks, then the `personnel` row with its detail rows, fitted to their
// columns and stored in one transaction before the answer.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/handler_rules.hpp"
#include "api/overallhandle_names.hpp"
#include "api/version1/personnelapi/staff_api.hpp"
#include "models/id_text.hpp"
#include "models/organization_out.hpp"
#include "models/personnel.hpp"
#include "models/personnel_rules.hpp"
#include "platform/console.hpp"

namespace personnelapi {

using namespace api;  // the shared handler rules

namespace {

using models::Personnel;
using overallhandle::DateOrZero;
using overallhandle::kBusiness;
using overallhandle::kSuccess;

struct educationalExperience {
  std::string AdmissionTime;
  std::string GraduationTime;
  int64_t Education = 0;
  std::string Subject;
  std::string GraduationSchool;
  HR_REQUEST(educationalExperience, In("admissiontime", &R::AdmissionTime),
             In("graduationtime", &R::GraduationTime), In("education", &R::Education),
             In("subject", &R::Subject), In("graduationschool", &R::GraduationSchool))
};

struct emergencyContact {
  std::string Name;
  std::string Relationship;
  std::string Mobilephone;
  HR_REQUEST(emergencyContact, In("name", &R::Name), In("relationship", &R::Relationship),
             In("mobilephone", &R::Mobilephone))
};

struct memberOfFamily : emergencyContact {
  std::string Company;
  std::string Department;
  std::string Position;
  int64_t PoliticalOutlook = 0;
  HR_REQUEST(memberOfFamily, Embed<emergencyContact>{}, In("company", &R::Company),
             In("department", &R::Department), In("position", &R::Position),
             In("politicaloutlook", &R::PoliticalOutlook))
};

// The personal-details fields come from the shared base, under their own keys below.
struct addPersonnel : models::PersonalDetailsIn {
  std::string Number;
  std::string Password;
  std::string Name;
  std::string Icon;
  int64_t HireType = 0;
  int64_t Company = 0;
  platform::record::TextList Department;
  int64_t AdminOrg = 0;
  int64_t Position = 0;
  int64_t EmpType = 0;
  int64_t PositionGrade = 0;
  std::vector<educationalExperience> Education;
  std::vector<emergencyContact> Contacts;
  std::vector<memberOfFamily> Family;
  std::string SpouseName;
  std::string SpouseCompany;
  std::string SpouseDepartment;
  std::string SpousePosition;
  std::string SpouseTel;
  HR_REQUEST(addPersonnel, In("number", &R::Number), Secret("password", &R::Password),
             In("name", &R::Name), In("gender", &R::Gender), In("icon", &R::Icon),
             In("hiretype", &R::HireType), In("mobilephone", &R::Mobilephone),
             In("idcardno", &R::Idcardno), In("politicaloutlook", &R::PoliticalOutlook),
             In("company", &R::Company), In("department", &R::Department),
             In("adminorg", &R::AdminOrg), In("position", &R::Position), In("emptype", &R::EmpType),
             In("positiongrade", &R::PositionGrade), In("nation", &R::Nation),
             In("birthday", &R::Birthday), In("workingdate", &R::WorkingDate),
             In("entrydate", &R::EntryDate), In("probationperiod", &R::ProbationPeriod),
             In("confirmationdate", &R::ConfirmationDate), In("nativeplace", &R::Nativeplace),
             In("currentresidence", &R::Currentresidence), In("constellation", &R::Constellation),
             In("health", &R::Health), In("maritalstatus", &R::Maritalstatus),
             In("isdoubleworker", &R::IsDoubleWorker), In("isveterans", &R::IsVeterans),
             In("veteransnumber", &R::VeteransNumber),
             Nest<R>("educationalexperience", &R::Education),
             Nest<R>("emergencycontact", &R::Contacts), Nest<R>("memberoffamily", &R::Family),
             In("spousename", &R::SpouseName), In("spousecompany", &R::SpouseCompany),
             In("spousedepartment", &R::SpouseDepartment), In("spouseposition", &R::SpousePosition),
             In("spousetel", &R::SpouseTel))
};

// The rows of one new staff member, built whole before anything is written.
struct NewStaffRows {
  Personnel person;
  models::PersonnelContent details;
  std::optional<models::DoubleWorker> spouse;
  models::PersonnelChangeRecord change;
  std::vector<models::PersonnelEducation> education;
  std::vector<models::EmergencyContact> contacts;
  std::vector<models::FamilyMembers> family;
};

models::PersonnelContent staffInfoCont(const addPersonnel& in, int64_t now) {
  const auto dates = models::RequestDates(in, nullptr, now);
  return models::NewPersonalDetails(in.Number, 0, in, dates, nullptr, now);
}

models::DoubleWorker doubleWorkerStaff(const addPersonnel& in, int64_t now) {
  return models::DoubleWorker{.Number = in.Number,
                              .Name = in.SpouseName,
                              .Company = in.SpouseCompany,
                              .Department = in.SpouseDepartment,
                              .Position = in.SpousePosition,
                              .Tel = in.SpouseTel,
                              .Time = now};
}

// The first course is the first education; with two or more, every course at the highest
// level reached is the highest education, except technical secondary school.
std::vector<models::PersonnelEducation> eduExperience(
    const std::string& number, const std::vector<educationalExperience>& list, int64_t now) {
  std::vector<models::PersonnelEducation> rows;
  int64_t highest = 1;
  for (const auto& e : list) {
    rows.push_back({.Number = number,
                    .Education = e.Education,
                    .GraduationSchool = e.GraduationSchool,
                    .Subject = e.Subject,
                    .AdmissionTime = DateOrZero(e.AdmissionTime),
                    .GraduationTime = DateOrZero(e.GraduationTime),
                    .Time = now,
                    .Level = rows.empty() ? 2 : 0});
    highest = std::max(highest, e.Education);
  }
  if (rows.size() >= 2)
    for (auto& r : rows)
      if (r.Education != 2 && r.Education == highest) r.Level = 3;
  return rows;
}

std::vector<models::EmergencyContact> emeContact(const std::string& number,
                                                 const std::vector<emergencyContact>& list,
                                                 int64_t now) {
  std::vector<models::EmergencyContact> rows;
  for (const auto& c : list)
    rows.push_back({.Number = number,
                    .Name = c.Name,
                    .Relationship = c.Relationship,
                    .Tel = c.Mobilephone,
                    .Time = now,
                    .State = 1});
  return rows;
}

std::vector<models::FamilyMembers> familyPeople(const std::string& number,
                                                const std::vector<memberOfFamily>& list,
                                                int64_t now) {
  std::vector<models::FamilyMembers> rows;
  for (const auto& f : list)
    rows.push_back({.Number = number,
                    .Relation = f.Relationship,
                    .Name = f.Name,
                    .Company = f.Company,
                    .Deparment = f.Department,
                    .Postnme = f.Position,
                    .Tel = f.Mobilephone,
                    .PoliticalOutlook = f.PoliticalOutlook,
                    .Time = now});
  return rows;
}

// Request keys of the columns whose names differ from them; the others go by the column's name.
std::string KeyOf(std::string_view column,
                  std::initializer_list<std::pair<std::string_view, std::string_view>> renamed) {
  for (const auto& [col, key] : renamed)
    if (col == column) return std::string(key);
  return std::string(column);
}

// Why the request's values do not fit their columns, each under its request key; the request
// is refused whole rather than stored without them. An error when the limits cannot be read.
platform::Result<std::vector<std::string>> Misfits(const NewStaffRows& rows) {
  std::vector<std::string> out;
  Status failed;
  const auto take = [&](auto result) {
    if (!result.IsOk()) {
      if (failed.IsOk()) failed = result.status();
      return;
    }
    out.insert(out.end(), result->begin(), result->end());
  };
  take(models::RefusedValues(rows.person, [](std::string_view c) {
    return KeyOf(c, {{"deparment", "department"},
                     {"hire_class", "hiretype"},
                     {"admin_org", "adminorg"},
                     {"emp_type", "emptype"},
                     {"position_grade", "positiongrade"}});
  }));
  take(models::RefusedValues(rows.details, [](std::string_view c) {
    return KeyOf(c, {{"myfolk", "nation"},
                     {"constellationing", "constellation"},
                     {"political_outlook", "politicaloutlook"},
                     {"jobstartdate", "workingdate"},
                     {"planformaldate", "confirmationdate"}});
  }));
  if (rows.spouse)
    take(models::RefusedValues(*rows.spouse,
                               [](std::string_view c) { return "spouse" + std::string(c); }));
  for (size_t i = 0; i < rows.education.size(); ++i)
    take(models::RefusedValues(rows.education[i], [i](std::string_view c) {
      return "educationalexperience[" + std::to_string(i) + "]." +
             KeyOf(c, {{"graduation_school", "graduationschool"},
                       {"admission_time", "admissiontime"},
                       {"graduation_time", "graduationtime"}});
    }));
  for (size_t i = 0; i < rows.contacts.size(); ++i)
    take(models::RefusedValues(rows.contacts[i], [i](std::string_view c) {
      return "emergencycontact[" + std::to_string(i) + "]." + KeyOf(c, {{"tel", "mobilephone"}});
    }));
  for (size_t i = 0; i < rows.family.size(); ++i)
    take(models::RefusedValues(rows.family[i], [i](std::string_view c) {
      return "memberoffamily[" + std::to_string(i) + "]." +
             KeyOf(c, {{"relation", "relationship"},
                       {"deparment", "department"},
                       {"postnme", "position"},
                       {"tel", "mobilephone"},
                       {"political_outlook", "politicaloutlook"}});
    }));
  if (!failed.IsOk()) return failed;
  return out;
}

// Stores the person with every detail row in one transaction; person takes the stored row. The
// change record is history: one that cannot be stored is told, and the person stands.
Status StoreStaff(const NewStaffRows& rows, Personnel& person) {
  return models::InTransaction(platform::record::Db::kHr, [&](models::Transaction& tx) {
    // A run that is repeated starts again from the rows as built.
    NewStaffRows r = rows;
    if (Status s = models::Insert(r.person, tx); !s.IsOk()) return s;
    if (Status s = models::Insert(r.details, tx); !s.IsOk()) return s;
    if (r.spouse)
      if (Status s = models::Insert(*r.spouse, tx); !s.IsOk()) return s;
    r.change = models::EntryChange(r.person);
    (void)models::AddChangeRecord(r.change, tx);
    if (Status s = models::InsertMany(r.education, tx); !s.IsOk()) return s;
    if (Status s = models::InsertMany(r.contacts, tx); !s.IsOk()) return s;
    if (Status s = models::InsertMany(r.family, tx); !s.IsOk()) return s;
    person = r.person;
    return Status();
  });
}

// The department list as the request sent it: null when it was not sent.
Json SentDepartment(const Request& req) {
  const auto body = platform::record::ParseObject(req.body);
  const Json* sent = body.IsOk() ? platform::record::FindKey(*body, "department") : nullptr;
  return sent != nullptr ? *sent : Json(nullptr);
}

// The first check that fails, as its answer.
std::optional<Response> Check(addPersonnel& in, const Request& req) {
  if (in.Number.empty()) return Answer(kBusiness, "", "工号不能为空！");
  if (in.Name.empty()) return Answer(kBusiness, "", "姓名不能为空！");
  for (int64_t* v : {&in.Gender, &in.HireType, &in.PoliticalOutlook, &in.Company})
    if (*v == 0) *v = 1;
  if (in.Department.empty())
    return Answer(kBusiness, SentDepartment(req), "请您选择该员工归属哪个分厂（部室）！");
  if (in.Position == 0) return Answer(kBusiness, 0, "请分配员工职位（岗位）！");
  if (in.EmpType == 0) in.EmpType = 2;
  if (in.PositionGrade == 0) return Answer(kBusiness, 0, "请分配员入职等级！");
  if (in.ProbationPeriod == 0) in.ProbationPeriod = 3;
  if (in.Constellation == 0) in.Constellation = 1;
  if (in.Health == 0) in.Health = 2;
  if (in.Maritalstatus == 0) in.Maritalstatus = 1;
  if (in.IsDoubleWorker == 0) in.IsDoubleWorker = 2;
  if (in.IsDoubleWorker == 1) {
    const std::pair<const std::string*, const char*> spouse[] = {
        {&in.SpouseName, "请输入配偶姓名！"},
        {&in.SpouseCompany, "请输入配偶所在公司！"},
        {&in.SpouseDepartment, "请输入配偶所在部门！"},
        {&in.SpousePosition, "请输入配偶所在岗位！"},
        {&in.SpouseTel, "请输入配偶联系方式！"},
    };
    for (const auto& [field, text] : spouse)
      if (field->empty()) return Answer(kBusiness, in.SpouseName, text);
  }
  if (in.IsVeterans == 0) in.IsVeterans = 2;
  if (in.IsVeterans == 1 && in.VeteransNumber.empty())
    return Answer(kBusiness, "", "请输入退役证编号！");
  return std::nullopt;
}

}  // namespace

Response StaffApi::AddStaff(const Request& req) {
  addPersonnel in;
  BindLenient(req, in);
  if (auto refused = Check(in, req)) return *refused;
  if (in.Password.empty()) in.Password = overall::CONSTANT_CONFIG.Load()->Appsetup.DefaultPassword;
  // One staff number, one person: the check and the insert hold the number's turn.
  const auto turn = NameTurn(models::TableNameOf<Personnel>(), in.Number);
  if (!turn.IsOk()) return TurnUnavailable(platform::record::ToJson(in));
  const Status taken = Personnel{}.GetCont({{"number", in.Number}}, "number");
  if (taken.IsOk())
    return Answer(kBusiness, platform::record::ToJson(in), "该工号已经被使用！请不要重复使用！");
  // A check that could not read must not let a second person in.
  if (taken.IsError())
    return overallhandle::Result(overallhandle::kQueryFailed, overallhandle::FailureData());

  const int64_t now = overall::Now();
  Personnel person{.Number = in.Number,
                   .Name = in.Name,
                   .HireClass = in.HireType,
                   .Position = in.Position,
                   .AdminOrg = in.AdminOrg,
                   .Company = in.Company,
                   .EmpType = in.EmpType,
                   .Deparment = models::JoinCommaList(in.Department),
                   .Time = now,
                   .EiteTime = now,
                   .PositionGrade = in.PositionGrade,
                   .Icon = in.Icon,
                   .Password = overallhandle::KeyedDigest(in.Password),
                   .Key = overallhandle::TableNumber()};
  if (models::jobAttber job; models::GetJobInfo(in.Position, job).IsOk()) {
    person.PositionLeveles = job.DutId;
    person.JobClass = job.JobId;
  }
  NewStaffRows rows{.person = person,
                    .details = staffInfoCont(in, now),
                    .spouse = std::nullopt,
                    .change = {},
                    .education = eduExperience(in.Number, in.Education, now),
                    .contacts = emeContact(in.Number, in.Contacts, now),
                    .family = familyPeople(in.Number, in.Family, now)};
  if (in.IsDoubleWorker == 1) rows.spouse = doubleWorkerStaff(in, now);

  const auto misfits = Misfits(rows);
  if (!misfits.IsOk() || !misfits->empty()) {
    std::string reasons = misfits.IsOk() ? "" : misfits.Message();
    if (misfits.IsOk())
      for (const auto& m : *misfits) reasons += (reasons.empty() ? "" : "; ") + m;
    platform::ConsoleLine("addstaff {}: not stored: {}", in.Number, reasons);
    if (!misfits.IsOk())
      return overallhandle::Result(overallhandle::kInsertFailed, platform::record::ToJson(person));
    return Answer(overallhandle::kInsertFailed, platform::record::ToJson(person), reasons);
  }
  models::ReadLimitsAhead<models::PersonnelChangeRecord>();
  if (Status s = StoreStaff(rows, person); !s.IsOk()) {
    platform::ConsoleLine("addstaff {}: not stored: {}", in.Number, s.Message());
    return overallhandle::Result(overallhandle::kInsertFailed, platform::record::ToJson(person));
  }
  return overallhandle::Result(kSuccess, platform::record::ToJson(person));
}

}  // namespace personnelapi
