/*
 * Turns request values into the rows and change sets that staff writes use, and runs the role
 * grants. The date helpers come first in the flow: RequestDates settles every date once, and
 * NewPersonalDetails copies the results into the row. The other row builders only map fields and
 * touch no database, so a caller can build everything before it opens a transaction.
 * AddChangeRecord writes through a transaction its caller owns, while GrantRole opens its own.
 * GivenChanges gathers the columns of an update, and an empty map means there is nothing to write.
 */
#include "models/personnel_rules.hpp"

#include <algorithm>

#include "models/id_text.hpp"
#include "models/write_rules.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"

namespace models {

using platform::clock::DateOrZero;

int64_t DateOrNow(const std::string& date, int64_t now) {
  return date.empty() ? now : DateOrZero(date);
}

std::optional<int64_t> ConvertedDate(std::string_view date) {
  if (date.empty()) return std::nullopt;
  // The converter is handed a full date and time, so the bare date gets midnight appended.
  const auto [seconds, ok] = platform::clock::DateToTimeStamp(std::string(date) + " 00:00:00");
  // Before 1970 does not fit the unsigned date columns either.
  if (!ok || seconds < 0) return std::nullopt;
  // A result of exactly 0 is still a converted date here, which DateOrZero cannot tell apart from
  // a failure.
  return seconds;
}

int64_t PlannedConfirmation(const std::string& confirmation, int64_t entry, int64_t months) {
  // A given text decides alone: one that does not convert yields 0 and does not fall back to
  // counting months from the entry date.
  if (!confirmation.empty()) return DateOrZero(confirmation);
  // Without the check for 0, three months counted from an unset entry would give a date in spring
  // 1970 that looks real.
  return entry == 0 ? 0
                    : platform::clock::GetFutureMonthTime(entry, months, platform::clock::kMonths);
}

DetailDates RequestDates(const PersonalDetailsIn& in, const IdCardIn* id_card, int64_t now) {
  DetailDates d;
  d.birthday = DateOrZero(in.Birthday);
  d.job_start = DateOrNow(in.WorkingDate, now);
  d.entry = DateOrNow(in.EntryDate, now);
  // Needs d.entry filled first. With no entry date and no confirmation date, a probation of 3 is
  // counted from now, because d.entry already holds now.
  d.planned_confirmation = PlannedConfirmation(in.ConfirmationDate, d.entry, in.ProbationPeriod);
  // Without a card both dates stay 0, so a new row does not claim a validity starting today.
  if (id_card != nullptr) {
    d.id_card_start = DateOrNow(id_card->IdCardNoStartTime, now);
    d.id_card_end = DateOrNow(id_card->IdCardNoEndTime, now);
  }
  return d;
}

PersonnelContent NewPersonalDetails(const std::string& number, uint64_t key,
                                    const PersonalDetailsIn& in, const DetailDates& dates,
                                    const IdCardIn* id_card, int64_t now) {
  PersonnelContent row{
      .Number = number,
      .Idcardno = in.Idcardno,
      .Mobilephone = in.Mobilephone,
      .Gender = in.Gender,
      .Birthday = dates.birthday,
      .Myfolk = in.Nation,
      .Nativeplace = in.Nativeplace,
      .Idcardstartdate = dates.id_card_start,
      .Idcardenddate = dates.id_card_end,
      .Health = in.Health,
      .Maritalstatus = in.Maritalstatus,
      .Currentresidence = in.Currentresidence,
      .Time = now,
      .Constellationing = in.Constellation,
      .Isdoubleworker = in.IsDoubleWorker,
      .Isveterans = in.IsVeterans,
      .Veteransnumber = in.VeteransNumber,
      .Jobstartdate = dates.job_start,
      .Entrydate = dates.entry,
      .Probationperiod = in.ProbationPeriod,
      .Planformaldate = dates.planned_confirmation,
      .PoliticalOutlook = in.PoliticalOutlook,
      .Key = key,
  };
  // The card's dates come from dates and only its texts from here, so pass the same id_card that
  // RequestDates was given; otherwise texts and dates disagree.
  if (id_card != nullptr) {
    row.Idcardaddress = id_card->IdCardNoAddress;
    row.IdcardIssued = id_card->IdCardIssued;
    row.Email = id_card->Email;
  }
  return row;
}

// A hire class of 0 is copied as it is; AddChangeRecord turns it into 1 before it looks up the
// reason.
PersonnelChangeRecord EntryChange(const Personnel& person) {
  return PersonnelChangeRecord{.Number = person.Number,
                               .Type = person.HireClass,
                               .Position = person.Position,
                               .JobLevel = person.PositionGrade,
                               .Company = person.Company,
                               .Department = person.Deparment,
                               .Adminorg = person.AdminOrg};
}

PersonnelChangeRecord AssignmentChange(const PersonArchives& after, int64_t hire_type) {
  return PersonnelChangeRecord{.Number = after.Number,
                               .Type = hire_type,
                               .Position = after.Position,
                               .JobId = after.JobId,
                               .JobLevel = after.JobLeve,
                               .JobClass = after.JobClass,
                               .Company = after.Company,
                               .MainDepartment = after.MainDeparment,
                               .Department = after.Deparment,
                               .Adminorg = after.AdminOrg,
                               .Key = after.Key};
}

Status AddChangeRecord(PersonnelChangeRecord& rec, Transaction& tx) {
  auto fitted = FitRow(rec, kStaffNumberFit);
  // Three outcomes meet in s: limits that could not be read, a refused row, and a row that may be
  // stored. The result is dereferenced only after s is known to be OK.
  Status s = fitted.IsOk() ? Status() : fitted.status();
  if (s.IsOk() && fitted->refused) s = Status::Error(platform::mysql::Describe(fitted->misfits));
  if (s.IsOk()) {
    if (!fitted->misfits.empty())
      platform::ConsoleLine("personnel_change_record {}: stored without: {}", rec.Number,
                            platform::mysql::Describe(fitted->misfits));
    // Must come before the reason is looked up, so that a record of kind 0 gets the reason of kind
    // 1.
    if (rec.Type == 0) rec.Type = 1;
    rec.Reason = ChangeReason(rec.Type);
    rec.Time = platform::clock::Now();
    s = Insert(rec, tx);
  }
  if (!s.IsOk())
    platform::ConsoleLine("personnel_change_record {}: not stored: {}", rec.Number, s.Message());
  return s;
}

// Staff creation passes key 0 to this and the other detail builders; PersonRows then finds such
// rows by staff number until an update claims them with the person key.
DoubleWorker SpouseRow(const std::string& number, uint64_t key, const SpouseIn& in, int64_t state,
                       int64_t time) {
  return DoubleWorker{.Number = number,
                      .Name = in.SpouseName,
                      .Company = in.SpouseCompany,
                      .Department = in.SpouseDepartment,
                      .Position = in.SpousePosition,
                      .Tel = in.SpouseTel,
                      .Time = time,
                      .State = state,
                      .Key = key};
}

EmergencyContact ContactRow(const std::string& number, uint64_t key, const ContactIn& in,
                            int64_t now) {
  return EmergencyContact{.Number = number,
                          .Name = in.Name,
                          .Relationship = in.Relationship,
                          .Tel = in.Mobilephone,
                          .Time = now,
                          .State = 1,
                          .Key = key};
}

FamilyMembers FamilyRow(const std::string& number, uint64_t key, const FamilyIn& in, int64_t now) {
  return FamilyMembers{.Number = number,
                       .Relation = in.Relationship,
                       .Name = in.Name,
                       .Company = in.Company,
                       .Deparment = in.Department,
                       .Postnme = in.Position,
                       .Tel = in.Mobilephone,
                       .PoliticalOutlook = in.PoliticalOutlook,
                       .Time = now,
                       .Key = key};
}

// Level is taken as given: CourseRows marks the first course 2 and may raise it to 3 afterwards,
// once the highest education of the whole list is known.
PersonnelEducation CourseRow(const std::string& number, uint64_t key, const CourseIn& in,
                             int64_t now) {
  return PersonnelEducation{.Number = number,
                            .Education = in.Education,
                            .GraduationSchool = in.GraduationSchool,
                            .Subject = in.Subject,
                            .AdmissionTime = in.AdmissionTime,
                            .GraduationTime = in.GraduationTime,
                            .Time = now,
                            .Level = in.Level,
                            .AcademicDegree = in.AcademicDegree,
                            .Key = key};
}

GrantOutcome GrantRole(const std::string& id, const std::string& role, Personnel& person) {
  using P = Personnel;
  // Records how far the work got, so that a failed transaction can be reported as a failed read or
  // a failed write.
  GrantOutcome outcome = GrantOutcome::kUnread;
  const Status s = InTransaction(P::Desc().db, [&](Transaction& tx) {
    // The body may be run again, so both results are reset and nothing from an earlier run
    // survives.
    person = P{};
    outcome = GrantOutcome::kUnread;
    // The id and number name the change record; the answer shows the role alone, as read.
    P row;
    if (Status read = GetCont(row, {{Col(&P::Id), id}},
                              {Col(&P::Id), Col(&P::Number), Col(&P::Role)}, tx, true);
        !read.IsOk())
      return read;
    person.Role = row.Role;
    outcome = GrantOutcome::kUnwritten;
    const std::string stored = person.Role;
    // Compared entry by entry, not as a substring: role 1 is not taken as present in the list
    // 11,12.
    const auto roles = SplitCommaList(stored);
    // A role already held counts as granted, with no write and no change record; person.EiteTime
    // then stays at its default.
    if (std::find(roles.begin(), roles.end(), role) != roles.end()) return Status();
    const int64_t now = platform::clock::Now();
    // The first role goes in without a leading comma: an empty list plus 9 gives 9, and 3,7 plus 9
    // gives 3,7,9.
    const std::string granted = stored.empty() ? role : stored + "," + role;
    if (Status w = EiteCont(P{}, {{Col(&P::Id), id}},
                            ValueMap{{Col(&P::EiteTime), now}, {Col(&P::Role), granted}}, tx);
        !w.IsOk())
      return w;
    // row must still hold the list as read, since ChangedFields compares it with the new one.
    Change change = ChangeOf(row, "updated");
    change.fields = ChangedFields(row, ValueMap{{Col(&P::Role), granted}});
    // Unlike in AddChangeRecord, a change that cannot be recorded fails the grant itself.
    if (Status recorded = RecordChange(tx, change); !recorded.IsOk()) return recorded;
    // Set only after both writes succeeded, so when one of them fails person still shows the list
    // as read.
    person.Role = granted;
    person.EiteTime = now;
    return Status();
  });
  return s.IsOk() ? GrantOutcome::kGranted : outcome;
}

Status GiveRoleToThoseWithout(const std::string& role) {
  using P = Personnel;
  // The bare role can replace the value because the matched lists have nothing to append to.
  return P{}.EiteCont({{Col(&P::Role), std::string()}},
                      ValueMap{{Col(&P::Role), role}, {Col(&P::EiteTime), platform::clock::Now()}});
}

void GivenChanges::Text(const std::string& column, const std::string& pushed,
                        const std::string& stored) {
  // An empty text means not given, so a push cannot clear a stored text.
  if (!pushed.empty() && pushed != stored) map[column] = pushed;
}

void GivenChanges::Number(const std::string& column, int64_t pushed, int64_t stored) {
  // With 3 stored, a pushed 5 is taken, while a pushed 0 or 3 leaves the map as it was.
  if (pushed != 0 && pushed != stored) map[column] = pushed;
}

void GivenChanges::Date(const std::string& column, const std::string& pushed, int64_t stored) {
  const auto seconds = ConvertedDate(pushed);
  // Tests whether a date was converted, not whether it is nonzero, so unlike in Number a converted
  // 0 can replace the stored value.
  if (seconds && *seconds != stored) map[column] = *seconds;
}

}  // namespace models
