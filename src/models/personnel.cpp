/*
 * Describes eight HR tables as data and turns a change type into its reason text. Each Desc builds
 * one descriptor that names the table, ties its columns to struct members through member pointers,
 * and selects the HR database with Db::kHr. The descriptors are function-local statics, so each is
 * built on the first call and shared by later ones, with no dependence on start-up order between
 * source files. ChangeReason stands apart from them and uses only its own fixed list.
 */
#include "models/personnel.hpp"

namespace models {

using platform::record::Db;
using platform::record::Descriptor;

// R shortens the member pointers below. A pointer ties a column to a field by hand: swapping two
// int64_t members, such as Position and AdminOrg, still compiles but would send values to the
// wrong column, so check name and member together when editing an entry.
const Descriptor<Personnel>& Personnel::Desc() {
  using R = Personnel;
  // C++ guarantees that one thread initialises a local static while others wait, so concurrent
  // first calls need no lock here. The two strings of an entry can differ: hire_class is paired
  // with hireclass, so changing one does not change the other. The trailing values are separate
  // from the struct's initialisers too: state is given 1 here, while a fresh Personnel holds State
  // 0.
  static const Descriptor<R> d{
      "personnel",
      {
          KeyCol("id", "id", &R::Id),
          BareCol("number", "number", &R::Number),
          Col("name", "name", &R::Name, ""),
          Col("hire_class", "hireclass", &R::HireClass, 1),
          Col("positionleveles", "positionleveles", &R::PositionLeveles, 0),
          Col("position", "position", &R::Position, 0),
          Col("admin_org", "adminorg", &R::AdminOrg, 0),
          Col("company", "company", &R::Company, 0),
          Col("emp_type", "emptype", &R::EmpType, 1),
          NullCol("deparment", "deparment", &R::Deparment),
          Col("time", "time", &R::Time, 0),
          Col("eite_time", "eitetime", &R::EiteTime, 0),
          Col("job_class", "jobclass", &R::JobClass, 2),
          Col("position_grade", "positiongrade", &R::PositionGrade, 0),
          NullCol("role", "role", &R::Role),
          Col("wechat", "wechat", &R::Wechat, ""),
          Col("work_wechat", "workwechat", &R::WorkWechat, ""),
          Col("icon", "icon", &R::Icon, ""),
          SecretCol("password", "password", &R::Password, ""),
          Col("state", "state", &R::State, 1),
          Col("key", "key", &R::Key, uint64_t{0}),
          Col("is_admin", "isadmin", &R::IsAdmin, 1),
      },
      Db::kHr};
  // The object has static storage duration, so the returned reference remains usable after the
  // call, and repeated calls return the same descriptor.
  return d;
}

// Overlaps with the personnel table but is not interchangeable with it. This one has
// maindeparment, job_id and job_leve, while positionleveles and position_grade exist only in the
// other, so code copying a person between the two must map fields one by one.
const Descriptor<PersonArchives>& PersonArchives::Desc() {
  using R = PersonArchives;
  // The password is declared with SecretCol, as in Personnel, which sets it apart from ordinary
  // text columns such as name; keep that when moving the entry. The spelling deparment is part of
  // the column names, so correcting it here alone would break the match with the table.
  static const Descriptor<R> d{"person_archives",
                               {
                                   KeyCol("id", "id", &R::Id),
                                   BareCol("number", "number", &R::Number),
                                   Col("name", "name", &R::Name, ""),
                                   Col("icon", "icon", &R::Icon, ""),
                                   Col("hire_class", "hireclass", &R::HireClass, 1),
                                   Col("emp_type", "emptype", &R::EmpType, 1),
                                   Col("company", "company", &R::Company, 0),
                                   Col("maindeparment", "maindeparment", &R::MainDeparment, 0),
                                   NullCol("deparment", "deparment", &R::Deparment),
                                   Col("admin_org", "adminorg", &R::AdminOrg, 0),
                                   Col("position", "position", &R::Position, 0),
                                   Col("job_class", "jobclass", &R::JobClass, 2),
                                   Col("job_id", "jobid", &R::JobId, 0),
                                   Col("job_leve", "jobleve", &R::JobLeve, 0),
                                   Col("time", "time", &R::Time, 0),
                                   Col("eite_time", "eitetime", &R::EiteTime, 0),
                                   Col("wechat", "wechat", &R::Wechat, ""),
                                   Col("work_wechat", "workwechat", &R::WorkWechat, ""),
                                   Col("state", "state", &R::State, 1),
                                   Col("key", "key", &R::Key, uint64_t{0}),
                                   Col("is_admin", "isadmin", &R::IsAdmin, 1),
                                   SecretCol("password", "password", &R::Password, ""),
                                   NullCol("role", "role", &R::Role),
                               },
                               Db::kHr};
  return d;
}

// Here the staff number is the sole KeyCol and there is no id column, unlike the other detail
// tables, whose rows carry both. A second set of details for one number therefore has no separate
// id to tell it apart.
const Descriptor<PersonnelContent>& PersonnelContent::Desc() {
  using R = PersonnelContent;
  // Column names are not uniformly lower case: idcardIssued keeps its capital in both strings. The
  // entries from constellationing to political_outlook use NullCol, whereas those before them use
  // Col, apart from the key column number.
  static const Descriptor<R> d{
      "personnel_content",
      {
          KeyCol("number", "number", &R::Number),
          Col("idcardno", "idcardno", &R::Idcardno, ""),
          Col("passportno", "passportno", &R::Passportno, ""),
          Col("globalroaming", "globalroaming", &R::Globalroaming, ""),
          Col("mobilephone", "mobilephone", &R::Mobilephone, ""),
          Col("email", "email", &R::Email, ""),
          Col("gender", "gender", &R::Gender, 1),
          Col("birthday", "birthday", &R::Birthday, 0),
          Col("myfolk", "myfolk", &R::Myfolk, ""),
          Col("nativeplace", "nativeplace", &R::Nativeplace, ""),
          Col("idcardstartdate", "idcardstartdate", &R::Idcardstartdate, 0),
          Col("idcardenddate", "idcardenddate", &R::Idcardenddate, 0),
          Col("idcardaddress", "idcardaddress", &R::Idcardaddress, ""),
          Col("idcardIssued", "idcardIssued", &R::IdcardIssued, ""),
          Col("health", "health", &R::Health, 1),
          Col("maritalstatus", "maritalstatus", &R::Maritalstatus, 1),
          Col("internaltelephone", "internaltelephone", &R::Internaltelephone, ""),
          Col("currentresidence", "currentresidence", &R::Currentresidence, ""),
          Col("time", "time", &R::Time, 0),
          NullCol("constellationing", "constellationing", &R::Constellationing),
          NullCol("isdoubleworker", "isdoubleworker", &R::Isdoubleworker, 1),
          NullCol("isveterans", "isveterans", &R::Isveterans, 1),
          NullCol("veteransnumber", "veteransnumber", &R::Veteransnumber, ""),
          NullCol("jobstartdate", "jobstartdate", &R::Jobstartdate, 0),
          NullCol("entrydate", "entrydate", &R::Entrydate, 0),
          NullCol("probationperiod", "probationperiod", &R::Probationperiod, 0),
          NullCol("planformaldate", "planformaldate", &R::Planformaldate, 0),
          NullCol("political_outlook", "politicaloutlook", &R::PoliticalOutlook, 1),
          Col("key", "key", &R::Key, uint64_t{0}),
      },
      Db::kHr};
  return d;
}

// One person can have several rows here, told apart by id, with level saying which kind of
// education a row holds.
const Descriptor<PersonnelEducation>& PersonnelEducation::Desc() {
  using R = PersonnelEducation;
  // Apart from the two key columns and the person key, the columns here are declared with NullCol,
  // including time, which is a plain Col in the other detail tables.
  static const Descriptor<R> d{
      "personnel_education",
      {
          KeyCol("id", "id", &R::Id),
          KeyCol("number", "number", &R::Number),
          NullCol("education", "education", &R::Education, 1),
          NullCol("graduation_school", "graduationschool", &R::GraduationSchool, ""),
          NullCol("subject", "subject", &R::Subject, ""),
          NullCol("admission_time", "admissiontime", &R::AdmissionTime, 0),
          NullCol("graduation_time", "graduationtime", &R::GraduationTime, 0),
          NullCol("time", "time", &R::Time, 0),
          NullCol("level", "level", &R::Level, 1),
          NullCol("academic_degree", "academicdegree", &R::AcademicDegree, 1),
          Col("key", "key", &R::Key, uint64_t{0}),
      },
      Db::kHr};
  return d;
}

// Both id and number are key columns, so one staff number can own several contacts, each with its
// own id.
const Descriptor<EmergencyContact>& EmergencyContact::Desc() {
  using R = EmergencyContact;
  static const Descriptor<R> d{"emergency_contact",
                               {
                                   KeyCol("id", "id", &R::Id),
                                   KeyCol("number", "number", &R::Number),
                                   Col("name", "name", &R::Name, ""),
                                   Col("relationship", "relationship", &R::Relationship, ""),
                                   Col("tel", "tel", &R::Tel, ""),
                                   Col("time", "time", &R::Time, 0),
                                   Col("state", "state", &R::State, 1),
                                   Col("key", "key", &R::Key, uint64_t{0}),
                               },
                               Db::kHr};
  return d;
}

// The column is relation but its second name is relationship, while emergency_contact uses
// relationship for both. Code working with both tables has to keep the two column names apart.
const Descriptor<FamilyMembers>& FamilyMembers::Desc() {
  using R = FamilyMembers;
  static const Descriptor<R> d{
      "family_members",
      {
          KeyCol("id", "id", &R::Id),
          KeyCol("number", "number", &R::Number),
          Col("relation", "relationship", &R::Relation, ""),
          Col("name", "name", &R::Name, ""),
          Col("company", "company", &R::Company, ""),
          Col("deparment", "deparment", &R::Deparment, ""),
          Col("postnme", "postnme", &R::Postnme, ""),
          Col("tel", "tel", &R::Tel, ""),
          Col("political_outlook", "politicaloutlook", &R::PoliticalOutlook, 1),
          Col("time", "time", &R::Time, 0),
          Col("key", "key", &R::Key, uint64_t{0}),
      },
      Db::kHr};
  return d;
}

// Company, department and position are free text here, with empty-string values, not the numeric
// ids held in the master tables. The column is spelled department, unlike deparment in those
// tables.
const Descriptor<DoubleWorker>& DoubleWorker::Desc() {
  using R = DoubleWorker;
  static const Descriptor<R> d{"double_worker",
                               {
                                   KeyCol("id", "id", &R::Id),
                                   KeyCol("number", "number", &R::Number),
                                   Col("name", "name", &R::Name, ""),
                                   Col("company", "company", &R::Company, ""),
                                   Col("department", "department", &R::Department, ""),
                                   Col("position", "position", &R::Position, ""),
                                   Col("tel", "tel", &R::Tel, ""),
                                   Col("time", "time", &R::Time, 0),
                                   Col("state", "state", &R::State, 1),
                                   Col("key", "key", &R::Key, uint64_t{0}),
                               },
                               Db::kHr};
  return d;
}

// Holds a person's placement at the time of a change, using names that differ from the archive:
// job_level against job_leve, main_department against maindeparment, and adminorg without an
// underscore.
const Descriptor<PersonnelChangeRecord>& PersonnelChangeRecord::Desc() {
  using R = PersonnelChangeRecord;
  // Department is text, so its value is the string "0" and not the number 0 used for the numeric
  // columns beside it. job_class is given 0 here, where both master tables give 2.
  static const Descriptor<R> d{
      "personnel_change_record",
      {
          KeyCol("id", "id", &R::Id),
          BareCol("number", "number", &R::Number),
          NullCol("type", "type", &R::Type, 1),
          NullCol("reason", "reason", &R::Reason),
          NullCol("position", "position", &R::Position, 0),
          NullCol("job_id", "jobid", &R::JobId, 0),
          NullCol("job_level", "joblevel", &R::JobLevel, 0),
          NullCol("job_class", "jobclass", &R::JobClass, 0),
          NullCol("company", "company", &R::Company, 0),
          NullCol("main_department", "maindepartment", &R::MainDepartment, 0),
          NullCol("department", "department", &R::Department, "0"),
          NullCol("adminorg", "adminorg", &R::Adminorg, 0),
          NullCol("time", "time", &R::Time, 0),
          Col("key", "key", &R::Key, uint64_t{0}),
      },
      Db::kHr};
  return d;
}

// Types count from 1 while the array counts from 0, hence the subtraction: type 1 reads
// kReasons[0], "雇佣入职", and type 8 reads kReasons[7], "离职". Types 0 and 9 both yield an empty
// string.
std::string ChangeReason(int64_t type) {
  // The order is the meaning: a text's place in the list decides its type number, so inserting one
  // in the middle would shift the types after it. Append new reasons at the end and raise the
  // upper bound below with them.
  static const char* const kReasons[] = {"雇佣入职", "再入职", "职位分配", "转正",
                                         "停薪留职", "退休",   "辞退",     "离职"};
  // Must come before the array access, since type 0 would otherwise read index -1 and type 9 would
  // read past the last entry.
  if (type < 1 || type > 8) return "";
  return kReasons[type - 1];
}

}  // namespace models
