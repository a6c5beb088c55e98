#include "models/staff_creation.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "models/fit.hpp"
#include "models/id_text.hpp"
#include "models/organization_out.hpp"
#include "models/write_rules.hpp"
#include "overall/overall.hpp"
#include "platform/clock.hpp"
#include "platform/numbers.hpp"

namespace models {

namespace {

// The rows of one new staff member, built whole before anything is written.
struct StaffRows {
  Personnel person;
  PersonnelContent details;
  std::optional<DoubleWorker> spouse;
  std::vector<PersonnelEducation> courses;
  std::vector<EmergencyContact> contacts;
  std::vector<FamilyMembers> family;
};

// The first course is the first education; with two or more, every course at the highest
// level reached is the highest education, except technical secondary school.
std::vector<PersonnelEducation> CourseRows(const NewStaff& in, int64_t now) {
  std::vector<PersonnelEducation> rows;
  int64_t highest = 1;
  for (const auto& c : in.Courses) {
    rows.push_back(
        CourseRow(in.Number, 0,
                  CourseIn{.Education = c.Education,
                           .GraduationSchool = c.GraduationSchool,
                           .Subject = c.Subject,
                           .AdmissionTime = platform::clock::DateOrZero(c.AdmissionTime),
                           .GraduationTime = platform::clock::DateOrZero(c.GraduationTime),
                           .Level = rows.empty() ? 2 : 0},
                  now));
    highest = std::max(highest, c.Education);
  }
  if (rows.size() >= 2)
    for (auto& r : rows)
      if (r.Education != 2 && r.Education == highest) r.Level = 3;
  return rows;
}

StaffRows BuildRows(const NewStaff& in, int64_t now) {
  const std::string& password =
      in.Password.empty() ? overall::CONSTANT_CONFIG.Load()->Appsetup.DefaultPassword : in.Password;
  StaffRows rows{
      .person = Personnel{.Number = in.Number,
                          .Name = in.Name,
                          .HireClass = in.HireType,
                          .Position = in.Position,
                          .AdminOrg = in.AdminOrg,
                          .Company = in.Company,
                          .EmpType = in.EmpType,
                          .Deparment = JoinCommaList(in.Department),
                          .Time = now,
                          .EiteTime = now,
                          .PositionGrade = in.PositionGrade,
                          .Icon = in.Icon,
                          .Password = overall::AppKeyDigest(password),
                          .Key = platform::TableNumber()},
      .details = NewPersonalDetails(in.Number, 0, in, RequestDates(in, nullptr, now), nullptr, now),
      .spouse = std::nullopt,
      .courses = CourseRows(in, now),
      .contacts = {},
      .family = {},
  };
  if (jobAttber job; GetJobInfo(in.Position, job).IsOk()) {
    rows.person.PositionLeveles = job.DutId;
    rows.person.JobClass = job.JobId;
  }
  if (in.IsDoubleWorker == 1) rows.spouse = SpouseRow(in.Number, 0, in, 0, now);
  for (const auto& c : in.Contacts) rows.contacts.push_back(ContactRow(in.Number, 0, c, now));
  for (const auto& f : in.Family) rows.family.push_back(FamilyRow(in.Number, 0, f, now));
  return rows;
}

// Every value of the rows that does not fit, under the caller's names; the request is refused
// whole rather than stored without them. An error when the limits cannot be read.
Status Refused(const StaffRows& rows, const StaffLabel& label, std::vector<std::string>& out) {
  Status failed;
  const auto take = [&](StaffRow which, std::size_t index, const auto& row) {
    auto result = RefusedValues(row, [&](std::string_view c) { return label(which, index, c); });
    if (!result.IsOk()) {
      if (failed.IsOk()) failed = result.status();
      return;
    }
    out.insert(out.end(), result->begin(), result->end());
  };
  take(StaffRow::kPerson, 0, rows.person);
  take(StaffRow::kDetails, 0, rows.details);
  if (rows.spouse) take(StaffRow::kSpouse, 0, *rows.spouse);
  for (std::size_t i = 0; i < rows.courses.size(); ++i) take(StaffRow::kCourse, i, rows.courses[i]);
  for (std::size_t i = 0; i < rows.contacts.size(); ++i)
    take(StaffRow::kContact, i, rows.contacts[i]);
  for (std::size_t i = 0; i < rows.family.size(); ++i) take(StaffRow::kFamily, i, rows.family[i]);
  return failed;
}

// Stores the person with every detail row in one transaction; person takes the stored row.
Status Store(const StaffRows& rows, Personnel& person) {
  ReadLimitsAhead<PersonnelChangeRecord>();
  return InTransaction(Personnel::Desc().db, [&](Transaction& tx) {
    // A run that is repeated starts again from the rows as built.
    StaffRows r = rows;
    if (Status s = Insert(r.person, tx); !s.IsOk()) return s;
    if (Status s = Insert(r.details, tx); !s.IsOk()) return s;
    if (r.spouse)
      if (Status s = Insert(*r.spouse, tx); !s.IsOk()) return s;
    auto change = EntryChange(r.person);
    (void)AddChangeRecord(change, tx);
    if (Status s = InsertMany(r.courses, tx); !s.IsOk()) return s;
    if (Status s = InsertMany(r.contacts, tx); !s.IsOk()) return s;
    if (Status s = InsertMany(r.family, tx); !s.IsOk()) return s;
    Change created = ChangeOf(r.person, "created");
    created.fields = WholeRow(r.person, true);
    if (Status s = RecordChange(tx, created); !s.IsOk()) return s;
    // The details are the person's: kept by the person's number, they go under the person's id.
    Change details = ChangeOf(r.details, "created");
    details.entity_id = created.entity_id;
    details.fields = WholeRow(r.details, true);
    if (Status s = RecordChange(tx, details); !s.IsOk()) return s;
    person = r.person;
    return Status();
  });
}

}  // namespace

CreatedStaff CreateStaff(const NewStaff& in, const StaffLabel& label) {
  const StaffRows rows = BuildRows(in, platform::clock::Now());
  CreatedStaff out{.person = rows.person, .refused = {}, .failure = {}};
  out.failure = Refused(rows, label, out.refused);
  if (!out.failure.IsOk() || !out.refused.empty()) return out;
  out.failure = Store(rows, out.person);
  return out;
}

}  // namespace models
