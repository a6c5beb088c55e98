// Duties: the job class follows through the Kingdee ids the job-class step stored; a new duty
// takes its weight and code from the second HR database.
#include "models/organization.hpp"
#include "overall/overall.hpp"
#include "sync/reconcile.hpp"
#include "sync/records.hpp"
#include "sync/steps.hpp"

namespace synchronisation {
namespace {

const StepTexts kDutiesTexts{"DutiesContrast",          "/person/job",
                             "未能获取到职务！",        "职务映射错误！",
                             "职务映射成功！",          "禁用已不使用得职务成功！",
                             "禁用已不使用得职务失败！"};

bool WalkDuties(const std::vector<jobContDuck>& list, StepCounts& counts) {
  using models::Duties;
  KingdeeIndex<Duties> duties;
  KingdeeIndex<models::JobClass> classes;
  if (Status s = duties.Load("id,name,state,job_type,kingdeeid"); !s.IsOk()) {
    LogLoadFailure("duties", s);
    return false;
  }
  if (Status s = classes.Load("id,kingdeeid"); !s.IsOk()) {
    LogLoadFailure("job_class", s);
    return false;
  }
  std::vector<std::string> new_names;
  for (const auto& rec : list)
    if (duties.Own(rec.Id) == nullptr) new_names.push_back(rec.Name);
  const auto earlier = FirstRowsBy<Duties>(platform::record::Db::kHrJin, "name", &Duties::Name,
                                           "id,name,weight,number", new_names);

  for (const auto& rec : list) {
    if (platform::StopRequested()) break;
    auto* job_class = classes.Ref(rec.FJobType);
    const int64_t job_type = job_class == nullptr ? 0 : job_class->Id;
    Duties* row = duties.Own(rec.Id);
    if (row == nullptr) {
      Duties fresh{.Name = rec.Name,
                   .JobType = job_type,
                   .Time = overall::Now(),
                   .State = 1,
                   .KingdeeId = rec.Id,
                   .KingdeeNum = rec.FNumber};
      if (auto it = earlier.find(rec.Name); it != earlier.end()) {
        fresh.Weight = it->second.Weight;
        fresh.Number = it->second.Number;
      }
      if (!FitRow(fresh, "add", "职务写入失败！", fresh)) continue;
      Status s = models::Insert(fresh);
      overallhandle::WriteLog("add", s.IsOk() ? "职务写入成功！" : "职务写入失败！", s.Message(),
                              fresh);
      if (s.IsOk()) {
        duties.Add(fresh);
        ++counts.inserted;
      }
      continue;
    }
    // An enabled duty of the same name is left alone, even when its job class moved.
    if (row->Name == rec.Name && row->State == 1) continue;
    models::ValueMap values{{"state", int64_t{1}}};
    if (row->Name != rec.Name) values.emplace("name", rec.Name);
    if (row->JobType != job_type) values.emplace("job_type", job_type);
    if (!FitChanges<Duties>(values, "职务更新失败！", rec)) continue;
    Status s = UpdateById<Duties>(row->Id, values);
    overallhandle::WriteLog("edit", s.IsOk() ? "职务更新成功！" : "职务更新失败！", s.Message(),
                            rec);
    if (!s.IsOk()) continue;
    row->Name = rec.Name;
    row->State = 1;
    row->JobType = job_type;
    ++counts.updated;
  }
  return true;
}

}  // namespace

void DutiesContrast() { Reconcile<jobContDuck, models::Duties>(kDutiesTexts, WalkDuties); }

}  // namespace synchronisation
