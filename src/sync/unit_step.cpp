// Administrative units: three passes. Units first, then the superior links once every listed
// unit exists (Kingdee may list a unit before its superior), then the disable pass.
#include <unordered_set>

#include "models/organization.hpp"
#include "overall/overall.hpp"
#include "sync/reconcile.hpp"
#include "sync/records.hpp"
#include "sync/steps.hpp"

namespace synchronisation {
namespace {

using models::AdministrativeOrganization;
using models::AdministrativeOrganizationType;

const StepTexts kOrgTexts{"OrgAdmin",
                          "/person/adminunit",
                          "未能获取到行政组织！",
                          "行政组织映射错误！",
                          "行政组织映射完成！",
                          "禁用已不使用得行政组织成功！",
                          "禁用已不使用得行政组织失败！"};

// Real-power departments; consulted only when a unit is inserted.
std::unordered_set<std::string> OrgNumberDuiZhao() {
  const auto& numbers = overall::CONSTANT_CONFIG.Load()->Kingdee.PowerDepartments;
  return {numbers.begin(), numbers.end()};
}

void ApplyChanges(AdministrativeOrganization& row, const models::ValueMap& values) {
  for (const auto& f : AdministrativeOrganization::Desc().fields)
    if (auto it = values.find(f.column); it != values.end())
      platform::record::Set(row, f, it->second);
}

bool WalkUnits(const std::vector<orgAdminType>& list, StepCounts& counts) {
  KingdeeIndex<AdministrativeOrganization> units;
  KingdeeIndex<AdministrativeOrganizationType> types;
  if (Status s = units.Load("*"); !s.IsOk()) {
    LogLoadFailure("administrative_organization", s);
    return false;
  }
  if (Status s = types.Load("id,kingdeeid"); !s.IsOk()) {
    LogLoadFailure("administrative_organization_type", s);
    return false;
  }
  std::vector<std::string> new_numbers;
  for (const auto& rec : list)
    if (units.Own(rec.Id) == nullptr) new_numbers.push_back(rec.Number);
  const auto earlier = FirstRowsBy<AdministrativeOrganization>(
      platform::record::Db::kHrJin, "number", &AdministrativeOrganization::Number,
      "id,number,wechat_organization_id,schoole", new_numbers);
  const auto power = OrgNumberDuiZhao();

  // Pass 1, units.
  for (const auto& rec : list) {
    if (platform::StopRequested()) break;
    AdministrativeOrganization* row = units.Own(rec.Id);
    if (row == nullptr) {
      auto* type = types.Ref(rec.GovClass);
      AdministrativeOrganization fresh{.Number = rec.Number,
                                       .Name = rec.Name,
                                       .OrganizationType = type == nullptr ? 0 : type->Id,
                                       .Abbreviation = rec.Abbreviation,
                                       .Time = overall::Now(),
                                       .State = 1,
                                       .KingdeeId = rec.Id,
                                       .IsPower = power.contains(rec.Number) ? 1 : 0};
      if (auto it = earlier.find(rec.Number); it != earlier.end()) {
        fresh.WechatOrganizationId = it->second.WechatOrganizationId;
        fresh.Schoole = it->second.Schoole;
      }
      if (!FitRow(fresh, "add", "行政组织写入失败！", fresh)) continue;
      Status s = models::Insert(fresh);
      overallhandle::WriteLog("add", s.IsOk() ? "行政组织写入成功！" : "行政组织写入失败！",
                              s.Message(), fresh);
      if (s.IsOk()) {
        units.Add(fresh);
        ++counts.inserted;
      }
      continue;
    }
    models::ValueMap values;
    if (row->Name != rec.Name) values.emplace("name", rec.Name);
    if (row->Abbreviation != rec.Abbreviation) values.emplace("abbreviation", rec.Abbreviation);
    if (row->Number != rec.Number) values.emplace("number", rec.Number);
    if (row->State != 1) values.emplace("state", int64_t{1});
    // The type follows only from a type that exists locally to another that Kingdee names.
    if (auto* current = types.ById(row->OrganizationType);
        current != nullptr && current->KingdeeId != rec.GovClass)
      if (auto* named = types.Ref(rec.GovClass)) values.emplace("organization_type", named->Id);
    if (values.empty()) continue;
    values.emplace("time", overall::Now());
    if (!FitChanges<AdministrativeOrganization>(values, "行政组织更新失败！", rec, values))
      continue;
    Status s = UpdateById<AdministrativeOrganization>(row->Id, values);
    overallhandle::WriteLog("edit", s.IsOk() ? "行政组织更新成功！" : "行政组织更新失败！",
                            s.Message(), rec, values);
    if (!s.IsOk()) continue;
    ApplyChanges(*row, values);
    ++counts.updated;
  }

  // Pass 2, superiors: no log entry; a failed update is left for the next run.
  for (const auto& rec : list) {
    if (platform::StopRequested()) break;
    AdministrativeOrganization* row = units.Own(rec.Id);
    AdministrativeOrganization* superior = units.Ref(rec.Superior);
    if (row == nullptr || superior == nullptr || row->Superior == superior->Id) continue;
    if (UpdateById<AdministrativeOrganization>(
            row->Id, {{"superior", superior->Id}, {"time", overall::Now()}})
            .IsOk())
      row->Superior = superior->Id;
  }
  return true;
}

}  // namespace

void OrgAdmin() { Reconcile<orgAdminType, AdministrativeOrganization>(kOrgTexts, WalkUnits); }

}  // namespace synchronisation
