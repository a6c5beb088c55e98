// Organization types and job classes: only the name and the state follow Kingdee.
#include <cstdint>
#include <string>
#include <vector>

#include "models/column_terms.hpp"
#include "models/organization.hpp"
#include "overall/overall.hpp"
#include "sync/records.hpp"
#include "sync/steps.hpp"
#include "sync/walk.hpp"

namespace synchronisation {
namespace {

// A class step's texts beyond the scheme's: the re-enabling of a row and its renaming (which
// re-enables it too) are logged apart.
struct ClassTexts {
  StepTexts step;
  WriteTexts insert;
  WriteTexts reenable;
  WriteTexts rename;
};

// Supplies what sets these two lists apart, namely row type, texts, column list, new row and
// change set, to the shared run. One template serves both because their tables have the same Name,
// State and KingdeeId members; only the building of a new row differs and is passed in.
template <class Rec, class Table>
class ClassStep {
 public:
  using Record = Rec;
  using Row = Table;
  static constexpr Writes kWrites = Writes::kInline;
  static constexpr bool kLogsChanges = false;

  // Keeps references into class_texts, not copies, so the texts must outlive the step; both tables
  // below are namespace-level constants and do.
  ClassStep(const ClassTexts& class_texts, Row (*new_row)(const Rec&))
      : texts(class_texts.step),
        insert_texts(class_texts.insert),
        class_texts_(class_texts),
        new_row_(new_row) {}

  const StepTexts& texts;
  const WriteTexts& insert_texts;
  // Changes compares Name and State, so both must be read here; the two ids are what KingdeeIndex
  // finds rows by.
  const std::string columns =
      models::ColumnList(&Row::Id, &Row::Name, &Row::State, &Row::KingdeeId);

  bool Prepare(const std::vector<Rec>&, const KingdeeIndex<Row>&) { return true; }
  Row NewRow(const Rec& rec) { return new_row_(rec); }
  // An empty map means the row already matches. Otherwise state 1 is included even if it is stored
  // already: row ("A", 2) against "A" gives the state alone, row ("A", 1) against "B" gives state
  // and name.
  models::ValueMap Changes(const Row& row, const Rec& rec) {
    if (row.Name == rec.Name && row.State == 1) return {};
    models::ValueMap changes{{models::Col(&Row::State), int64_t{1}}};
    if (row.Name != rec.Name) changes.emplace(models::Col(&Row::Name), rec.Name);
    return changes;
  }
  // Relies on Changes adding the name only when it differs; a row both renamed and re-enabled is
  // logged as renamed.
  WriteTexts UpdateTexts(const models::ValueMap& changes) {
    return changes.contains(models::Col(&Row::Name)) ? class_texts_.rename : class_texts_.reenable;
  }

 private:
  const ClassTexts& class_texts_;
  Row (*new_row_)(const Rec&);
};

constexpr ClassTexts kOrgTypeTexts{
    {"GetOrgType", "/person/adminUnitType", "未能获取到行政组织类型！", "行政组织类型映射错误！",
     "行政组织类型映射成功！", "禁用已不使用得行政组织类型成功！",
     "禁用已不使用得行政组织类型失败！"},
    {"行政组织类型写入成功！", "行政组织类型写入失败！"},
    {"行政组织类型更新成功！state", "行政组织类型更新失败！state"},
    {"行政组织类型更新成功！", "行政组织类型更新失败！"}};

constexpr ClassTexts kJobClassTexts{
    {"JobClass", "/person/ptype", "未能获取到职务类型！", "职务类型映射错误！",
     "职务类型映射成功！", "禁用已不使用得职务类型成功！", "禁用已不使用得职务类型失败！"},
    {"职务类型写入成功！", "职务类型写入失败！"},
    {"职务类型更新成功！state", "职务类型更新失败！state"},
    {"职务类型更新成功！", "职务类型更新失败！"}};

// level takes its column default.
models::AdministrativeOrganizationType NewOrgType(const orgClass& rec) {
  // Time is set at insertion only, since Changes never includes it.
  return {.Name = rec.Name, .Time = overall::Now(), .State = 1, .KingdeeId = rec.Id};
}

// kingdeenum is written on insert only.
models::JobClass NewJobClass(const jobClassType& rec) {
  return {.Name = rec.Name,
          .Time = overall::Now(),
          .State = 1,
          .KingdeeId = rec.Id,
          .KingdeeNum = rec.FNumber};
}

}  // namespace

void GetOrgType() {
  RunStep(ClassStep<orgClass, models::AdministrativeOrganizationType>(kOrgTypeTexts, NewOrgType));
}

void JobClass() { RunStep(ClassStep<jobClassType, models::JobClass>(kJobClassTexts, NewJobClass)); }

}  // namespace synchronisation
