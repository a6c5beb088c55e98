// Staff creation: the checks, the `personnel` row, then the detail rows written concurrently
// before the answer.
#include <string>
#include <vector>

#include "api/handler_rules.hpp"
#include "api/version1/personnelapi/staff_api.hpp"
#include "models/organization_out.hpp"
#include "models/personnel.hpp"
#include "models/personnel_rules.hpp"
#include "overall/overallhandle/md5_encryption.hpp"
#include "platform/concurrency/wait_group.hpp"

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

std::string JoinTexts(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ',';
    out += p;
  }
  return out;
}

void staffInfoCont(const addPersonnel& in) {
  const int64_t now = overall::Now();
  const auto dates = models::RequestDates(in, nullptr, now);
  auto row = models::NewPersonalDetails(in.Number, 0, in, dates, nullptr, now);
  (void)models::Insert(row);
}

void doubleWorkerStaff(const addPersonnel& in) {
  models::DoubleWorker row{.Number = in.Number,
                           .Name = in.SpouseName,
                           .Company = in.SpouseCompany,
                           .Department = in.SpouseDepartment,
                           .Position = in.SpousePosition,
                           .Tel = in.SpouseTel,
                           .Time = overall::Now()};
  (void)models::Insert(row);
}

void peopleGaiDong(const Personnel& person) {
  auto row = models::EntryChange(person);
  (void)models::AddChangeRecord(row);
}

// The first course is the first education; with two or more, every course at the highest
// level reached is the highest education, except technical secondary school.
void eduExperience(const std::string& number, const std::vector<educationalExperience>& list) {
  const int64_t now = overall::Now();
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
  (void)models::InsertMany(rows);
}

void emeContact(const std::string& number, const std::vector<emergencyContact>& list) {
  const int64_t now = overall::Now();
  std::vector<models::EmergencyContact> rows;
  for (const auto& c : list)
    rows.push_back({.Number = number,
                    .Name = c.Name,
                    .Relationship = c.Relationship,
                    .Tel = c.Mobilephone,
                    .Time = now,
                    .State = 1});
  (void)models::InsertMany(rows);
}

void familyPeople(const std::string& number, const std::vector<memberOfFamily>& list) {
  const int64_t now = overall::Now();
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
  (void)models::InsertMany(rows);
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
                   .Deparment = JoinTexts(in.Department),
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
  if (!models::Insert(person).IsOk())
    return overallhandle::Result(overallhandle::kInsertFailed, platform::record::ToJson(person));

  // Each writer works on its own copy; the answer waits for exactly the writers started here.
  platform::concurrency::WaitGroup writers;
  writers.Go([in] { staffInfoCont(in); });
  if (in.IsDoubleWorker == 1) writers.Go([in] { doubleWorkerStaff(in); });
  writers.Go([person] { peopleGaiDong(person); });
  if (!in.Education.empty())
    writers.Go([n = in.Number, list = in.Education] { eduExperience(n, list); });
  if (!in.Contacts.empty())
    writers.Go([n = in.Number, list = in.Contacts] { emeContact(n, list); });
  if (!in.Family.empty()) writers.Go([n = in.Number, list = in.Family] { familyPeople(n, list); });
  writers.Wait();
  return overallhandle::Result(kSuccess, platform::record::ToJson(person));
}

}  // namespace personnelapi
