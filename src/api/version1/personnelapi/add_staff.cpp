// Staff creation: the checks in their order, then one model operation that builds the person with
// every detail row and stores them in one transaction before the answer.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/handler_rules.hpp"
#include "api/version1/personnelapi/staff_api.hpp"
#include "api/version1/personnelapi/staff_requests.hpp"
#include "models/personnel.hpp"
#include "models/staff_creation.hpp"
#include "platform/console.hpp"

namespace personnelapi {

using namespace api;  // the shared handler rules

namespace {

using models::Personnel;
using overallhandle::kBusiness;
using overallhandle::kSuccess;

// The request's lists, bound under their own keys and handed on as the model's records.
struct educationalExperience : models::NewStaff::Course {
  // The struct adds keys but no members, so Staff() can copy its elements into the model's list
  // without losing anything.
  HR_REQUEST(educationalExperience, In("admissiontime", &R::AdmissionTime),
             In("graduationtime", &R::GraduationTime), In("education", &R::Education),
             In("subject", &R::Subject), In("graduationschool", &R::GraduationSchool))
};

struct emergencyContact : models::ContactIn {
  HR_REQUEST(emergencyContact, In("name", &R::Name), In("relationship", &R::Relationship),
             In("mobilephone", &R::Mobilephone))
};

// The personal-details and spouse fields come from the model's record, under their own keys.
struct addPersonnel : models::NewStaff {
  // The lists are bound here in the types that know the request keys. The model's own Courses,
  // Contacts and Family stay unfilled until Staff() copies them over.
  std::vector<educationalExperience> EducationSent;
  std::vector<emergencyContact> ContactsSent;
  std::vector<memberOfFamily> FamilySent;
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
             Nest<R>("educationalexperience", &R::EducationSent),
             Nest<R>("emergencycontact", &R::ContactsSent),
             Nest<R>("memberoffamily", &R::FamilySent), In("spousename", &R::SpouseName),
             In("spousecompany", &R::SpouseCompany), In("spousedepartment", &R::SpouseDepartment),
             In("spouseposition", &R::SpousePosition), In("spousetel", &R::SpouseTel))

  // The model's record with the lists as sent.
  const models::NewStaff& Staff() {
    // Call this after binding and before the record goes to CreateStaff. Each assign replaces the
    // old content, so a second call gives the same lists. The result refers to this object and
    // must not outlive it.
    Courses.assign(EducationSent.begin(), EducationSent.end());
    Contacts.assign(ContactsSent.begin(), ContactsSent.end());
    Family.assign(FamilySent.begin(), FamilySent.end());
    return *this;
  }
};

// Request keys of the columns whose names differ from them; the others go by the column's name.
std::string KeyOf(std::string_view column,
                  std::initializer_list<std::pair<const std::string&, std::string_view>> renamed) {
  // A column that is not in the table goes by its own name, so a renamed request key needs an
  // entry here while an equal one does not. The pairs hold references and are meant to be used
  // within the call.
  for (const auto& [col, key] : renamed)
    if (col == column) return std::string(key);
  return std::string(column);
}

// The request's name of a value that does not fit its column.
std::string RequestKey(models::StaffRow row, std::size_t i, std::string_view c) {
  using models::Col;
  using models::StaffRow;
  // Places a value within its list: for row 1 of the courses, the graduation school is named
  // "educationalexperience[1].graduationschool". Person, details and spouse are single rows and do
  // not use it.
  const std::string at = "[" + std::to_string(i) + "].";
  switch (row) {
    case StaffRow::kPerson: {
      using P = models::Personnel;
      return KeyOf(c, {{Col(&P::Deparment), "department"},
                       {Col(&P::HireClass), "hiretype"},
                       {Col(&P::AdminOrg), "adminorg"},
                       {Col(&P::EmpType), "emptype"},
                       {Col(&P::PositionGrade), "positiongrade"}});
    }
    case StaffRow::kDetails: {
      using D = models::PersonnelContent;
      return KeyOf(c, {{Col(&D::Myfolk), "nation"},
                       {Col(&D::Constellationing), "constellation"},
                       {Col(&D::PoliticalOutlook), "politicaloutlook"},
                       {Col(&D::Jobstartdate), "workingdate"},
                       {Col(&D::Planformaldate), "confirmationdate"}});
    }
    case StaffRow::kSpouse:
      // The spouse's keys are the column names with a prefix, so a column called name is reported
      // as "spousename".
      return "spouse" + std::string(c);
    case StaffRow::kCourse: {
      using E = models::PersonnelEducation;
      return "educationalexperience" + at +
             KeyOf(c, {{Col(&E::GraduationSchool), "graduationschool"},
                       {Col(&E::AdmissionTime), "admissiontime"},
                       {Col(&E::GraduationTime), "graduationtime"}});
    }
    case StaffRow::kContact:
      return "emergencycontact" + at +
             KeyOf(c, {{Col(&models::EmergencyContact::Tel), "mobilephone"}});
    case StaffRow::kFamily: {
      using F = models::FamilyMembers;
      return "memberoffamily" + at +
             KeyOf(c, {{Col(&F::Relation), "relationship"},
                       {Col(&F::Deparment), "department"},
                       {Col(&F::Postnme), "position"},
                       {Col(&F::Tel), "mobilephone"},
                       {Col(&F::PoliticalOutlook), "politicaloutlook"}});
    }
  }
  // Reached for a row value that none of the cases handles; the column's own name is then the
  // answer.
  return std::string(c);
}

// The department list as the request sent it: null when it was not sent.
Json SentDepartment(const Request& req) {
  // The body is parsed a second time because an empty bound list does not show what was sent: a
  // missing key is answered as null, an empty list as []. A body that cannot be parsed also gives
  // null.
  const auto body = platform::record::ParseObject(req.body);
  const Json* sent = body.IsOk() ? platform::record::FindKey(*body, "department") : nullptr;
  return sent != nullptr ? *sent : Json(nullptr);
}

// The first check that fails, as its answer.
std::optional<Response> Check(addPersonnel& in, const Request& req) {
  // Checks and defaults are interleaved and write into the request itself. A refusal leaves the
  // fields after it without their defaults, and a request that passes goes on to CreateStaff with
  // them filled in.
  if (in.Number.empty()) return Answer(kBusiness, "", "工号不能为空！");
  if (in.Name.empty()) return Answer(kBusiness, "", "姓名不能为空！");
  // The pointers let the loop change the four fields in place; a value of 0 counts as not sent.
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
  // The value 1 makes all five spouse fields compulsory. The default of 2, set just above, skips
  // them.
  if (in.IsDoubleWorker == 1) {
    // The order of this table is the order of the checks: with both company and phone empty, the
    // message asks for the company.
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
  // The certificate number is asked for only when IsVeterans is 1; with the default of 2 an empty
  // one passes.
  if (in.IsVeterans == 1 && in.VeteransNumber.empty())
    return Answer(kBusiness, "", "请输入退役证编号！");
  return std::nullopt;
}

}  // namespace

// The order matters: local checks come first and cost no database work, then the number's turn is
// taken, then the number is looked up, and the insert comes last.
Response StaffApi::AddStaff(const Request& req) {
  addPersonnel in;
  BindLenient(req, in);
  if (auto refused = Check(in, req)) return *refused;
  // One staff number, one person: the check and the insert hold the number's turn.
  const auto turn = NameTurn(models::TableNameOf<Personnel>(), in.Number);
  // Without the turn, two requests could both find the number free, so the handler stops here
  // before it reads or stores anything.
  if (!turn.IsOk()) return TurnUnavailable(platform::record::ToJson(in));
  // Three outcomes are told apart: a row found means the number is taken, an error means the check
  // could not be made, and anything else means the number is free and the handler goes on.
  const Status taken = Personnel{}.GetCont({{models::Col(&Personnel::Number), in.Number}},
                                           models::Col(&Personnel::Number));
  if (taken.IsOk())
    return Answer(kBusiness, platform::record::ToJson(in), "该工号已经被使用！请不要重复使用！");
  // A check that could not read must not let a second person in.
  if (taken.IsError())
    return overallhandle::Result(overallhandle::kQueryFailed, overallhandle::FailureData());

  // The turn is a local of this handler, so it is still held while the person is stored.
  // RequestKey goes along so that a value which does not fit its column can be named by the key
  // the caller used.
  const auto created = models::CreateStaff(in.Staff(), &RequestKey);
  // Built before the outcome is examined, because both refusals below and the success answer with
  // it.
  const Json person = platform::record::ToJson(created.person);
  // A failure is a status with one message, logged to the console but not put in the answer. The
  // refused list below holds reasons about the request, and those are returned to the caller as
  // well.
  if (!created.failure.IsOk()) {
    platform::ConsoleLine("addstaff {}: not stored: {}", in.Number, created.failure.Message());
    return overallhandle::Result(overallhandle::kInsertFailed, person);
  }
  if (!created.refused.empty()) {
    std::string reasons;
    // Joins the reasons with a semicolon between them and none in front: two reasons a and b give
    // "a; b".
    for (const auto& r : created.refused) reasons += (reasons.empty() ? "" : "; ") + r;
    platform::ConsoleLine("addstaff {}: not stored: {}", in.Number, reasons);
    return Answer(overallhandle::kInsertFailed, person, reasons);
  }
  return overallhandle::Result(kSuccess, person);
}

}  // namespace personnelapi
