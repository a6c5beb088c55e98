// Personnel records pushed by Kingdee on /staff/kingdeehr: the archive row of the staff member
// and the detail writers that bring the person's detail rows in line with the push, stored in one
// transaction. Pushes of one staff number run one after another across instances; pushes of
// different numbers run at once on any I/O loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/personnel.hpp"
#include "models/personnel_rules.hpp"
#include "platform/http/http.hpp"
#include "platform/mysql/status.hpp"
#include "platform/record/record.hpp"
#include "platform/record/request.hpp"

namespace personnelapi::kingdee {

using platform::mysql::Status;

// A family member as pushed.
struct memberOfFamily {
  std::string Name{};
  std::string Relationship{};
  std::string Mobilephone{};
  std::string Company{};
  std::string Department{};
  std::string Position{};
  int64_t PoliticalOutlook = 0;

  HR_REQUEST(memberOfFamily, In("name", &R::Name), In("relationship", &R::Relationship),
             In("mobilephone", &R::Mobilephone), In("company", &R::Company),
             In("department", &R::Department), In("position", &R::Position),
             In("politicaloutlook", &R::PoliticalOutlook))
};

// The body of a push. References (company, departments, position, duty) are Kingdee
// identifiers; dates are YYYY-MM-DD texts. The personal-details fields come from the shared bases.
struct addKingdeePersonnel : models::PersonalDetailsIn, models::IdCardIn {
  std::string Number{};
  std::string Name{};
  std::string Icon{};
  int64_t HireType = 0;
  int64_t EmpType = 0;
  std::string Company{};
  std::string MainDepartment{};
  platform::record::TextList Department{};
  std::string AdminOrg{};
  std::string Position{};
  std::string JobName{};
  int64_t PositionGrade = 0;

  std::string SpouseName{};
  std::string SpouseCompany{};
  std::string SpouseDepartment{};
  std::string SpousePosition{};
  std::string SpouseTel{};

  std::string HighestSchool{};
  int64_t HighestEducation = 0;
  std::string HighestSubject{};
  std::string HighestAdmissionTime{};
  std::string HighestGraduationTime{};
  int64_t HighestAcademicDegree = 0;
  std::string FirstSchool{};
  int64_t FirstEducation = 0;
  std::string FirstSubject{};
  std::string FirstAdmissionTime{};
  std::string FirstGraduationTime{};
  int64_t FirstAcademicDegree = 0;

  std::string UrgentNameOne{};
  std::string UrgentRelationshipOne{};
  std::string UrgentMobilePhoneOne{};
  std::string UrgentNameTwo{};
  std::string UrgentRelationshipTwo{};
  std::string UrgentMobilePhoneTwo{};

  std::vector<memberOfFamily> MemberOfFamily{};

  HR_REQUEST(
      addKingdeePersonnel, In("number", &R::Number), In("name", &R::Name), In("icon", &R::Icon),
      In("hiretype", &R::HireType), In("emptype", &R::EmpType), In("company", &R::Company),
      In("maindepartment", &R::MainDepartment), In("department", &R::Department),
      In("adminorg", &R::AdminOrg), In("position", &R::Position), In("jobname", &R::JobName),
      In("positiongrade", &R::PositionGrade), In("idcardno", &R::Idcardno),
      In("idcardnostarttime", &R::IdCardNoStartTime), In("idcardnoendtime", &R::IdCardNoEndTime),
      In("idcardnoaddress", &R::IdCardNoAddress), In("idcardissued", &R::IdCardIssued),
      In("mobilephone", &R::Mobilephone), In("email", &R::Email), In("gender", &R::Gender),
      In("birthday", &R::Birthday), In("nation", &R::Nation), In("nativeplace", &R::Nativeplace),
      In("health", &R::Health), In("maritalstatus", &R::Maritalstatus),
      In("currentresidence", &R::Currentresidence), In("workingdate", &R::WorkingDate),
      In("entrydate", &R::EntryDate), In("probationperiod", &R::ProbationPeriod),
      In("confirmationdate", &R::ConfirmationDate), In("constellation", &R::Constellation),
      In("politicaloutlook", &R::PoliticalOutlook), In("isveterans", &R::IsVeterans),
      In("veteransnumber", &R::VeteransNumber), In("isdoubleworker", &R::IsDoubleWorker),
      In("spousename", &R::SpouseName), In("spousecompany", &R::SpouseCompany),
      In("spousedepartment", &R::SpouseDepartment), In("spouseposition", &R::SpousePosition),
      In("spousetel", &R::SpouseTel), In("highestschool", &R::HighestSchool),
      In("highesteducation", &R::HighestEducation), In("highestsubject", &R::HighestSubject),
      In("highestadmissiontime", &R::HighestAdmissionTime),
      In("highestgraduationtime", &R::HighestGraduationTime),
      In("highestacademicdegree", &R::HighestAcademicDegree), In("firstschool", &R::FirstSchool),
      In("firsteducation", &R::FirstEducation), In("firstsubject", &R::FirstSubject),
      In("firstadmissiontime", &R::FirstAdmissionTime),
      In("firstgraduationtime", &R::FirstGraduationTime),
      In("firstacademicdegree", &R::FirstAcademicDegree), In("urgentnameone", &R::UrgentNameOne),
      In("urgentrelationshipone", &R::UrgentRelationshipOne),
      In("urgentmobilephoneone", &R::UrgentMobilePhoneOne), In("urgentnametwo", &R::UrgentNameTwo),
      In("urgentrelationshiptwo", &R::UrgentRelationshipTwo),
      In("urgentmobilephonetwo", &R::UrgentMobilePhoneTwo),
      Nest<R>("memberoffamily", &R::MemberOfFamily))
};

// The legacy user's values a first push carries over (key, password, WeChat IDs).
struct LegacyUser {
  uint64_t Key = 0;
  std::string Password{};
  std::string WorkWechatId{};
  std::string WechatId{};
};

struct Duty {
  int64_t id = 0;
  int64_t job_class = 0;
};

// The push's references resolved to this side's IDs; unset when not sent or not found.
struct Assignment {
  std::optional<int64_t> company;
  std::optional<int64_t> main_department;
  std::optional<std::vector<int64_t>> departments;  // set when the list was sent
  std::optional<int64_t> admin_org;
  std::optional<int64_t> position;
  std::optional<Duty> duty;
};

// POST /staff/kingdeehr: code 0 with data null, 1 without a staff number, 104 when the push
// cannot be read against what is stored or cannot be stored whole.
platform::http::Response NewKingdee(const platform::http::Request& req);

// The writes of one push, all inside tx: the push is stored whole or not at all.

// A staff number seen for the first time: inserts its archive row, then runs the detail writers.
// earlier is the person's row in the earlier HR database, null when there is none.
Status newAddManContJinDie(models::Transaction& tx, const Assignment& a, const LegacyUser& legacy,
                           const models::Personnel* earlier, const addKingdeePersonnel& in);
// A known staff number: updates what the push changes and, when anything changed, records the
// change of assignment and runs the detail writers.
Status eidtAddManContJinDie(models::Transaction& tx, const Assignment& a,
                            const models::PersonArchives& stored, const addKingdeePersonnel& in);

// The four detail writers, one after another; the first failure ends them. A value or row the
// columns cannot hold is told on the console and left out, as it always was.
Status RunDetailWriters(models::Transaction& tx, uint64_t key, const addKingdeePersonnel& in);

// Detail writers: each finds the person's rows by key, or by staff number where no key claimed
// them yet, and returns its first failure. A failed read writes nothing.
Status editManAuxiliaryDataNew(models::Transaction& tx, uint64_t key,
                               const addKingdeePersonnel& in);
Status eidtDoubleWorkerNew(models::Transaction& tx, uint64_t key, int64_t state,
                           const addKingdeePersonnel& in);
Status eidtDoubleWorker(models::Transaction& tx, int64_t state, const addKingdeePersonnel& in);
Status emergencyContactPersonNew(models::Transaction& tx, uint64_t key,
                                 const addKingdeePersonnel& in);
Status eidtFamilyMembersNew(models::Transaction& tx, uint64_t key, const std::string& number,
                            const std::vector<memberOfFamily>& family);
Status educatExperKingdeeNew(models::Transaction& tx, uint64_t key, const addKingdeePersonnel& in);

}  // namespace personnelapi::kingdee
