// Positions: the largest list. New positions are inserted 100 rows per statement by parallel
// tasks while the walk goes on; superiors are calibrated afterwards in parallel batches, once
// every listed position exists; then the disable pass.
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "api/jindie_docking/dockingorganization/kingdee_records.hpp"
#include "api/jindie_docking/dockingorganization/reconcile.hpp"
#include "api/jindie_docking/dockingorganization/synchronisation.hpp"
#include "api/overallhandle_names.hpp"
#include "models/id_text.hpp"
#include "models/kingdee_id.hpp"
#include "models/organization.hpp"
#include "overall/overall.hpp"
#include "platform/concurrency/wait_group.hpp"

namespace dockingorganization {
namespace {

using models::AdministrativeOrganization;
using platform::concurrency::BoundedWaitGroup;

constexpr size_t kBatch = 100;
// Workers of one run's batch tasks; more would only queue for database connections.
constexpr size_t kWorkers = 4;

const StepTexts kPositionTexts{
    "Position",       "/person/position",         "未能获取到职位！",        "职位映射错误！",
    "职位映射完成！", "禁用已不使用得职位成功！", "禁用已不使用得职位失败！"};

constexpr std::string_view kPositionColumns =
    "id,name,state,number,duties,administrative_organization,superior,kingdeeid";

// FIsRespPosition as a decimal integer; 0 when it is not one.
int64_t PersonInChargeFlag(std::string_view text) { return models::ParseDecimal(text).value_or(0); }

// What one run resolves through the Kingdee ids the duty and unit steps stored.
struct References {
  KingdeeIndex<models::Duties> duties;
  KingdeeIndex<AdministrativeOrganization> units;

  int64_t Duty(const positionType& rec) {
    auto* duty = duties.Ref(rec.FJobID);
    return duty == nullptr ? 0 : duty->Id;
  }
  // The nearest real-power unit at or above the unit's superior.
  int64_t Department(const AdministrativeOrganization& unit) {
    return overallhandle::GetGroupOrDepartPower(unit.Superior, true,
                                                [this](int64_t id) { return units.ById(id); });
  }
};

// writePositis: one multi-row insert of up to 100 new positions, logged with the whole batch.
// A row the database still refuses fails the whole statement; the batch is then written row by
// row, so that only that row is lost (logged with its error), never its 99 neighbours.
void WritePositis(std::vector<models::Position> batchPositionNew) {
  if (batchPositionNew.empty()) return;
  Status s = models::InsertMany(batchPositionNew);
  if (s.IsOk()) {
    overallhandle::WriteLog("add", "职位写入成功！", s.Message(), batchPositionNew);
    return;
  }
  // The statement may have run before its connection broke: rows already there are kept.
  std::vector<std::string> ids;
  for (const auto& row : batchPositionNew) ids.push_back(row.KingdeeId);
  std::vector<std::string> present;
  if (!models::WhereKingdeeIdIn(models::QueryOf<models::Position>(), "kingdeeid", ids)
           .Pluck("kingdeeid", present)
           .IsOk()) {
    overallhandle::WriteLog("add", "职位写入失败！", s.Message(), batchPositionNew);
    return;
  }
  const std::unordered_set<std::string> there(present.begin(), present.end());
  std::vector<models::Position> written;
  for (auto& row : batchPositionNew) {
    if (there.contains(row.KingdeeId)) continue;
    Status one = models::Insert(row);
    if (one.IsOk())
      written.push_back(std::move(row));
    else
      overallhandle::WriteLog("add", "职位写入失败！", one.Message(), row);
  }
  if (!written.empty()) overallhandle::WriteLog("add", "职位写入成功！", "", written);
}

// A position that exists: name, state, number, duty and unit follow Kingdee; the department is
// recomputed only together with a change of unit.
bool UpdatePosition(models::Position& row, const positionType& rec, References& refs) {
  models::ValueMap values;
  if (row.Name != rec.Name) values.emplace("name", rec.Name);
  if (row.State != 1) values.emplace("state", int64_t{1});
  if (row.Number != rec.FNumber) values.emplace("number", rec.FNumber);
  if (int64_t duty = refs.Duty(rec); row.Duties != duty) values.emplace("duties", duty);
  if (auto* unit = refs.units.Ref(rec.FAdminOrgUnitID);
      unit != nullptr && unit->Id != row.AdministrativeOrganization) {
    values.emplace("administrative_organization", unit->Id);
    values.emplace("department", refs.Department(*unit));
  }
  if (values.empty()) return false;
  values.emplace("time", overall::Now());
  if (!FitChanges<models::Position>(values, "职位更新失败！", rec, values)) return false;
  Status s = UpdateById<models::Position>(row.Id, values);
  overallhandle::WriteLog("edit", s.IsOk() ? "职位更新成功！" : "职位更新失败！", s.Message(), rec,
                          values);
  if (!s.IsOk()) return false;
  for (const auto& f : models::Position::Desc().fields)
    if (auto it = values.find(f.column); it != values.end())
      platform::record::Set(row, f, it->second);
  return true;
}

// calibrationPosition: links each position to its superior. The index is read-only here; each
// position is in one batch only, so no two tasks touch the same row.
void CalibrationPosition(std::vector<const positionType*> orgInfo,
                         const KingdeeIndex<models::Position>& positions) {
  for (const positionType* rec : orgInfo) {
    const models::Position* row = positions.Own(rec->Id);
    const models::Position* superior = positions.Ref(rec->FParentID);
    if (row == nullptr || superior == nullptr || row->Superior == superior->Id) continue;
    // A failed update is left for the next run.
    (void)UpdateById<models::Position>(row->Id,
                                       {{"superior", superior->Id}, {"time", overall::Now()}});
  }
}

bool WalkPositions(const std::vector<positionType>& list, StepCounts& counts) {
  KingdeeIndex<models::Position> positions;
  References refs;
  if (Status s = positions.Load(kPositionColumns); !s.IsOk()) {
    LogLoadFailure("position", s);
    return false;
  }
  if (Status s = refs.duties.Load("id,kingdeeid"); !s.IsOk()) {
    LogLoadFailure("duties", s);
    return false;
  }
  if (Status s = refs.units.Load("id,superior,organization_type,ispower,kingdeeid"); !s.IsOk()) {
    LogLoadFailure("administrative_organization", s);
    return false;
  }
  std::vector<std::string> new_numbers;
  for (const auto& rec : list)
    if (positions.Own(rec.Id) == nullptr) new_numbers.push_back(rec.FNumber);
  const auto earlier = FirstRowsBy<models::Position>(
      platform::record::Db::kHrJin, "number", &models::Position::Number,
      "id,number,school,person_in_charge", new_numbers);

  // Pass 1, positions. synPro counts exactly this run's batch writers, at most kWorkers at once,
  // as fibers beside the run.
  BoundedWaitGroup synPro(kWorkers);
  std::vector<models::Position> batch;
  std::unordered_set<std::string> pending;  // Kingdee ids with a row in a batch
  std::vector<const positionType*> again;   // later occurrences of a pending id
  for (const auto& rec : list) {
    if (platform::StopRequested()) break;
    if (models::Position* row = positions.Own(rec.Id)) {
      if (UpdatePosition(*row, rec, refs)) ++counts.updated;
      continue;
    }
    // Kingdee listed it twice: one row, which the later occurrence updates once inserted.
    if (!pending.insert(rec.Id).second) {
      again.push_back(&rec);
      continue;
    }
    models::Position fresh{.Number = rec.FNumber,
                           .Name = rec.Name,
                           .Duties = refs.Duty(rec),
                           .Time = overall::Now(),
                           .State = 1,
                           .PersonInCharge = PersonInChargeFlag(rec.FIsRespPosition),
                           .KingdeeId = rec.Id};
    if (auto* unit = refs.units.Ref(rec.FAdminOrgUnitID)) {
      fresh.AdministrativeOrganization = unit->Id;
      fresh.Department = refs.Department(*unit);
    }
    if (auto it = earlier.find(rec.FNumber); it != earlier.end()) {
      fresh.School = it->second.School;
      if (it->second.PersonInCharge == 1) fresh.PersonInCharge = 1;
    }
    // An out-of-range flag reads as "not a number" (stored as 2); a text too long refuses
    // this position alone.
    if (!FitRow(fresh, "add", "职位写入失败！", fresh)) continue;
    batch.push_back(std::move(fresh));
    if (batch.size() == kBatch) {
      synPro.Go([b = std::move(batch)]() mutable { WritePositis(std::move(b)); });
      batch = {};
    }
  }
  if (!batch.empty()) synPro.Go([b = std::move(batch)]() mutable { WritePositis(std::move(b)); });
  synPro.Wait();
  if (platform::StopRequested()) return true;

  // The rows as they now are, inserted ones included.
  KingdeeIndex<models::Position> written;
  if (Status s = written.Load(kPositionColumns); !s.IsOk()) {
    LogLoadFailure("position", s);
    return false;
  }
  for (const auto& id : pending)
    if (written.Own(id) != nullptr) ++counts.inserted;
  for (const positionType* rec : again)
    if (models::Position* row = written.Own(rec->Id))
      if (UpdatePosition(*row, *rec, refs)) ++counts.updated;

  // Pass 2, superiors, after every insert has ended. A position listed twice is linked by its
  // last occurrence, as a walk in list order would leave it.
  std::unordered_map<std::string, const positionType*> last;
  for (const auto& rec : list) last[rec.Id] = &rec;
  std::vector<const positionType*> orgInfo;
  for (const auto& rec : list) {
    if (platform::StopRequested()) break;
    if (last[rec.Id] != &rec) continue;
    orgInfo.push_back(&rec);
    if (orgInfo.size() == kBatch) {
      synPro.Go([b = std::move(orgInfo), &written]() mutable {
        CalibrationPosition(std::move(b), written);
      });
      orgInfo = {};
    }
  }
  if (!orgInfo.empty())
    synPro.Go([b = std::move(orgInfo), &written]() mutable {
      CalibrationPosition(std::move(b), written);
    });
  synPro.Wait();
  return true;
}

}  // namespace

void Position() { Reconcile<positionType, models::Position>(kPositionTexts, WalkPositions); }

}  // namespace dockingorganization
