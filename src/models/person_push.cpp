// The detail rows are found by the person key or, for rows staff creation wrote without a key, by
// staff number (and then tied to the key); what the push changes is updated, what is new
// inserted, nothing deleted. Every row is fitted to its columns on its own, so one odd value or
// row never takes the others down.
#include "models/person_push.hpp"
#include "models/column_terms.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "models/fit.hpp"
#include "models/id_text.hpp"
#include "models/kingdee_id.hpp"
#include "models/legacy_user.hpp"
#include "models/organization.hpp"
#include "models/personnel.hpp"
#include "overall/overall.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/numbers.hpp"

namespace models {

namespace {

using platform::mysql::ValueMap;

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

// The legacy user's values a first push carries over (key, password, WeChat IDs).
struct LegacyValues {
  uint64_t Key = 0;
  std::string Password{};
  std::string WorkWechatId{};
  std::string WechatId{};
};

// Every organization reference of the push in one query; each resolves to the first row (by
// id) that carries its identifier. A read that fails is an error, never "not found": the push
// would store the person without their company or departments.
Status Resolve(const PushedPerson& in, Assignment& out) {
  std::vector<std::string> refs;
  auto want = [&refs](const std::string& ref) {
    if (!ref.empty()) refs.push_back(ref);
  };
  want(in.Company);
  want(in.MainDepartment);
  want(in.AdminOrg);
  for (const auto& d : in.Department) want(d);
  using Org = AdministrativeOrganization;
  std::vector<Org> rows;
  if (!refs.empty()) {
    const Status read = QueryOf<Org>()
                            .Select(Col(&Org::Id) + "," + Col(&Org::KingdeeId))
                            .Where(ColumnIn(&Org::KingdeeId), refs)
                            .Order("`" + Col(&Org::Id) + "`")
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
    Position p;
    const Status read = WhereKingdeeId(QueryOf<Position>().Select(Col(&Position::Id)),
                                       Col(&Position::KingdeeId), in.Position)
                            .First(p);
    if (read.IsError()) return read;
    if (read.IsOk()) out.position = p.Id;
  }
  if (!in.JobName.empty()) {
    using D = DutiesClassLeve;
    D d;
    const Status read = WhereKingdeeId(QueryOf<D>().Select(Col(&D::Id) + "," + Col(&D::ClassId)),
                                       Col(&D::KingdeeId), in.JobName)
                            .First(d);
    if (read.IsError()) return read;
    if (read.IsOk()) out.duty = Duty{d.Id, d.ClassId};
  }
  return Status();
}

std::string DefaultPasswordDigest() {
  return overall::AppKeyDigest(overall::CONSTANT_CONFIG.Load()->Appsetup.DefaultPassword);
}

// The legacy user of number; none is an empty record, a failed read a failure.
Status ReadLegacyUser(const std::string& number, LegacyValues& out) {
  WorkMan man;
  const Status s = man.GetCont({{Col(&WorkMan::Number), number}});
  if (!s.IsOk()) return s.IsNotFound() ? Status() : s;
  out.Key = man.Key;
  out.Password = man.Password;
  out.WorkWechatId = man.WorkWechatId;
  out.WechatId = man.WechatId;
  return Status();
}

// Tells on the console what a row of the push could not keep; a refused row is not written.
void Tell(const std::string& number, const std::string& what, const Fitted& fitted) {
  if (fitted.misfits.empty()) return;
  const std::string reasons = platform::mysql::Describe(fitted.misfits);
  if (fitted.refused)
    platform::ConsoleLine("kingdeehr {}: {} not written: {}", number, what, reasons);
  else
    platform::ConsoleLine("kingdeehr {}: {} written without: {}", number, what, reasons);
}

// A column a number of the push is written to.
struct PushNumber {
  const char* key;  // JSON key, for the console line
  int64_t PushedPerson::*member;
  platform::Result<std::vector<platform::mysql::Misfit>> (*check)(const ValueMap&,
                                                                  platform::record::Db);
  const std::string& column;
};

// A pushed number that a column it is written to cannot hold reads as not a number (0), before
// any rule looks at it: a code of 300 is not given, rather than a half-written change. Told on
// the console; an error when the columns cannot be read.
Status FitNumbers(PushedPerson& in) {
  using P = PushedPerson;
  using Content = PersonnelContent;
  using Course = PersonnelEducation;
  const PushNumber numbers[] = {
      {"hiretype", &P::HireType, &ChangeMisfits<PersonArchives>, Col(&PersonArchives::HireClass)},
      {"hiretype", &P::HireType, &ChangeMisfits<PersonnelChangeRecord>,
       Col(&PersonnelChangeRecord::Type)},
      {"emptype", &P::EmpType, &ChangeMisfits<PersonArchives>, Col(&PersonArchives::EmpType)},
      {"positiongrade", &P::PositionGrade, &ChangeMisfits<PersonArchives>,
       Col(&PersonArchives::JobLeve)},
      {"positiongrade", &P::PositionGrade, &ChangeMisfits<PersonnelChangeRecord>,
       Col(&PersonnelChangeRecord::JobLevel)},
      {"gender", &P::Gender, &ChangeMisfits<Content>, Col(&Content::Gender)},
      {"health", &P::Health, &ChangeMisfits<Content>, Col(&Content::Health)},
      {"maritalstatus", &P::Maritalstatus, &ChangeMisfits<Content>, Col(&Content::Maritalstatus)},
      {"constellation", &P::Constellation, &ChangeMisfits<Content>,
       Col(&Content::Constellationing)},
      {"isdoubleworker", &P::IsDoubleWorker, &ChangeMisfits<Content>,
       Col(&Content::Isdoubleworker)},
      {"isdoubleworker", &P::IsDoubleWorker, &ChangeMisfits<DoubleWorker>,
       Col(&DoubleWorker::State)},
      {"isveterans", &P::IsVeterans, &ChangeMisfits<Content>, Col(&Content::Isveterans)},
      {"probationperiod", &P::ProbationPeriod, &ChangeMisfits<Content>,
       Col(&Content::Probationperiod)},
      {"politicaloutlook", &P::PoliticalOutlook, &ChangeMisfits<Content>,
       Col(&Content::PoliticalOutlook)},
      {"highesteducation", &P::HighestEducation, &ChangeMisfits<Course>, Col(&Course::Education)},
      {"highestacademicdegree", &P::HighestAcademicDegree, &ChangeMisfits<Course>,
       Col(&Course::AcademicDegree)},
      {"firsteducation", &P::FirstEducation, &ChangeMisfits<Course>, Col(&Course::Education)},
      {"firstacademicdegree", &P::FirstAcademicDegree, &ChangeMisfits<Course>,
       Col(&Course::AcademicDegree)},
  };
  const auto fit = [&in](const std::string& key, int64_t& value, auto check,
                         const std::string& column) -> Status {
    if (value == 0) return Status();
    auto misfits = check(ValueMap{{column, value}}, platform::record::Db::kHr);
    if (!misfits.IsOk()) return misfits.status();
    if (misfits->empty()) return Status();
    platform::ConsoleLine("kingdeehr {}: {} not written: {}", in.Number, key,
                          platform::mysql::Describe(*misfits));
    value = 0;
    return Status();
  };
  for (const auto& n : numbers)
    if (Status s = fit(n.key, in.*n.member, n.check, n.column); !s.IsOk()) return s;
  for (size_t i = 0; i < in.Family.size(); ++i) {
    Status s = fit("memberoffamily " + std::to_string(i + 1) + " politicaloutlook",
                   in.Family[i].PoliticalOutlook, &ChangeMisfits<FamilyMembers>,
                   Col(&FamilyMembers::PoliticalOutlook));
    if (!s.IsOk()) return s;
  }
  return Status();
}

// Inserts row after fitting it to its columns (policy names the columns that identify it).
template <class T>
Status FitAndInsert(Transaction& tx, T& row, const FitPolicy& policy, const std::string& number,
                    const std::string& what) {
  auto fitted = FitRow(row, policy);
  if (!fitted.IsOk()) return fitted.status();
  Tell(number, what, *fitted);
  if (fitted->refused) return Status();
  return Insert(row, tx);
}

// Updates the rows of where with the changes that fit their columns, and time = now when any
// is left.
template <class T>
Status FitAndUpdate(Transaction& tx, const T& row, GivenChanges& c, const std::string& number,
                    const std::string& what, const ConditionMap& where) {
  auto left_out = FitChanges<T>(c.map, FitPolicy{});
  if (!left_out.IsOk()) return left_out.status();
  Tell(number, what, *left_out);
  if (c.Empty()) return Status();
  c.map[Col(&T::Time)] = platform::clock::Now();
  return EiteCont(row, where, c.map, tx);
}

// Brings the spouse row found in line with the push's spouse fields and state.
Status UpdateSpouse(Transaction& tx, const DoubleWorker& found, int64_t state,
                    const PushedPerson& in) {
  using W = DoubleWorker;
  GivenChanges c;
  c.Text(Col(&W::Name), in.SpouseName, found.Name);
  c.Text(Col(&W::Company), in.SpouseCompany, found.Company);
  c.Text(Col(&W::Department), in.SpouseDepartment, found.Department);
  c.Text(Col(&W::Position), in.SpousePosition, found.Position);
  c.Text(Col(&W::Tel), in.SpouseTel, found.Tel);
  c.Number(Col(&W::State), state, found.State);
  return FitAndUpdate(tx, found, c, in.Number, "spouse", {{Col(&W::Id), found.Id}});
}

// The spouse of a person whose details are new, or who became a double worker: the row linked
// by key is updated; the first linked by key replaces whatever the staff number had.
Status WriteSpouseByKey(Transaction& tx, uint64_t key, int64_t state, const PushedPerson& in) {
  DoubleWorker found;
  const Status read = GetCont(found, {{Col(&DoubleWorker::Key), key}}, {}, tx);
  if (read.IsOk()) return UpdateSpouse(tx, found, state, in);
  if (read.IsError()) return read;
  const Status disabled = EiteCont(DoubleWorker{}, {{Col(&DoubleWorker::Number), in.Number}},
                                   ValueMap{{Col(&DoubleWorker::State), int64_t{2}}}, tx);
  if (!disabled.IsOk()) return disabled;
  DoubleWorker row = SpouseRow(in.Number, key, in, state, 0);
  return FitAndInsert(tx, row, kStaffNumberFit, in.Number, "spouse");
}

// The spouse of a person whose double-worker status changed, found by staff number.
Status WriteSpouseByNumber(Transaction& tx, int64_t state, const PushedPerson& in) {
  DoubleWorker found;
  const Status read = GetCont(found, {{Col(&DoubleWorker::Number), in.Number}}, {}, tx);
  if (read.IsOk()) return UpdateSpouse(tx, found, state, in);
  if (read.IsError()) return read;
  DoubleWorker row = SpouseRow(in.Number, 0, in, state, 0);
  return FitAndInsert(tx, row, kStaffNumberFit, in.Number, "spouse");
}

Status InsertPersonalDetails(Transaction& tx, uint64_t key, const PushedPerson& in) {
  const int64_t now = platform::clock::Now();
  const auto dates = RequestDates(in, &in, now);
  auto row = NewPersonalDetails(in.Number, key, in, dates, &in, now);
  return FitAndInsert(tx, row, kStaffNumberFit, in.Number, "personal details");
}

Status WritePersonalDetails(Transaction& tx, uint64_t key, const PushedPerson& in) {
  using C = PersonnelContent;
  C stored;
  Status read = GetCont(stored, {{Col(&C::Key), key}}, {}, tx);
  // Staff creation writes the row without a key: it is the person's row all the same.
  if (read.IsNotFound()) read = GetCont(stored, {{Col(&C::Number), in.Number}}, {}, tx);
  if (read.IsError()) return read;
  if (read.IsNotFound()) {
    if (Status s = InsertPersonalDetails(tx, key, in); !s.IsOk()) return s;
    if (in.IsDoubleWorker == 1) return WriteSpouseByKey(tx, key, 1, in);
    return Status();
  }
  GivenChanges c;
  c.Text(Col(&C::Idcardno), in.Idcardno, stored.Idcardno);
  c.Date(Col(&C::Idcardstartdate), in.IdCardNoStartTime, stored.Idcardstartdate);
  c.Date(Col(&C::Idcardenddate), in.IdCardNoEndTime, stored.Idcardenddate);
  c.Text(Col(&C::Idcardaddress), in.IdCardNoAddress, stored.Idcardaddress);
  c.Text(Col(&C::IdcardIssued), in.IdCardIssued, stored.IdcardIssued);
  c.Text(Col(&C::Mobilephone), in.Mobilephone, stored.Mobilephone);
  c.Text(Col(&C::Email), in.Email, stored.Email);
  c.Number(Col(&C::Gender), in.Gender, stored.Gender);
  c.Date(Col(&C::Birthday), in.Birthday, stored.Birthday);
  c.Text(Col(&C::Myfolk), in.Nation, stored.Myfolk);
  c.Text(Col(&C::Nativeplace), in.Nativeplace, stored.Nativeplace);
  c.Number(Col(&C::Health), in.Health, stored.Health);
  c.Number(Col(&C::Maritalstatus), in.Maritalstatus, stored.Maritalstatus);
  c.Text(Col(&C::Currentresidence), in.Currentresidence, stored.Currentresidence);
  c.Number(Col(&C::Constellationing), in.Constellation, stored.Constellationing);
  const bool spouse_changed = in.IsDoubleWorker != 0 && in.IsDoubleWorker != stored.Isdoubleworker;
  c.Number(Col(&C::Isdoubleworker), in.IsDoubleWorker, stored.Isdoubleworker);
  if (in.IsVeterans != 0 && in.IsVeterans != stored.Isveterans) {
    c.map[Col(&C::Isveterans)] = in.IsVeterans;
    if (in.IsVeterans == 1)
      c.Text(Col(&C::Veteransnumber), in.VeteransNumber, stored.Veteransnumber);
    else
      c.map[Col(&C::Veteransnumber)] = std::string();  // no certificate without the status
  }
  c.Date(Col(&C::Jobstartdate), in.WorkingDate, stored.Jobstartdate);
  c.Date(Col(&C::Entrydate), in.EntryDate, stored.Entrydate);
  // A confirmation date is taken as pushed, without comparison, when it converts.
  static const std::string kNone;
  const std::string& confirmation =
      ConvertedDate(in.ConfirmationDate) ? in.ConfirmationDate : kNone;
  if (in.ProbationPeriod != 0 && in.ProbationPeriod != stored.Probationperiod) {
    c.map[Col(&C::Probationperiod)] = in.ProbationPeriod;
    const int64_t entry = ConvertedDate(in.EntryDate).value_or(stored.Entrydate);
    c.map[Col(&C::Planformaldate)] = PlannedConfirmation(confirmation, entry, in.ProbationPeriod);
  } else if (!confirmation.empty()) {
    c.map[Col(&C::Planformaldate)] = PlannedConfirmation(confirmation, 0, 0);
  }
  c.Number(Col(&C::PoliticalOutlook), in.PoliticalOutlook, stored.PoliticalOutlook);
  c.Key(key, stored.Key);
  if (Status s = FitAndUpdate(tx, stored, c, in.Number, "personal details",
                              {{Col(&C::Number), in.Number}});
      !s.IsOk())
    return s;
  if (spouse_changed) return WriteSpouseByNumber(tx, in.IsDoubleWorker, in);
  return Status();
}

Status WriteEmergencyContacts(Transaction& tx, uint64_t key, const PushedPerson& in) {
  struct Pushed {
    const char* what;
    ContactIn contact;
  };
  std::vector<Pushed> pushed;
  auto add = [&pushed](const char* what, const std::string& name, const std::string& relationship,
                       const std::string& tel) {
    if (!name.empty() || !relationship.empty() || !tel.empty())
      pushed.push_back({what, ContactIn{name, relationship, tel}});
  };
  add("first emergency contact", in.UrgentNameOne, in.UrgentRelationshipOne,
      in.UrgentMobilePhoneOne);
  add("second emergency contact", in.UrgentNameTwo, in.UrgentRelationshipTwo,
      in.UrgentMobilePhoneTwo);
  if (pushed.empty()) return Status();

  using E = EmergencyContact;
  const int64_t now = platform::clock::Now();
  return UpsertByName<E>(
      tx, key, in.Number, pushed, now,
      [](const Pushed& p) -> const std::string& { return p.contact.Name; },
      [](const Pushed& p, const E& row, GivenChanges& c) {
        c.Text(Col(&E::Relationship), p.contact.Relationship, row.Relationship);
        c.Text(Col(&E::Tel), p.contact.Mobilephone, row.Tel);
        if (row.State != 1) c.map[Col(&E::State)] = int64_t{1};
      },
      [&](const Pushed& p) { return ContactRow(in.Number, key, p.contact, now); },
      [&](size_t i, const Fitted& fitted) { Tell(in.Number, pushed[i].what, fitted); });
}

Status WriteFamily(Transaction& tx, uint64_t key, const PushedPerson& in) {
  if (in.Family.empty() || in.Number.empty()) return Status();
  using F = FamilyMembers;
  const int64_t now = platform::clock::Now();
  return UpsertByName<F>(
      tx, key, in.Number, in.Family, now,
      [](const FamilyIn& m) -> const std::string& { return m.Name; },
      [](const FamilyIn& m, const F& row, GivenChanges& c) {
        c.Text(Col(&F::Relation), m.Relationship, row.Relation);
        c.Text(Col(&F::Tel), m.Mobilephone, row.Tel);
        c.Text(Col(&F::Company), m.Company, row.Company);
        c.Text(Col(&F::Deparment), m.Department, row.Deparment);
        c.Text(Col(&F::Postnme), m.Position, row.Postnme);
        c.Number(Col(&F::PoliticalOutlook), m.PoliticalOutlook, row.PoliticalOutlook);
      },
      [&](const FamilyIn& m) { return FamilyRow(in.Number, key, m, now); },
      [&](size_t i, const Fitted& fitted) {
        Tell(in.Number, "family member " + std::to_string(i + 1), fitted);
      });
}

// A highest (level 3) or first (level 2) education as pushed.
struct PushedCourse {
  int64_t level;
  const std::string& school;
  int64_t education;
  const std::string& subject;
  const std::string& admission;
  const std::string& graduation;
  int64_t degree;
};

Status WriteCourse(Transaction& tx, uint64_t key, const std::string& number,
                   const PushedCourse& e) {
  if (e.school.empty()) return Status();
  using E = PersonnelEducation;
  const int64_t now = platform::clock::Now();
  const std::string what = e.level == 3 ? "highest education" : "first education";
  E found;
  const Status read = PersonRows<E>(tx, key, number)
                          .Where(ColumnEquals(&E::GraduationSchool), e.school)
                          .Where(ColumnEquals(&E::Subject), e.subject)
                          .First(found);
  if (read.IsError()) return read;
  if (read.IsNotFound()) {
    E row = CourseRow(number, key,
                      CourseIn{.Education = e.education,
                               .GraduationSchool = e.school,
                               .Subject = e.subject,
                               .AdmissionTime = DateOrNow(e.admission, now),
                               .GraduationTime = DateOrNow(e.graduation, now),
                               .AcademicDegree = e.degree,
                               .Level = e.level},
                      now);
    // School and subject find the row on later pushes: without them it is not written, and
    // the course held so far keeps its level.
    auto fitted = FitRow(
        row, FitPolicy{.identity = {Col(&E::Number), Col(&E::GraduationSchool), Col(&E::Subject)}});
    if (!fitted.IsOk()) return fitted.status();
    Tell(number, what, *fitted);
    if (fitted->refused) return Status();
    // A new course at this level: the one held so far becomes an ordinary record.
    const Status demoted =
        PersonRows<E>(tx, key, number)
            .Where(ColumnEquals(&E::Level), e.level)
            .Update(ValueMap{{Col(&E::Level), int64_t{1}}, {Col(&E::Time), now}});
    if (!demoted.IsOk()) return demoted;
    return Insert(row, tx);
  }
  GivenChanges c;
  c.Number(Col(&E::Education), e.education, found.Education);
  c.Number(Col(&E::AcademicDegree), e.degree, found.AcademicDegree);
  c.Date(Col(&E::AdmissionTime), e.admission, found.AdmissionTime);
  c.Date(Col(&E::GraduationTime), e.graduation, found.GraduationTime);
  auto left_out = FitChanges<E>(c.map, FitPolicy{});
  if (!left_out.IsOk()) return left_out.status();
  Tell(number, what, *left_out);
  if (!c.Empty()) {
    c.map[Col(&E::Time)] = now;
    c.map[Col(&E::Level)] = e.level;
  }
  c.Key(key, found.Key);
  if (c.Empty()) return Status();
  return EiteCont(found, {{Col(&E::Id), found.Id}}, c.map, tx);
}

Status WriteEducation(Transaction& tx, uint64_t key, const PushedPerson& in) {
  if (Status s = WriteCourse(
          tx, key, in.Number,
          {3, in.HighestSchool, in.HighestEducation, in.HighestSubject, in.HighestAdmissionTime,
           in.HighestGraduationTime, in.HighestAcademicDegree});
      !s.IsOk())
    return s;
  return WriteCourse(tx, key, in.Number,
                     {2, in.FirstSchool, in.FirstEducation, in.FirstSubject, in.FirstAdmissionTime,
                      in.FirstGraduationTime, in.FirstAcademicDegree});
}

// The detail writers, one after another inside the push's transaction (one connection carries
// it); the first failure ends them.
Status WriteDetails(Transaction& tx, uint64_t key, const PushedPerson& in) {
  const std::pair<const char*, Status (*)(Transaction&, uint64_t, const PushedPerson&)> writers[] =
      {
          {"personal details", &WritePersonalDetails},
          {"emergency contacts", &WriteEmergencyContacts},
          {"family members", &WriteFamily},
          {"education", &WriteEducation},
      };
  for (const auto& [what, write] : writers)
    if (Status s = write(tx, key, in); !s.IsOk())
      return Status::Error(std::string(what) + ": " + s.Message());
  return Status();
}

// A staff number seen for the first time: its archive row, then the details. earlier is the
// person's row in the earlier HR database, null when there is none.
Status InsertArchive(Transaction& tx, const Assignment& a, const LegacyValues& legacy,
                     const Personnel* earlier, const PushedPerson& in) {
  const uint64_t fresh_key = platform::TableNumber();
  const int64_t now = platform::clock::Now();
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
  if (a.departments) row.Deparment = JoinCommaList(*a.departments);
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
  auto fitted = FitRow(row, kStaffNumberFit);
  if (!fitted.IsOk()) return fitted.status();
  if (fitted->refused) return Status::Error(platform::mysql::Describe(fitted->misfits));
  if (!fitted->misfits.empty())
    platform::ConsoleLine("kingdeehr {}: archive written without: {}", in.Number,
                          platform::mysql::Describe(fitted->misfits));
  if (Status s = Insert(row, tx); !s.IsOk()) return s;
  return WriteDetails(tx, row.Key, in);
}

// Keeps the history of a push that moved the person: the assignment after the update.
void RecordAssignmentChange(Transaction& tx, const PersonArchives& before,
                            const PersonArchives& after, int64_t hire_type) {
  const bool moved = before.Company != after.Company ||
                     before.MainDeparment != after.MainDeparment ||
                     before.Deparment != after.Deparment || before.AdminOrg != after.AdminOrg ||
                     before.Position != after.Position || before.JobId != after.JobId ||
                     before.JobClass != after.JobClass || before.JobLeve != after.JobLeve ||
                     before.HireClass != after.HireClass;
  if (!moved) return;
  auto rec = AssignmentChange(after, hire_type);
  (void)AddChangeRecord(rec, tx);  // a lost record is told; the push stands
}

// A known staff number: updates what the push changes and, when anything changed, records the
// change of assignment and writes the details.
Status UpdateArchive(Transaction& tx, const Assignment& a, const PersonArchives& stored,
                     const PushedPerson& in) {
  using A = PersonArchives;
  ValueMap changes;
  A after = stored;
  auto text = [&changes](const std::string& column, const std::string& pushed,
                         std::string& current) {
    if (pushed.empty() || pushed == current) return;
    changes[column] = pushed;
    current = pushed;
  };
  // compared_with is the stored value a pushed number is checked against; for the main
  // department and the duty it is another column than the one written (see below).
  auto number = [&changes](const std::string& column, int64_t pushed, int64_t compared_with,
                           int64_t& current) {
    if (pushed == compared_with) return;
    changes[column] = pushed;
    current = pushed;
  };
  text(Col(&A::Name), in.Name, after.Name);
  text(Col(&A::Icon), in.Icon, after.Icon);
  if (in.HireType != 0) number(Col(&A::HireClass), in.HireType, stored.HireClass, after.HireClass);
  if (in.EmpType != 0) number(Col(&A::EmpType), in.EmpType, stored.EmpType, after.EmpType);

  if (a.company) number(Col(&A::Company), *a.company, stored.Company, after.Company);
  // Compared with the stored company: a main department other than the company is always
  // rewritten, and so always refreshes the detail rows.
  if (a.main_department)
    number(Col(&A::MainDeparment), *a.main_department, stored.Company, after.MainDeparment);
  if (a.departments) {
    const auto held = SplitCommaList(stored.Deparment);
    const bool adds = std::any_of(a.departments->begin(), a.departments->end(), [&](int64_t id) {
      return std::find(held.begin(), held.end(), std::to_string(id)) == held.end();
    });
    if (adds) {
      after.Deparment = JoinCommaList(*a.departments);
      changes[Col(&A::Deparment)] = after.Deparment;
    }
  }
  if (a.admin_org) number(Col(&A::AdminOrg), *a.admin_org, stored.AdminOrg, after.AdminOrg);
  if (a.position) number(Col(&A::Position), *a.position, stored.Position, after.Position);
  if (a.duty) {
    // Compared with the stored position, as the main department is with the company.
    number(Col(&A::JobId), a.duty->id, stored.Position, after.JobId);
    number(Col(&A::JobClass), a.duty->job_class, stored.JobClass, after.JobClass);
  }
  if (in.PositionGrade != 0)
    number(Col(&A::JobLeve), in.PositionGrade, stored.JobLeve, after.JobLeve);

  auto left_out = FitChanges<A>(changes, FitPolicy{});
  if (!left_out.IsOk()) return left_out.status();
  if (!left_out->misfits.empty()) {
    platform::ConsoleLine("kingdeehr {}: archive written without: {}", in.Number,
                          platform::mysql::Describe(left_out->misfits));
    // What was left out stays as stored, also for the change of assignment.
    for (const auto& m : left_out->misfits)
      for (const auto& f : A::Desc().fields)
        if (f.column == m.column) platform::record::Set(after, f, platform::record::Get(stored, f));
  }
  if (changes.empty()) return Status();
  if (Status s = EiteCont(A{}, {{Col(&A::Id), stored.Id}}, changes, tx); !s.IsOk()) return s;
  RecordAssignmentChange(tx, stored, after, in.HireType);
  return WriteDetails(tx, stored.Key, in);
}

}  // namespace

Status StorePushedPerson(PushedPerson& in) {
  if (Status s = FitNumbers(in); !s.IsOk()) return s;
  PersonArchives stored;
  const Status archived = stored.GetCont({{Col(&PersonArchives::Number), in.Number}});
  if (archived.IsError()) return archived;
  LegacyValues legacy;
  Personnel earlier;
  Status found = Status::NotFound();
  if (!archived.IsOk()) {
    if (Status s = ReadLegacyUser(in.Number, legacy); !s.IsOk()) return s;
    found =
        GetCont(earlier, {{Col(&Personnel::Number), in.Number}}, {}, platform::record::Db::kHrJin);
    if (found.IsError()) return found;
  }
  Assignment assignment;
  if (Status s = Resolve(in, assignment); !s.IsOk()) {
    platform::ConsoleLine("kingdeehr {}: references unreadable: {}", in.Number, s.Message());
    return s;
  }
  ReadLimitsAhead<PersonArchives, PersonnelContent, DoubleWorker, EmergencyContact, FamilyMembers,
                  PersonnelEducation, PersonnelChangeRecord>();
  const Status s = InTransaction(PersonArchives::Desc().db, [&](Transaction& tx) {
    if (archived.IsOk()) return UpdateArchive(tx, assignment, stored, in);
    return InsertArchive(tx, assignment, legacy, found.IsOk() ? &earlier : nullptr, in);
  });
  if (!s.IsOk())
    platform::ConsoleLine("kingdeehr {}: archive not written: {}", in.Number, s.Message());
  return s;
}

}  // namespace models
