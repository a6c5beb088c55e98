// Personnel tables of the HR schema (handle CONSTANT_DB_HR): the two master tables (`personnel`
// written by staff creation and migration, `person_archives` kept by the Kingdee intake) and the
// detail tables. Rows are tied to a staff member by staff number and by the person key (column
// `key`, a reserved word, so always backquoted by the builder). Plain records; operations safe
// from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "models/table.hpp"

namespace models {

struct Personnel {
  int64_t Id = 0;
  std::string Number{};
  std::string Name{};
  int64_t HireClass = 0;
  int64_t PositionLeveles = 0;  // the duty the position belongs to
  int64_t Position = 0;
  int64_t AdminOrg = 0;
  int64_t Company = 0;
  int64_t EmpType = 0;
  std::string Deparment{};  // organization ids joined by ","
  int64_t Time = 0;
  int64_t EiteTime = 0;
  int64_t JobClass = 0;
  int64_t PositionGrade = 0;
  std::string Role{};  // role ids joined by ","
  std::string Wechat{};
  std::string WorkWechat{};
  std::string Icon{};
  std::string Password{};  // keyed digest; never rendered
  int64_t State = 0;
  uint64_t Key = 0;
  int64_t IsAdmin = 0;

  HR_TABLE_OPERATIONS(Personnel)
};

struct PersonArchives {
  int64_t Id = 0;
  std::string Number{};
  std::string Name{};
  std::string Icon{};
  int64_t HireClass = 0;
  int64_t EmpType = 0;
  int64_t Company = 0;
  int64_t MainDeparment = 0;
  std::string Deparment{};
  int64_t AdminOrg = 0;
  int64_t Position = 0;
  int64_t JobClass = 0;
  int64_t JobId = 0;
  int64_t JobLeve = 0;
  int64_t Time = 0;
  int64_t EiteTime = 0;
  std::string Wechat{};
  std::string WorkWechat{};
  int64_t State = 0;
  uint64_t Key = 0;
  int64_t IsAdmin = 0;
  std::string Password{};
  std::string Role{};

  HR_TABLE_OPERATIONS(PersonArchives)
};

// Personal details; at most one row per staff number (the primary key).
struct PersonnelContent {
  std::string Number{};
  std::string Idcardno{};
  std::string Passportno{};
  std::string Globalroaming{};
  std::string Mobilephone{};
  std::string Email{};
  int64_t Gender = 0;
  int64_t Birthday = 0;
  std::string Myfolk{};
  std::string Nativeplace{};
  int64_t Idcardstartdate = 0;
  int64_t Idcardenddate = 0;
  std::string Idcardaddress{};
  std::string IdcardIssued{};
  int64_t Health = 0;
  int64_t Maritalstatus = 0;
  std::string Internaltelephone{};
  std::string Currentresidence{};
  int64_t Time = 0;
  int64_t Constellationing = 0;
  int64_t Isdoubleworker = 0;
  int64_t Isveterans = 0;
  std::string Veteransnumber{};
  int64_t Jobstartdate = 0;
  int64_t Entrydate = 0;
  int64_t Probationperiod = 0;
  int64_t Planformaldate = 0;
  int64_t PoliticalOutlook = 0;
  uint64_t Key = 0;

  HR_TABLE_OPERATIONS(PersonnelContent)
};

// Level: 1 ordinary, 2 first education, 3 highest education.
struct PersonnelEducation {
  int64_t Id = 0;
  std::string Number{};
  int64_t Education = 0;
  std::string GraduationSchool{};
  std::string Subject{};
  int64_t AdmissionTime = 0;
  int64_t GraduationTime = 0;
  int64_t Time = 0;
  int64_t Level = 0;
  int64_t AcademicDegree = 0;
  uint64_t Key = 0;

  HR_TABLE_OPERATIONS(PersonnelEducation)
};

struct EmergencyContact {
  int64_t Id = 0;
  std::string Number{};
  std::string Name{};
  std::string Relationship{};
  std::string Tel{};
  int64_t Time = 0;
  int64_t State = 0;
  uint64_t Key = 0;

  HR_TABLE_OPERATIONS(EmergencyContact)
};

// No state column.
struct FamilyMembers {
  int64_t Id = 0;
  std::string Number{};
  std::string Relation{};
  std::string Name{};
  std::string Company{};
  std::string Deparment{};
  std::string Postnme{};
  std::string Tel{};
  int64_t PoliticalOutlook = 0;
  int64_t Time = 0;
  uint64_t Key = 0;

  HR_TABLE_OPERATIONS(FamilyMembers)
};

// The spouse of a staff member (number is the staff member's) who also works for the group.
struct DoubleWorker {
  int64_t Id = 0;
  std::string Number{};
  std::string Name{};
  std::string Company{};
  std::string Department{};
  std::string Position{};
  std::string Tel{};
  int64_t Time = 0;
  int64_t State = 0;
  uint64_t Key = 0;

  HR_TABLE_OPERATIONS(DoubleWorker)
};

struct PersonnelChangeRecord {
  int64_t Id = 0;
  std::string Number{};
  int64_t Type = 0;
  std::string Reason{};
  int64_t Position = 0;
  int64_t JobId = 0;
  int64_t JobLevel = 0;
  int64_t JobClass = 0;
  int64_t Company = 0;
  int64_t MainDepartment = 0;
  std::string Department{};
  int64_t Adminorg = 0;
  int64_t Time = 0;
  uint64_t Key = 0;

  HR_TABLE_OPERATIONS(PersonnelChangeRecord)
};

// The reason text written with a change record of kind type; empty outside 1..8.
std::string ChangeReason(int64_t type);

// What the change records call a person and the details kept by the person's number.
inline std::string_view ChangeEntityType(const Personnel&) { return "person"; }
inline std::string_view ChangeEntityType(const PersonnelContent&) { return "person_detail"; }

}  // namespace models
