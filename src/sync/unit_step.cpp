// Administrative units: units first, then the superior links once every listed unit exists
// (Kingdee may list a unit before its superior), then the disable pass.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "models/column_terms.hpp"
#include "models/organization.hpp"
#include "overall/overall.hpp"
#include "sync/records.hpp"
#include "sync/steps.hpp"
#include "sync/walk.hpp"

namespace synchronisation {
namespace {

using models::AdministrativeOrganization;
using models::AdministrativeOrganizationType;
using models::Col;

// Real-power departments; consulted only when a unit is inserted.
std::unordered_set<std::string> PowerDepartmentNumbers() {
  const auto& numbers = overall::CONSTANT_CONFIG.Load()->Kingdee.PowerDepartments;
  return {numbers.begin(), numbers.end()};
}

// Maps an administrative unit record to its table row for the walk. Prepare must run first: it
// fills the three members below once, and NewRow and Changes then answer from them without a query
// per record.
class UnitStep {
 public:
  using Record = orgAdminType;
  using Row = AdministrativeOrganization;
  using Unit = AdministrativeOrganization;
  // An inserted row joins the index at once, so a unit listed twice updates its own first row.
  static constexpr Writes kWrites = Writes::kInline;
  static constexpr bool kLogsChanges = true;
  // Having this member makes the walk run its linking pass, which is why NewRow and Changes leave
  // Superior alone.
  static constexpr auto kSuperior = &orgAdminType::Superior;

  const StepTexts texts{"OrgAdmin",
                        "/person/adminunit",
                        "未能获取到行政组织！",
                        "行政组织映射错误！",
                        "行政组织映射完成！",
                        "禁用已不使用得行政组织成功！",
                        "禁用已不使用得行政组织失败！"};
  const WriteTexts insert_texts{"行政组织写入成功！", "行政组织写入失败！"};
  const std::string columns = "*";

  bool Prepare(const std::vector<Record>& list, const KingdeeIndex<Unit>& rows) {
    if (!LoadIndex(types_, models::ColumnList(&AdministrativeOrganizationType::Id,
                                              &AdministrativeOrganizationType::KingdeeId)))
      return false;
    // Only numbers of records that have no row yet are looked up, since NewRow alone reads the
    // result.
    earlier_ = FirstRowsBy<Unit>(
        platform::record::Db::kHrJin, &Unit::Number,
        models::ColumnList(&Unit::Id, &Unit::Number, &Unit::WechatOrganizationId, &Unit::Schoole),
        KeysOfNew(list, rows, &Record::Number));
    power_numbers_ = PowerDepartmentNumbers();
    return true;
  }

  Unit NewRow(const Record& rec) {
    const auto* type = types_.Ref(rec.GovClass);
    // A GovClass that types_ does not know is stored as type 0 instead of holding the unit back.
    Unit fresh{.Number = rec.Number,
               .Name = rec.Name,
               .OrganizationType = type == nullptr ? 0 : type->Id,
               .Abbreviation = rec.Abbreviation,
               .Time = overall::Now(),
               .State = 1,
               .KingdeeId = rec.Id,
               .IsPower = power_numbers_.contains(rec.Number) ? 1 : 0};
    // These two values are not in the Kingdee record; without a match by number they keep their
    // defaults.
    if (auto it = earlier_.find(rec.Number); it != earlier_.end()) {
      fresh.WechatOrganizationId = it->second.WechatOrganizationId;
      fresh.Schoole = it->second.Schoole;
    }
    return fresh;
  }

  // If only the name differs, the map holds Name and Time; the walk writes it and then copies it
  // into the row in memory.
  models::ValueMap Changes(const Unit& row, const Record& rec) {
    models::ValueMap changes;
    if (row.Name != rec.Name) changes.emplace(Col(&Unit::Name), rec.Name);
    if (row.Abbreviation != rec.Abbreviation)
      changes.emplace(Col(&Unit::Abbreviation), rec.Abbreviation);
    if (row.Number != rec.Number) changes.emplace(Col(&Unit::Number), rec.Number);
    // A unit that was disabled is enabled again as soon as Kingdee lists it.
    if (row.State != 1) changes.emplace(Col(&Unit::State), int64_t{1});
    // The type follows only from a type that exists locally to another that Kingdee names.
    if (const auto* current = types_.ById(row.OrganizationType);
        current != nullptr && current->KingdeeId != rec.GovClass)
      if (const auto* named = types_.Ref(rec.GovClass))
        changes.emplace(Col(&Unit::OrganizationType), named->Id);
    // Time joins only a real change: an empty map means no update, and a Time set regardless would
    // rewrite each listed row on every run.
    if (!changes.empty()) changes.emplace(Col(&Unit::Time), overall::Now());
    return changes;
  }

  WriteTexts UpdateTexts(const models::ValueMap&) {
    return {"行政组织更新成功！", "行政组织更新失败！"};
  }

 private:
  // Searched by Kingdee id for a record's type and by row id for the type a unit already has.
  KingdeeIndex<AdministrativeOrganizationType> types_;
  std::unordered_map<std::string, Unit> earlier_;  // by number, from the second HR database
  std::unordered_set<std::string> power_numbers_;
};

}  // namespace

// A fresh step for each run, so types and numbers resolved in one run never reach the next.
void OrgAdmin() { RunStep(UnitStep{}); }

}  // namespace synchronisation
