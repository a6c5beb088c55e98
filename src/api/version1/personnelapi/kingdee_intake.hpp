// Personnel records pushed by Kingdee on /staff/kingdeehr, bound under their keys and stored by
// one model operation. Pushes of one staff number run one after another across instances; pushes
// of different numbers run at once on any I/O loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/version1/personnelapi/staff_requests.hpp"
#include "models/person_push.hpp"
#include "platform/http/http.hpp"
#include "platform/record/request.hpp"

namespace personnelapi::kingdee {

// The body of a push; the fields come from the model's record, under their own keys.
struct addKingdeePersonnel : models::PushedPerson {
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

// The model's record with the family as pushed.
inline models::PushedPerson& Pushed(addKingdeePersonnel& in) {
  in.Family.assign(in.MemberOfFamily.begin(), in.MemberOfFamily.end());
  return in;
}

// POST /staff/kingdeehr: code 0 with data null, 1 without a staff number, 104 when the push
// cannot be read against what is stored or cannot be stored whole.
platform::http::Response NewKingdee(const platform::http::Request& req);

}  // namespace personnelapi::kingdee
