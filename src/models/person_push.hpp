// A personnel record pushed by Kingdee: the person's archive row and their detail rows (personal
// details, spouse, emergency contacts, family, education) brought in line with the push in one
// transaction. References arrive as Kingdee identifiers and are resolved here. Safe from any
// fiber; the caller holds the staff number's turn, so pushes of one number never overlap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "models/personnel_rules.hpp"
#include "platform/mysql/status.hpp"
#include "platform/record/record.hpp"

namespace models {

// The push as given; zero values are "not given". Dates are YYYY-MM-DD texts.
struct PushedPerson : PersonalDetailsIn, IdCardIn, SpouseIn {
  std::string Number{};
  std::string Name{};
  std::string Icon{};
  int64_t HireType = 0;
  int64_t EmpType = 0;
  std::string Company{};  // Kingdee identifiers, as are the three below, the position and job
  std::string MainDepartment{};
  platform::record::TextList Department{};
  std::string AdminOrg{};
  std::string Position{};
  std::string JobName{};
  int64_t PositionGrade = 0;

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

  std::vector<FamilyIn> Family{};
};

// Stores the push: a staff number seen for the first time gets its archive row (carrying over
// the legacy user's or the earlier HR database's key, password and WeChat IDs); a known one is
// updated where the push differs, with a change record when the person moved. Then the detail
// rows. A pushed value a column cannot hold is told on the console and left out. An error, with
// nothing written, when what is stored cannot be read (a read that fails is never "none") or
// the push cannot be stored whole. Pushed numbers that do not fit are zeroed in in.
Status StorePushedPerson(PushedPerson& in);

}  // namespace models
