// The detail writers of a Kingdee push. Each finds the person's rows by the person key (or, for
// rows staff creation wrote without a key, by staff number, and ties them to the key), updates
// what the push changes and inserts what is new; nothing is deleted. Each returns its first
// failure, which rolls the whole push back; a read that fails writes nothing. Every row is fitted
// to its columns on its own and what it cannot keep is told here and left out, so one odd value or
// row never takes the others down. They run one after another inside the push's transaction.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "api/version1/personnelapi/kingdee_intake.hpp"
#include "models/personnel.hpp"
#include "models/personnel_rules.hpp"
#include "overall/overall.hpp"
#include "platform/console.hpp"

namespace personnelapi::kingdee {

namespace {

using models::DateOrNow;
using models::DoubleWorker;
using models::EmergencyContact;
using models::FamilyMembers;
using models::Fitted;
using models::GivenChanges;
using models::PersonnelContent;
using models::PersonnelEducation;
using platform::mysql::ValueMap;

// Tells on the console what a row of the push could not keep; a refused row is not written.
void Tell(const std::string& number, const std::string& what, const Fitted& fitted) {
  if (fitted.misfits.empty()) return;
  const std::string reasons = platform::mysql::Describe(fitted.misfits);
  if (fitted.refused)
    platform::ConsoleLine("kingdeehr {}: {} not written: {}", number, what, reasons);
  else
    platform::ConsoleLine("kingdeehr {}: {} written without: {}", number, what, reasons);
}

// Inserts row after fitting it to its columns (identity: the columns that identify it).
template <class T>
Status FitAndInsert(models::Transaction& tx, T& row,
                    std::initializer_list<std::string_view> identity, const std::string& number,
                    const std::string& what) {
  auto fitted = models::FitRow(row, identity);
  if (!fitted.IsOk()) return fitted.status();
  Tell(number, what, *fitted);
  if (fitted->refused) return Status();
  return models::Insert(row, tx);
}

// Updates the rows of where with the changes that fit their columns, and time = now when any
// is left.
template <class T>
Status FitAndUpdate(models::Transaction& tx, const T& row, GivenChanges& c,
                    const std::string& number, const std::string& what,
                    const platform::mysql::ConditionMap& where) {
  auto left_out = models::FitChanges<T>(c.map);
  if (!left_out.IsOk()) return left_out.status();
  Tell(number, what, Fitted{.misfits = std::move(*left_out)});
  if (c.Empty()) return Status();
  c.map["time"] = overall::Now();
  return models::EiteCont(row, where, c.map, tx);
}

// Updates the spouse row found with the push's spouse fields and state.
Status UpdateSpouse(models::Transaction& tx, const DoubleWorker& found, int64_t state,
                    const addKingdeePersonnel& in) {
  GivenChanges c;
  c.Text("name", in.SpouseName, found.Name);
  c.Text("company", in.SpouseCompany, found.Company);
  c.Text("department", in.SpouseDepartment, found.Department);
  c.Text("position", in.SpousePosition, found.Position);
  c.Text("tel", in.SpouseTel, found.Tel);
  c.Number("state", state, found.State);
  return FitAndUpdate(tx, found, c, in.Number, "spouse", {{"id", found.Id}});
}

DoubleWorker SpouseRow(uint64_t key, int64_t state, const addKingdeePersonnel& in) {
  DoubleWorker row;
  row.Key = key;
  row.Number = in.Number;
  row.Name = in.SpouseName;
  row.Company = in.SpouseCompany;
  row.Department = in.SpouseDepartment;
  row.Position = in.SpousePosition;
  row.Tel = in.SpouseTel;
  row.State = state;
  return row;
}

Status InsertPersonalDetails(models::Transaction& tx, uint64_t key, const addKingdeePersonnel& in) {
  const int64_t now = overall::Now();
  const auto dates = models::RequestDates(in, &in, now);
  auto row = models::NewPersonalDetails(in.Number, key, in, dates, &in, now);
  return FitAndInsert(tx, row, {"number"}, in.Number, "personal details");
}

// A highest (level 3) or first (level 2) education as pushed.
struct PushedEducation {
  int64_t level;
  const std::string& school;
  int64_t education;
  const std::string& subject;
  const std::string& admission;
  const std::string& graduation;
  int64_t degree;
};

Status WriteEducation(models::Transaction& tx, uint64_t key, const std::string& number,
                      const PushedEducation& e) {
  if (e.school.empty()) return Status();
  const int64_t now = overall::Now();
  const std::string what = e.level == 3 ? "highest education" : "first education";
  PersonnelEducation found;
  const Status read = models::PersonRows<PersonnelEducation>(tx, key, number)
                          .Where("`graduation_school` = ? AND `subject` = ?", e.school, e.subject)
                          .First(found);
  if (read.IsError()) return read;
  if (read.IsNotFound()) {
    PersonnelEducation row;
    row.Key = key;
    row.Number = number;
    row.Education = e.education;
    row.GraduationSchool = e.school;
    row.Subject = e.subject;
    row.AdmissionTime = DateOrNow(e.admission, now);
    row.GraduationTime = DateOrNow(e.graduation, now);
    row.Time = now;
    row.AcademicDegree = e.degree;
    row.Level = e.level;
    // School and subject find the row on later pushes: without them it is not written, and
    // the course held so far keeps its level.
    auto fitted = models::FitRow(row, {"number", "graduation_school", "subject"});
    if (!fitted.IsOk()) return fitted.status();
    Tell(number, what, *fitted);
    if (fitted->refused) return Status();
    // A new course at this level: the one held so far becomes an ordinary record.
    const Status demoted = models::PersonRows<PersonnelEducation>(tx, key, number)
                               .Where("`level` = ?", e.level)
                               .Update(ValueMap{{"level", int64_t{1}}, {"time", now}});
    if (!demoted.IsOk()) return demoted;
    return models::Insert(row, tx);
  }
  GivenChanges c;
  c.Number("education", e.education, found.Education);
  c.Number("academic_degree", e.degree, found.AcademicDegree);
  c.Date("admission_time", e.admission, found.AdmissionTime);
  c.Date("graduation_time", e.graduation, found.GraduationTime);
  auto left_out = models::FitChanges<PersonnelEducation>(c.map);
  if (!left_out.IsOk()) return left_out.status();
  Tell(number, what, Fitted{.misfits = std::move(*left_out)});
  if (!c.Empty()) {
    c.map["time"] = now;
    c.map["level"] = e.level;
  }
  c.Key(key, found.Key);
  if (c.Empty()) return Status();
  return models::EiteCont(found, {{"id", found.Id}}, c.map, tx);
}

}  // namespace

Status editManAuxiliaryDataNew(models::Transaction& tx, uint64_t key,
                               const addKingdeePersonnel& in) {
  PersonnelContent stored;
  Status read = models::GetCont(stored, {{"key", key}}, {}, tx);
  // Staff creation writes the row without a key: it is the person's row all the same.
  if (read.IsNotFound()) read = models::GetCont(stored, {{"number", in.Number}}, {}, tx);
  if (read.IsError()) return read;
  if (read.IsNotFound()) {
    if (Status s = InsertPersonalDetails(tx, key, in); !s.IsOk()) return s;
    if (in.IsDoubleWorker == 1) return eidtDoubleWorkerNew(tx, key, 1, in);
    return Status();
  }
  GivenChanges c;
  c.Text("idcardno", in.Idcardno, stored.Idcardno);
  c.Date("idcardstartdate", in.IdCardNoStartTime, stored.Idcardstartdate);
  c.Date("idcardenddate", in.IdCardNoEndTime, stored.Idcardenddate);
  c.Text("idcardaddress", in.IdCardNoAddress, stored.Idcardaddress);
  c.Text("idcardIssued", in.IdCardIssued, stored.IdcardIssued);
  c.Text("mobilephone", in.Mobilephone, stored.Mobilephone);
  c.Text("email", in.Email, stored.Email);
  c.Number("gender", in.Gender, stored.Gender);
  c.Date("birthday", in.Birthday, stored.Birthday);
  c.Text("myfolk", in.Nation, stored.Myfolk);
  c.Text("nativeplace", in.Nativeplace, stored.Nativeplace);
  c.Number("health", in.Health, stored.Health);
  c.Number("maritalstatus", in.Maritalstatus, stored.Maritalstatus);
  c.Text("currentresidence", in.Currentresidence, stored.Currentresidence);
  c.Number("constellationing", in.Constellation, stored.Constellationing);
  const bool spouse_changed = in.IsDoubleWorker != 0 && in.IsDoubleWorker != stored.Isdoubleworker;
  c.Number("isdoubleworker", in.IsDoubleWorker, stored.Isdoubleworker);
  if (in.IsVeterans != 0 && in.IsVeterans != stored.Isveterans) {
    c.map["isveterans"] = in.IsVeterans;
    if (in.IsVeterans == 1)
      c.Text("veteransnumber", in.VeteransNumber, stored.Veteransnumber);
    else
      c.map["veteransnumber"] = std::string();  // no certificate without the status
  }
  c.Date("jobstartdate", in.WorkingDate, stored.Jobstartdate);
  c.Date("entrydate", in.EntryDate, stored.Entrydate);
  // A confirmation date is taken as pushed, without comparison, when it converts.
  static const std::string kNone;
  const std::string& confirmation =
      models::ConvertedDate(in.ConfirmationDate) ? in.ConfirmationDate : kNone;
  if (in.ProbationPeriod != 0 && in.ProbationPeriod != stored.Probationperiod) {
    c.map["probationperiod"] = in.ProbationPeriod;
    const int64_t entry = models::ConvertedDate(in.EntryDate).value_or(stored.Entrydate);
    c.map["planformaldate"] = models::PlannedConfirmation(confirmation, entry, in.ProbationPeriod);
  } else if (!confirmation.empty()) {
    c.map["planformaldate"] = models::PlannedConfirmation(confirmation, 0, 0);
  }
  c.Number("political_outlook", in.PoliticalOutlook, stored.PoliticalOutlook);
  c.Key(key, stored.Key);
  if (Status s =
          FitAndUpdate(tx, stored, c, in.Number, "personal details", {{"number", in.Number}});
      !s.IsOk())
    return s;
  if (spouse_changed) return eidtDoubleWorker(tx, in.IsDoubleWorker, in);
  return Status();
}

Status eidtDoubleWorkerNew(models::Transaction& tx, uint64_t key, int64_t state,
                           const addKingdeePersonnel& in) {
  DoubleWorker found;
  const Status read = models::GetCont(found, {{"key", key}}, {}, tx);
  if (read.IsOk()) return UpdateSpouse(tx, found, state, in);
  if (read.IsError()) return read;
  // The first spouse row linked by key replaces whatever the staff number had.
  const Status disabled = models::EiteCont(DoubleWorker{}, {{"number", in.Number}},
                                           ValueMap{{"state", int64_t{2}}}, tx);
  if (!disabled.IsOk()) return disabled;
  DoubleWorker row = SpouseRow(key, state, in);
  return FitAndInsert(tx, row, {"number"}, in.Number, "spouse");
}

Status eidtDoubleWorker(models::Transaction& tx, int64_t state, const addKingdeePersonnel& in) {
  DoubleWorker found;
  const Status read = models::GetCont(found, {{"number", in.Number}}, {}, tx);
  if (read.IsOk()) return UpdateSpouse(tx, found, state, in);
  if (read.IsError()) return read;
  DoubleWorker row = SpouseRow(0, state, in);
  return FitAndInsert(tx, row, {"number"}, in.Number, "spouse");
}

Status emergencyContactPersonNew(models::Transaction& tx, uint64_t key,
                                 const addKingdeePersonnel& in) {
  struct Pushed {
    const char* what;
    const std::string& name;
    const std::string& relationship;
    const std::string& tel;
  };
  std::vector<Pushed> pushed;
  auto add = [&pushed](const Pushed& p) {
    if (!p.name.empty() || !p.relationship.empty() || !p.tel.empty()) pushed.push_back(p);
  };
  add({"first emergency contact", in.UrgentNameOne, in.UrgentRelationshipOne,
       in.UrgentMobilePhoneOne});
  add({"second emergency contact", in.UrgentNameTwo, in.UrgentRelationshipTwo,
       in.UrgentMobilePhoneTwo});
  if (pushed.empty()) return Status();

  const int64_t now = overall::Now();
  return models::UpsertByName<EmergencyContact>(
      tx, key, in.Number, pushed, now, [](const Pushed& p) -> const std::string& { return p.name; },
      [](const Pushed& p, const EmergencyContact& row, GivenChanges& c) {
        c.Text("relationship", p.relationship, row.Relationship);
        c.Text("tel", p.tel, row.Tel);
        if (row.State != 1) c.map["state"] = int64_t{1};
      },
      [&](const Pushed& p) {
        return EmergencyContact{.Number = in.Number,
                                .Name = p.name,
                                .Relationship = p.relationship,
                                .Tel = p.tel,
                                .Time = now,
                                .State = 1,
                                .Key = key};
      },
      [&](size_t i, const Fitted& fitted) { Tell(in.Number, pushed[i].what, fitted); });
}

Status eidtFamilyMembersNew(models::Transaction& tx, uint64_t key, const std::string& number,
                            const std::vector<memberOfFamily>& family) {
  if (family.empty() || number.empty()) return Status();
  const int64_t now = overall::Now();
  return models::UpsertByName<FamilyMembers>(
      tx, key, number, family, now,
      [](const memberOfFamily& m) -> const std::string& { return m.Name; },
      [](const memberOfFamily& m, const FamilyMembers& row, GivenChanges& c) {
        c.Text("relation", m.Relationship, row.Relation);
        c.Text("tel", m.Mobilephone, row.Tel);
        c.Text("company", m.Company, row.Company);
        c.Text("deparment", m.Department, row.Deparment);
        c.Text("postnme", m.Position, row.Postnme);
        c.Number("political_outlook", m.PoliticalOutlook, row.PoliticalOutlook);
      },
      [&](const memberOfFamily& m) {
        return FamilyMembers{.Number = number,
                             .Relation = m.Relationship,
                             .Name = m.Name,
                             .Company = m.Company,
                             .Deparment = m.Department,
                             .Postnme = m.Position,
                             .Tel = m.Mobilephone,
                             .PoliticalOutlook = m.PoliticalOutlook,
                             .Time = now,
                             .Key = key};
      },
      [&](size_t i, const Fitted& fitted) {
        Tell(number, "family member " + std::to_string(i + 1), fitted);
      });
}

Status educatExperKingdeeNew(models::Transaction& tx, uint64_t key, const addKingdeePersonnel& in) {
  if (Status s = WriteEducation(
          tx, key, in.Number,
          {3, in.HighestSchool, in.HighestEducation, in.HighestSubject, in.HighestAdmissionTime,
           in.HighestGraduationTime, in.HighestAcademicDegree});
      !s.IsOk())
    return s;
  return WriteEducation(tx, key, in.Number,
                        {2, in.FirstSchool, in.FirstEducation, in.FirstSubject,
                         in.FirstAdmissionTime, in.FirstGraduationTime, in.FirstAcademicDegree});
}

}  // namespace personnelapi::kingdee
