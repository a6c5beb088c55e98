// Write rules of a staff member's rows, shared by staff creation, the Kingdee intake and the
// legacy migration: the personal-details row of a new person, the planned confirmation, the
// change record, and the match-by-name upsert of contacts and family members. Stateless; safe
// from any thread or fiber.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/column_terms.hpp"
#include "models/fit.hpp"
#include "models/personnel.hpp"
#include "models/table.hpp"

namespace models {

// Unix seconds of a request date: an empty text is now, one that does not convert 0 (not set).
int64_t DateOrNow(const std::string& date, int64_t now);

// Unix seconds of a request date that converts; none for an empty text or one that does not, so
// that an update keeps the stored date.
std::optional<int64_t> ConvertedDate(std::string_view date);

// The planned end of probation: the confirmation date when one is given, else the entry date
// moved forward by months; counted from an unset entry date it is unset too.
int64_t PlannedConfirmation(const std::string& confirmation, int64_t entry, int64_t months);

// Personal details as staff creation and a Kingdee push both carry them, under the same JSON
// keys; both requests derive from it. Dates are YYYY-MM-DD texts.
struct PersonalDetailsIn {
  std::string Idcardno{};
  std::string Mobilephone{};
  int64_t Gender = 0;
  std::string Birthday{};
  std::string Nation{};
  std::string Nativeplace{};
  int64_t Health = 0;
  int64_t Maritalstatus = 0;
  std::string Currentresidence{};
  int64_t Constellation = 0;
  int64_t IsDoubleWorker = 0;
  int64_t IsVeterans = 0;
  std::string VeteransNumber{};
  std::string WorkingDate{};
  std::string EntryDate{};
  int64_t ProbationPeriod = 0;
  std::string ConfirmationDate{};
  int64_t PoliticalOutlook = 0;
};

// What only a push carries: the identity card's validity, address and issuer, and the e-mail.
struct IdCardIn {
  std::string IdCardNoStartTime{};
  std::string IdCardNoEndTime{};
  std::string IdCardNoAddress{};
  std::string IdCardIssued{};
  std::string Email{};
};

// The dates of a new personal-details row, in Unix seconds.
struct DetailDates {
  int64_t birthday = 0;
  int64_t job_start = 0;
  int64_t entry = 0;
  int64_t planned_confirmation = 0;
  int64_t id_card_start = 0;
  int64_t id_card_end = 0;
};

// The dates of a request: the first working day and the entry date are now when not given; the
// identity card's validity (now when not given) only when id_card is given.
DetailDates RequestDates(const PersonalDetailsIn& in, const IdCardIn* id_card, int64_t now);

// The personal-details row of a new person, written at now; id_card may be null.
PersonnelContent NewPersonalDetails(const std::string& number, uint64_t key,
                                    const PersonalDetailsIn& in, const DetailDates& dates,
                                    const IdCardIn* id_card, int64_t now);

// The change record of a new staff member: the hire class as kind, the assignment at entry.
PersonnelChangeRecord EntryChange(const Personnel& person);
// The change record of a push that moved an archived person: the assignment after the move.
PersonnelChangeRecord AssignmentChange(const PersonArchives& after, int64_t hire_type);
// Stores rec inside tx with the reason of its kind and the time of the write; kind 0 is the
// column's default 1. Fitted to the columns first (FitRow; the staff number identifies it). A
// value left out, or a record that cannot be stored, is told on the console; one that cannot be
// stored leaves tx open: the write it records stands.
Status AddChangeRecord(PersonnelChangeRecord& rec, Transaction& tx);

// Detail records as staff creation, the push and the migration carry them; the rows of each are
// built by one function below, whoever writes them.
struct SpouseIn {
  std::string SpouseName{};
  std::string SpouseCompany{};
  std::string SpouseDepartment{};
  std::string SpousePosition{};
  std::string SpouseTel{};
};
struct ContactIn {
  std::string Name{};
  std::string Relationship{};
  std::string Mobilephone{};
};
struct FamilyIn : ContactIn {
  std::string Company{};
  std::string Department{};
  std::string Position{};
  int64_t PoliticalOutlook = 0;
};
// One course of education; the dates are Unix seconds, converted by the caller's rule.
struct CourseIn {
  int64_t Education = 0;
  std::string GraduationSchool{};
  std::string Subject{};
  int64_t AdmissionTime = 0;
  int64_t GraduationTime = 0;
  int64_t AcademicDegree = 0;
  int64_t Level = 0;  // 1 ordinary, 2 first education, 3 highest education
};

// The spouse row of a staff member; time 0 leaves the column's default.
DoubleWorker SpouseRow(const std::string& number, uint64_t key, const SpouseIn& in, int64_t state,
                       int64_t time);
EmergencyContact ContactRow(const std::string& number, uint64_t key, const ContactIn& in,
                            int64_t now);
FamilyMembers FamilyRow(const std::string& number, uint64_t key, const FamilyIn& in, int64_t now);
PersonnelEducation CourseRow(const std::string& number, uint64_t key, const CourseIn& in,
                             int64_t now);

// Rows matched by name on later writes, and the rows of one staff number: a misfit of the
// columns that find them again refuses the row, any other value is left out.
inline const FitPolicy kNamedRowFit{.identity = {"number", "name"}};
inline const FitPolicy kStaffNumberFit{.identity = {"number"}};

// Adds role to the role list of the person with id (as a request sends it), in one transaction
// whose read locks the row: overlapping grants to one person take turns and each keeps its role.
// person takes the stored list, with the grant. kUnread when the row could not be read (or is not
// there), kUnwritten when the grant could not be stored.
enum class GrantOutcome { kGranted, kUnread, kUnwritten };
GrantOutcome GrantRole(const std::string& id, const std::string& role, Personnel& person);

// Gives role to every person whose role list is empty (not NULL), in one statement.
Status GiveRoleToThoseWithout(const std::string& role);

// The rows of T that belong to a person: those carrying the person key, and those of the staff
// number that no key has claimed yet (staff creation writes its detail rows with key 0).
template <class T>
platform::mysql::Query PersonRows(uint64_t key, const std::string& number) {
  auto q = QueryOf<T>();
  const std::string k = "`" + Col(&T::Key) + "`";
  q.Where("(" + k + " = ? OR (" + ColumnEquals(&T::Number) + " AND " + k + " = 0))", key, number);
  return q;
}
template <class T>
platform::mysql::Query PersonRows(Transaction& tx, uint64_t key, const std::string& number) {
  auto q = PersonRows<T>(key, number);
  q.On(tx);
  return q;
}

// A change set that takes a value only when it is given and differs from the stored one.
struct GivenChanges {
  ValueMap map;

  void Text(const std::string& column, const std::string& pushed, const std::string& stored);
  void Number(const std::string& column, int64_t pushed, int64_t stored);
  // A date that does not convert changes nothing.
  void Date(const std::string& column, const std::string& pushed, int64_t stored);
  // Ties a row found by staff number to the person key (every detail table calls it "key").
  void Key(uint64_t key, uint64_t stored) {
    if (key != stored) map["key"] = key;
  }
  bool Empty() const { return map.empty(); }
};

// Brings a person's rows of T (PersonRows) in line with items matched by exact name: every
// stored row carrying an item's name takes what fill(item, row, changes) collects, and the
// person key, with time = now when anything changed; an item no stored row carries is inserted
// as make(item) builds it. Each row is fitted to the columns on its own (FitRow, FitChanges;
// the name identifies it), so one odd item never takes the others' insert down with it;
// tell(index of the item, fitted) hears of every item that did not fit whole. A failed read
// writes nothing; the first failure is returned.
// Writes go through tx, and so does the read.
template <class T, class Item, class NameOf, class Fill, class Make, class Tell>
Status UpsertByName(Transaction& tx, uint64_t key, const std::string& number,
                    const std::vector<Item>& items, int64_t now, NameOf name_of, Fill fill,
                    Make make, Tell tell) {
  std::vector<T> stored;
  if (Status s = PersonRows<T>(tx, key, number).Find(stored); !s.IsOk()) return s;
  Status out;
  const auto keep_first = [&out](const Status& s) {
    if (!s.IsOk() && out.IsOk()) out = s;
  };
  std::vector<T> fresh;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    bool matched = false;
    for (const auto& row : stored) {
      if (row.Name != name_of(item)) continue;
      matched = true;
      GivenChanges c;
      fill(item, row, c);
      c.Key(key, row.Key);
      auto left_out = FitChanges<T>(c.map, FitPolicy{});
      if (!left_out.IsOk()) {
        keep_first(left_out.status());
        continue;
      }
      if (!left_out->misfits.empty()) tell(i, *left_out);
      if (c.Empty()) continue;
      c.map[Col(&T::Time)] = now;
      keep_first(EiteCont(row, {{Col(&T::Id), row.Id}}, c.map, tx));
    }
    if (matched) continue;
    T row = make(item);
    auto fitted = FitRow(row, kNamedRowFit);
    if (!fitted.IsOk()) {
      keep_first(fitted.status());
      continue;
    }
    if (!fitted->misfits.empty()) tell(i, *fitted);
    if (!fitted->refused) fresh.push_back(std::move(row));
  }
  keep_first(InsertMany(fresh, tx));
  return out;
}

}  // namespace models
