#include "models/personnel_rules.hpp"

#include "platform/clock.hpp"
#include "platform/console.hpp"

namespace models {

using platform::clock::DateOrZero;

int64_t DateOrNow(const std::string& date, int64_t now) {
  return date.empty() ? now : DateOrZero(date);
}

std::optional<int64_t> ConvertedDate(std::string_view date) {
  if (date.empty()) return std::nullopt;
  const auto [seconds, ok] = platform::clock::DateToTimeStamp(std::string(date) + " 00:00:00");
  // Before 1970 does not fit the unsigned date columns either.
  if (!ok || seconds < 0) return std::nullopt;
  return seconds;
}

int64_t PlannedConfirmation(const std::string& confirmation, int64_t entry, int64_t months) {
  if (!confirmation.empty()) return DateOrZero(confirmation);
  return entry == 0 ? 0
                    : platform::clock::GetFutureMonthTime(entry, months, platform::clock::kMonths);
}

DetailDates RequestDates(const PersonalDetailsIn& in, const IdCardIn* id_card, int64_t now) {
  DetailDates d;
  d.birthday = DateOrZero(in.Birthday);
  d.job_start = DateOrNow(in.WorkingDate, now);
  d.entry = DateOrNow(in.EntryDate, now);
  d.planned_confirmation = PlannedConfirmation(in.ConfirmationDate, d.entry, in.ProbationPeriod);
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
  if (id_card != nullptr) {
    row.Idcardaddress = id_card->IdCardNoAddress;
    row.IdcardIssued = id_card->IdCardIssued;
    row.Email = id_card->Email;
  }
  return row;
}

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

namespace {

template <class Store>
Status StoreChangeRecord(PersonnelChangeRecord& rec, Store store) {
  auto fitted = FitRow(rec, {"number"});
  Status s = fitted.IsOk() ? Status() : fitted.status();
  if (s.IsOk() && fitted->refused) s = Status::Error(platform::mysql::Describe(fitted->misfits));
  if (s.IsOk()) {
    if (!fitted->misfits.empty())
      platform::ConsoleLine("personnel_change_record {}: stored without: {}", rec.Number,
                            platform::mysql::Describe(fitted->misfits));
    if (rec.Type == 0) rec.Type = 1;
    rec.Reason = ChangeReason(rec.Type);
    rec.Time = platform::clock::Now();
    s = store(rec);
  }
  if (!s.IsOk())
    platform::ConsoleLine("personnel_change_record {}: not stored: {}", rec.Number, s.Message());
  return s;
}

}  // namespace

Status AddChangeRecord(PersonnelChangeRecord& rec) {
  return StoreChangeRecord(rec, [](PersonnelChangeRecord& r) { return Insert(r); });
}

Status AddChangeRecord(PersonnelChangeRecord& rec, Transaction& tx) {
  return StoreChangeRecord(rec, [&tx](PersonnelChangeRecord& r) { return Insert(r, tx); });
}

void GivenChanges::Text(const char* column, const std::string& pushed, const std::string& stored) {
  if (!pushed.empty() && pushed != stored) map[column] = pushed;
}

void GivenChanges::Number(const char* column, int64_t pushed, int64_t stored) {
  if (pushed != 0 && pushed != stored) map[column] = pushed;
}

void GivenChanges::Date(const char* column, const std::string& pushed, int64_t stored) {
  const auto seconds = ConvertedDate(pushed);
  if (seconds && *seconds != stored) map[column] = *seconds;
}

}  // namespace models
