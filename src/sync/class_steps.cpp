// Organization types and job classes: only the name and the state follow Kingdee.
#include "models/organization.hpp"
#include "overall/overall.hpp"
#include "sync/reconcile.hpp"
#include "sync/records.hpp"
#include "sync/steps.hpp"

namespace synchronisation {
namespace {

struct ClassTexts {
  StepTexts step;
  std::string_view insert_ok, insert_failed;
  std::string_view reenable_ok, reenable_failed;
  std::string_view rename_ok, rename_failed;
};

template <class Rec, class Row>
void SyncClasses(const ClassTexts& t, std::string_view columns, Row (*make_row)(const Rec&)) {
  Reconcile<Rec, Row>(t.step, [&](const std::vector<Rec>& list, StepCounts& counts) {
    KingdeeIndex<Row> rows;
    if (Status s = rows.Load(columns); !s.IsOk()) {
      LogLoadFailure(models::TableNameOf<Row>(), s);
      return false;
    }
    for (const auto& rec : list) {
      if (platform::StopRequested()) break;
      Row* row = rows.Own(rec.Id);
      if (row == nullptr) {
        Row fresh = make_row(rec);
        if (!FitRow(fresh, "add", t.insert_failed, fresh)) continue;
        Status s = models::Insert(fresh);
        overallhandle::WriteLog("add", s.IsOk() ? t.insert_ok : t.insert_failed, s.Message(),
                                fresh);
        if (s.IsOk()) {
          rows.Add(fresh);
          ++counts.inserted;
        }
        continue;
      }
      if (row->Name == rec.Name && row->State == 1) continue;
      const bool rename = row->Name != rec.Name;
      models::ValueMap values{{"state", int64_t{1}}};
      if (rename) values.emplace("name", rec.Name);
      if (!FitChanges<Row>(values, rename ? t.rename_failed : t.reenable_failed, rec)) continue;
      Status s = UpdateById<Row>(row->Id, values);
      overallhandle::WriteLog("edit",
                              rename ? (s.IsOk() ? t.rename_ok : t.rename_failed)
                                     : (s.IsOk() ? t.reenable_ok : t.reenable_failed),
                              s.Message(), rec);
      if (!s.IsOk()) continue;
      row->Name = rec.Name;
      row->State = 1;
      ++counts.updated;
    }
    return true;
  });
}

const ClassTexts kOrgTypeTexts{
    {"GetOrgType", "/person/adminUnitType", "未能获取到行政组织类型！", "行政组织类型映射错误！",
     "行政组织类型映射成功！", "禁用已不使用得行政组织类型成功！",
     "禁用已不使用得行政组织类型失败！"},
    "行政组织类型写入成功！",
    "行政组织类型写入失败！",
    "行政组织类型更新成功！state",
    "行政组织类型更新失败！state",
    "行政组织类型更新成功！",
    "行政组织类型更新失败！"};

const ClassTexts kJobClassTexts{
    {"JobClass", "/person/ptype", "未能获取到职务类型！", "职务类型映射错误！",
     "职务类型映射成功！", "禁用已不使用得职务类型成功！", "禁用已不使用得职务类型失败！"},
    "职务类型写入成功！",
    "职务类型写入失败！",
    "职务类型更新成功！state",
    "职务类型更新失败！state",
    "职务类型更新成功！",
    "职务类型更新失败！"};

}  // namespace

void GetOrgType() {
  SyncClasses<orgClass, models::AdministrativeOrganizationType>(
      kOrgTypeTexts, "id,name,state,kingdeeid", [](const orgClass& rec) {
        // level takes its column default.
        return models::AdministrativeOrganizationType{
            .Name = rec.Name, .Time = overall::Now(), .State = 1, .KingdeeId = rec.Id};
      });
}

void JobClass() {
  // kingdeenum is written on insert only.
  SyncClasses<jobClassType, models::JobClass>(kJobClassTexts, "id,name,state,kingdeeid",
                                              [](const jobClassType& rec) {
                                                return models::JobClass{.Name = rec.Name,
                                                                        .Time = overall::Now(),
                                                                        .State = 1,
                                                                        .KingdeeId = rec.Id,
                                                                        .KingdeeNum = rec.FNumber};
                                              });
}

}  // namespace synchronisation
