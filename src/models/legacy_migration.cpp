#include "models/legacy_migration.hpp"
#include "models/column_terms.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "models/legacy_user.hpp"
#include "models/organization.hpp"
#include "models/organization_out.hpp"
#include "models/personnel_rules.hpp"
#include "platform/clock.hpp"
#include "platform/concurrency/wait_group.hpp"
#include "platform/console.hpp"
#include "platform/numbers.hpp"

namespace models {

namespace {

constexpr int64_t kLegacyGroup = 3;
constexpr int64_t kPageSize = 100;
// Numbers of 4 bytes or fewer are placeholders of the older store, not staff numbers.
constexpr size_t kShortestNumber = 5;

// Legacy group (wm_group) to company.
int64_t CompanyOfGroup(int64_t group) { return group == kLegacyGroup ? 2 : 0; }

// Legacy department (wm_bf_id) to the organization that took its place, as the decimal text that
// personnel.deparment holds; unmapped departments give the empty text.
const std::string& DepartmentOfLegacy(int64_t depart) {
  static const std::unordered_map<int64_t, std::string> map = {
      {1, "14"}, {2, "13"}, {3, "15"},  {4, "42"},  {5, "9"},   {6, "10"},
      {7, "41"}, {8, "11"}, {9, "5"},   {11, "3"},  {12, "4"},  {13, "7"},
      {14, "6"}, {15, "8"}, {16, "16"}, {17, "17"}, {39, "19"}, {50, "20"},
  };
  static const std::string none;
  auto it = map.find(depart);
  return it == map.end() ? none : it->second;
}

// The lookups of one page are read with one query per kind; each map keeps, per code, the row that
// a read of that code alone would give first (primary-key order). A failed read is an error, never
// "nothing mapped": the person would be stored without organization or position.

// Code -> id of the first row of T whose column equals the code. Code 0 is "none" in the older
// store and maps to nothing: column defaults of 0 must not match it.
template <class T>
platform::Result<std::unordered_map<int64_t, int64_t>> FirstIdByCode(
    int64_t T::*code, const std::vector<int64_t>& codes) {
  std::vector<int64_t> wanted;
  for (auto c : codes)
    if (c != 0) wanted.push_back(c);
  const std::string& column = Col(code);
  auto rows = FirstRowsByKey(QueryOf<T>(), column, code, wanted, Col(&T::Id) + "," + column);
  if (!rows.IsOk()) return rows.status();
  std::unordered_map<int64_t, int64_t> out;
  for (const auto& [c, row] : *rows) out.emplace(c, row.Id);
  return out;
}

// Workshop (school reference code) -> organization.
platform::Result<std::unordered_map<int64_t, int64_t>> OrganizationsByWorkshop(
    const std::vector<int64_t>& ids) {
  return FirstIdByCode(&AdministrativeOrganization::Schoole, ids);
}

// Post (school reference code) -> position.
platform::Result<std::unordered_map<int64_t, int64_t>> PositionsByPost(
    const std::vector<int64_t>& posIds) {
  return FirstIdByCode(&Position::School, posIds);
}

// Position -> the position with its duty and duty class.
platform::Result<std::unordered_map<int64_t, jobAttber>> JobsByPosition(
    const std::vector<int64_t>& jobIds) {
  std::unordered_map<int64_t, jobAttber> out;
  if (jobIds.empty()) return out;
  std::vector<jobAttber> rows;
  auto q = JobInfoQuery();
  q.Where("`position`.`id` IN ?", jobIds).Order("`position`.`id`");
  if (Status s = q.Find(rows, jobAttber::Desc()); !s.IsOk()) return s;
  for (auto& r : rows) out.try_emplace(r.Id, std::move(r));
  return out;
}

// WeChat Work user id -> the member's picture, first member of that id in the table's order.
platform::Result<std::unordered_map<std::string, std::string>> AvatarsByUser(
    const std::vector<std::string>& openids) {
  using W = WechatUsers;
  auto rows = FirstRowsByKey(QueryOf<W>(), Col(&W::Userid), &W::Userid, openids,
                             Col(&W::Userid) + "," + Col(&W::Avatar));
  if (!rows.IsOk()) return rows.status();
  std::unordered_map<std::string, std::string> out;
  for (auto& [user, row] : *rows) out.emplace(user, std::move(row.Avatar));
  return out;
}

struct PageLookups {
  std::unordered_map<int64_t, int64_t> org_by_workshop;
  std::unordered_map<int64_t, int64_t> position_by_post;
  std::unordered_map<int64_t, jobAttber> job_by_position;
  std::unordered_map<std::string, std::string> avatar_by_user;
};

// The WeChat Work user a legacy person is matched by.
const std::string& OpenId(const PersonalDetails& row) {
  return row.WorkWechatId.empty() ? row.WechatId : row.WorkWechatId;
}

platform::Result<PageLookups> ReadLookups(const std::vector<const PersonalDetails*>& rows) {
  std::vector<int64_t> workshops, posts;
  std::vector<std::string> users;
  for (const auto* r : rows) {
    workshops.push_back(r->WorkshopId);
    posts.push_back(r->PostId);
    if (!OpenId(*r).empty()) users.push_back(OpenId(*r));
  }
  PageLookups out;
  auto orgs = OrganizationsByWorkshop(workshops);
  if (!orgs.IsOk()) return orgs.status();
  out.org_by_workshop = std::move(*orgs);
  auto positions_by_post = PositionsByPost(posts);
  if (!positions_by_post.IsOk()) return positions_by_post.status();
  out.position_by_post = std::move(*positions_by_post);
  std::vector<int64_t> positions;
  for (const auto& [post, position] : out.position_by_post) positions.push_back(position);
  auto jobs = JobsByPosition(positions);
  if (!jobs.IsOk()) return jobs.status();
  out.job_by_position = std::move(*jobs);
  auto avatars = AvatarsByUser(users);
  if (!avatars.IsOk()) return avatars.status();
  out.avatar_by_user = std::move(*avatars);
  return out;
}

template <class K, class V>
V Lookup(const std::unordered_map<K, V>& map, const K& key) {
  auto it = map.find(key);
  return it == map.end() ? V{} : it->second;
}

struct LegacyAssignment {
  int64_t gro = 0;
  int64_t org = 0;
  int64_t positionId = 0;
  std::string department{};
};

LegacyAssignment MapAssignment(int64_t group, int64_t depart, int64_t workid, int64_t position,
                               const PageLookups& lookups) {
  return LegacyAssignment{.gro = CompanyOfGroup(group),
                          .org = Lookup(lookups.org_by_workshop, workid),
                          .positionId = Lookup(lookups.position_by_post, position),
                          .department = DepartmentOfLegacy(depart)};
}

// Staff numbers among numbers that already have a row in T's table; nullopt when the read fails.
template <class T>
std::optional<std::unordered_set<std::string>> NumbersIn(const std::vector<std::string>& numbers) {
  std::unordered_set<std::string> out;
  if (numbers.empty()) return out;
  std::vector<std::string> found;
  auto q = QueryOf<T>();
  q.Where(ColumnIn(&T::Number), numbers);
  if (!q.Pluck(Col(&T::Number), found).IsOk()) return std::nullopt;
  out.insert(found.begin(), found.end());
  return out;
}

// The records gathered by the page tasks of one migration, to be stored and answered, and the
// first read that failed. Filled and read under its lock from the pool's threads and the request.
class MigrationPages {
 public:
  void ReadPage(int64_t page, int64_t pagesize);
  std::pair<std::vector<Personnel>, std::vector<PersonnelContent>> Gathered() const {
    std::shared_lock lock(mutex_);
    return {people_, details_};
  }
  Status failure() const {
    std::shared_lock lock(mutex_);
    return failure_;
  }

 private:
  void Fail(int64_t page, const Status& s) {
    platform::ConsoleLine("page=======>{}=====>not migrated: {}", page, s.Message());
    std::unique_lock lock(mutex_);
    if (failure_.IsOk()) failure_ = s;
  }

  // True for the first page of this run that asks for number: a number listed twice in the older
  // store is migrated once.
  bool Claim(const std::string& number) {
    std::unique_lock lock(mutex_);
    return claimed_.insert(number).second;
  }

  mutable std::shared_mutex mutex_;
  std::vector<Personnel> people_;
  std::vector<PersonnelContent> details_;
  std::unordered_set<std::string> claimed_;
  Status failure_;
};

void MigrationPages::ReadPage(int64_t page, int64_t pagesize) {
  const int64_t offset = platform::LimitPage(page, pagesize);
  std::vector<PersonalDetails> rows;
  auto q = PersonalDetailsQuery();
  // Pages are cut in primary-key order: without an order a row could fall between two pages or land
  // on both.
  q.Where("wm_group = ?", kLegacyGroup).Order("worker_man.wm_id").Limit(pagesize).Offset(offset);
  if (Status s = q.Find(rows, PersonalDetails::Desc()); !s.IsOk()) return Fail(page, s);
  platform::ConsoleLine("page=======>{}=====>{}", page, offset);

  std::vector<const PersonalDetails*> candidates;
  std::vector<std::string> numbers;
  for (const auto& r : rows)
    if (r.Number.size() >= kShortestNumber) {
      candidates.push_back(&r);
      numbers.push_back(r.Number);
    }
  const auto in_personnel = NumbersIn<Personnel>(numbers);
  const auto with_details = NumbersIn<PersonnelContent>(numbers);
  if (!in_personnel || !with_details)
    // Without knowing who is already there the page could add people twice.
    return Fail(page, Status::Error("existing staff numbers unreadable"));
  const auto read = ReadLookups(candidates);
  if (!read.IsOk()) return Fail(page, read.status());
  const PageLookups& lookups = *read;
  const int64_t now = platform::clock::Now();

  std::vector<Personnel> people;
  std::vector<PersonnelContent> details;
  int64_t skipped = 0;
  for (const auto* r : candidates) {
    if (in_personnel->count(r->Number) > 0 || !Claim(r->Number)) {
      ++skipped;
      continue;
    }
    const LegacyAssignment m =
        MapAssignment(r->Group, r->DepartmentId, r->WorkshopId, r->PostId, lookups);
    Personnel p;
    p.Number = r->Number;
    p.Name = r->Name;
    p.HireClass = 1;
    p.Position = m.positionId;
    if (auto job = lookups.job_by_position.find(m.positionId);
        m.positionId != 0 && job != lookups.job_by_position.end()) {
      p.PositionLeveles = job->second.DutId;
      p.JobClass = job->second.JobId;
    }
    p.AdminOrg = m.org;
    p.Company = m.gro;
    p.EmpType = 4;
    p.Deparment = m.department;
    p.Time = now;
    p.EiteTime = now;
    p.Icon = Lookup(lookups.avatar_by_user, OpenId(*r));
    p.Wechat = r->WechatId;
    p.WorkWechat = r->WorkWechatId;
    p.Password = r->Password;
    p.State = r->State;
    p.Key = r->Key;
    people.push_back(std::move(p));

    // Details already kept for this number stay as they are (one row per number).
    if (with_details->count(r->Number) > 0) continue;
    // The older store keeps dates as seconds; the first working day and the planned
    // confirmation are not known there.
    const PersonalDetailsIn given{.Idcardno = r->CertificatesNum,
                                  .Mobilephone = r->Tel,
                                  .Gender = r->Gender,
                                  .Health = 1,
                                  .Maritalstatus = 1,
                                  .Currentresidence = r->Addrest,
                                  .Constellation = 1,
                                  .IsDoubleWorker = 2,
                                  .IsVeterans = 2,
                                  .ProbationPeriod = 3,
                                  .PoliticalOutlook = 1};
    const DetailDates dates{.birthday = r->Birthday,
                            .job_start = now,
                            .entry = r->EntryTime,
                            .planned_confirmation = now};
    PersonnelContent c = NewPersonalDetails(r->Number, 0, given, dates, nullptr, now);
    details.push_back(std::move(c));
  }

  platform::ConsoleLine("page=======>{}=====>read {} migrated {} skipped {}", page, rows.size(),
                        people.size(), skipped);
  std::unique_lock lock(mutex_);
  for (auto& p : people) people_.push_back(std::move(p));
  for (auto& c : details) details_.push_back(std::move(c));
}

// Pages read at once, each on a fiber beside the caller's.
constexpr std::size_t kPageReaders = 4;

}  // namespace

MigratedStaff MigrateLegacyStaff() {
  MigratedStaff out;
  int64_t count = 0;
  auto q = QueryOf<WorkMan>();
  q.Where(ColumnEquals(&WorkMan::Group), kLegacyGroup);
  if (out.read = q.Count(count); !out.read.IsOk()) return out;
  const int64_t pages = count / kPageSize + (count % kPageSize != 0 ? 1 : 0);

  MigrationPages collector;
  {
    platform::concurrency::BoundedWaitGroup readers(kPageReaders);
    // Pages 1 to pages + 1: the last is empty unless rows were added after the count.
    for (int64_t page = 1; page <= pages + 1; ++page)
      readers.Go([&collector, page] { collector.ReadPage(page, kPageSize); });
    readers.Wait();
  }
  // A page that could not be read is answered as the count is: nothing is written.
  if (out.read = collector.failure(); !out.read.IsOk()) return out;
  auto gathered = collector.Gathered();
  const std::vector<Personnel>& people = gathered.first;
  std::vector<PersonnelContent>& details = gathered.second;
  // Each person is stored with their details, or no one is.
  out.stored = InTransaction(Personnel::Desc().db, [&](Transaction& tx) {
    std::vector<Personnel> p = people;
    std::vector<PersonnelContent> d = details;
    if (Status s = InsertMany(p, tx); !s.IsOk()) return s;
    if (Status s = InsertMany(d, tx); !s.IsOk()) return s;
    out.people = std::move(p);
    return Status();
  });
  out.details = std::move(details);
  return out;
}

}  // namespace models
