// Duties: the job class follows through the Kingdee ids the job-class step stored; a new duty
// takes its weight and code from the second HR database.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/column_terms.hpp"
#include "models/organization.hpp"
#include "overall/overall.hpp"
#include "sync/records.hpp"
#include "sync/steps.hpp"
#include "sync/walk.hpp"

namespace synchronisation {
namespace {

using models::Col;
using models::Duties;

class DutiesStep {
 public:
  using Record = jobContDuck;
  using Row = Duties;
  static constexpr Writes kWrites = Writes::kInline;
  static constexpr bool kLogsChanges = false;

  const StepTexts texts{"DutiesContrast",          "/person/job",    "未能获取到职务！",
                        "职务映射错误！",          "职务映射成功！", "禁用已不使用得职务成功！",
                        "禁用已不使用得职务失败！"};
  const WriteTexts insert_texts{"职务写入成功！", "职务写入失败！"};
  const std::string columns = models::ColumnList(&Duties::Id, &Duties::Name, &Duties::State,
                                                 &Duties::JobType, &Duties::KingdeeId);

  bool Prepare(const std::vector<Record>& list, const KingdeeIndex<Duties>& rows) {
    if (!LoadIndex(classes_,
                   models::ColumnList(&models::JobClass::Id, &models::JobClass::KingdeeId)))
      return false;
    earlier_ = FirstRowsBy<Duties>(
        platform::record::Db::kHrJin, &Duties::Name,
        models::ColumnList(&Duties::Id, &Duties::Name, &Duties::Weight, &Duties::Number),
        KeysOfNew(list, rows, &Record::Name));
    return true;
  }

  Duties NewRow(const Record& rec) {
    Duties fresh{.Name = rec.Name,
                 .JobType = JobType(rec),
                 .Time = overall::Now(),
                 .State = 1,
                 .KingdeeId = rec.Id,
                 .KingdeeNum = rec.FNumber};
    if (auto it = earlier_.find(rec.Name); it != earlier_.end()) {
      fresh.Weight = it->second.Weight;
      fresh.Number = it->second.Number;
    }
    return fresh;
  }

  // An enabled duty of the same name is left alone, even when its job class moved.
  models::ValueMap Changes(const Duties& row, const Record& rec) {
    if (row.Name == rec.Name && row.State == 1) return {};
    models::ValueMap changes{{Col(&Duties::State), int64_t{1}}};
    if (row.Name != rec.Name) changes.emplace(Col(&Duties::Name), rec.Name);
    if (const int64_t job_type = JobType(rec); row.JobType != job_type)
      changes.emplace(Col(&Duties::JobType), job_type);
    return changes;
  }

  WriteTexts UpdateTexts(const models::ValueMap&) { return {"职务更新成功！", "职务更新失败！"}; }

 private:
  // The local job class of the duty's Kingdee job class; 0 when there is none.
  int64_t JobType(const Record& rec) const {
    const auto* job_class = classes_.Ref(rec.FJobType);
    return job_class == nullptr ? 0 : job_class->Id;
  }

  KingdeeIndex<models::JobClass> classes_;
  std::unordered_map<std::string, Duties> earlier_;  // by name, from the second HR database
};

}  // namespace

void DutiesContrast() { RunStep(DutiesStep{}); }

}  // namespace synchronisation
