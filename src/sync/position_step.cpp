// Positions: the largest list, written in batches (see Writes::kBatched); duty, unit and
// department follow through the Kingdee ids the duty and unit steps stored.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/column_terms.hpp"
#include "models/id_text.hpp"
#include "models/organization.hpp"
#include "models/organization_rules.hpp"
#include "overall/overall.hpp"
#include "sync/records.hpp"
#include "sync/steps.hpp"
#include "sync/walk.hpp"

namespace synchronisation {
namespace {

using models::AdministrativeOrganization;
using models::Col;

// FIsRespPosition as a decimal integer; 0 when it is not one.
int64_t PersonInChargeFlag(std::string_view text) { return models::ParseDecimal(text).value_or(0); }

class PositionStep {
 public:
  using Record = positionType;
  using Row = models::Position;
  using Position = models::Position;
  static constexpr Writes kWrites = Writes::kBatched;
  static constexpr bool kLogsChanges = true;
  static constexpr auto kSuperior = &positionType::FParentID;

  const StepTexts texts{
      "Position",       "/person/position",         "未能获取到职位！",        "职位映射错误！",
      "职位映射完成！", "禁用已不使用得职位成功！", "禁用已不使用得职位失败！"};
  const WriteTexts insert_texts{"职位写入成功！", "职位写入失败！"};
  const std::string columns = models::ColumnList(
      &Position::Id, &Position::Name, &Position::State, &Position::Number, &Position::Duties,
      &Position::AdministrativeOrganization, &Position::Superior, &Position::KingdeeId);

  bool Prepare(const std::vector<Record>& list, const KingdeeIndex<Position>& rows) {
    using Unit = AdministrativeOrganization;
    if (!LoadIndex(duties_, models::ColumnList(&models::Duties::Id, &models::Duties::KingdeeId)) ||
        !LoadIndex(units_, models::ColumnList(&Unit::Id, &Unit::Superior, &Unit::OrganizationType,
                                              &Unit::IsPower, &Unit::KingdeeId)))
      return false;
    earlier_ =
        FirstRowsBy<Position>(platform::record::Db::kHrJin, &Position::Number,
                              models::ColumnList(&Position::Id, &Position::Number,
                                                 &Position::School, &Position::PersonInCharge),
                              KeysOfNew(list, rows, &Record::FNumber));
    return true;
  }

  // An out-of-range flag reads as "not a number" (stored as 2) when the row is fitted.
  Position NewRow(const Record& rec) {
    Position fresh{.Number = rec.FNumber,
                   .Name = rec.Name,
                   .Duties = Duty(rec),
                   .Time = overall::Now(),
                   .State = 1,
                   .PersonInCharge = PersonInChargeFlag(rec.FIsRespPosition),
                   .KingdeeId = rec.Id};
    if (const auto* unit = units_.Ref(rec.FAdminOrgUnitID)) {
      fresh.AdministrativeOrganization = unit->Id;
      fresh.Department = Department(*unit);
    }
    if (auto it = earlier_.find(rec.FNumber); it != earlier_.end()) {
      fresh.School = it->second.School;
      if (it->second.PersonInCharge == 1) fresh.PersonInCharge = 1;
    }
    return fresh;
  }

  // Name, state, number, duty and unit follow Kingdee; the department is recomputed only
  // together with a change of unit.
  models::ValueMap Changes(const Position& row, const Record& rec) {
    models::ValueMap changes;
    if (row.Name != rec.Name) changes.emplace(Col(&Position::Name), rec.Name);
    if (row.State != 1) changes.emplace(Col(&Position::State), int64_t{1});
    if (row.Number != rec.FNumber) changes.emplace(Col(&Position::Number), rec.FNumber);
    if (const int64_t duty = Duty(rec); row.Duties != duty)
      changes.emplace(Col(&Position::Duties), duty);
    if (const auto* unit = units_.Ref(rec.FAdminOrgUnitID);
        unit != nullptr && unit->Id != row.AdministrativeOrganization) {
      changes.emplace(Col(&Position::AdministrativeOrganization), unit->Id);
      changes.emplace(Col(&Position::Department), Department(*unit));
    }
    if (!changes.empty()) changes.emplace(Col(&Position::Time), overall::Now());
    return changes;
  }

  WriteTexts UpdateTexts(const models::ValueMap&) { return {"职位更新成功！", "职位更新失败！"}; }

 private:
  // The local duty of the position's Kingdee duty; 0 when there is none.
  int64_t Duty(const Record& rec) const {
    const auto* duty = duties_.Ref(rec.FJobID);
    return duty == nullptr ? 0 : duty->Id;
  }
  // The nearest real-power unit at or above the unit's superior.
  int64_t Department(const AdministrativeOrganization& unit) const {
    return models::GetGroupOrDepartPower(unit.Superior, true,
                                         [this](int64_t id) { return units_.ById(id); });
  }

  KingdeeIndex<models::Duties> duties_;
  KingdeeIndex<AdministrativeOrganization> units_;
  std::unordered_map<std::string, Position> earlier_;  // by number, from the second HR database
};

}  // namespace

void Position() { RunStep(PositionStep{}); }

}  // namespace synchronisation
