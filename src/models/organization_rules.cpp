/*
 * Answers questions that depend on where an organization sits in the tree. GetGroupOrDepartPower
 * climbs the superior chain to one deciding organization, while GetGroupFramework collects the
 * chain as ids. For a new organization's code, GetGovFirstWords picks the initials, passing the
 * collected chain to GetCompany when the class level is above 2, and CreateNumber joins initials
 * or the parent's number with a sequence. The database climbs run one query per step, so their
 * cost grows with depth.
 */
#include "models/organization_rules.hpp"

#include <unordered_set>

#include "models/column_terms.hpp"
#include "models/id_text.hpp"
#include "platform/numbers.hpp"
#include "platform/pinyin/pinyin.hpp"
#include "platform/record/forest.hpp"

namespace models {

namespace {
using Org = AdministrativeOrganization;
using OrgClass = AdministrativeOrganizationType;
}  // namespace

std::vector<govThree> GovThreeList(int64_t parent, const std::vector<OutGovCont>& list) {
  return platform::record::BuildForest(
      parent, list, &OutGovCont::Id, &OutGovCont::Superior,
      [](const OutGovCont& org) {
        return govThree{org, {}};
      },
      &govThree::Child);
}

int64_t GetGroupOrDepartPower(int64_t id, bool with_flag, const OrganizationReader& read) {
  std::unordered_set<int64_t> seen;
  int64_t current = id;
  // insert reports false for an id already visited, which ends a looping chain: 7, 8, 7 returns 7
  // without reading it again.
  while (seen.insert(current).second) {
    const AdministrativeOrganization* org = read(current);
    if (org == nullptr) return current;
    // Example without the flag: 12 has type 5 and superior 4, and 4 has type 2, so the walk
    // returns 4. With the flag the type is ignored.
    if (with_flag ? org->IsPower == 1 : org->OrganizationType <= 2) return org->Id;
    current = org->Superior;
  }
  return current;
}

platform::Result<int64_t> GetGroupOrDepartPower(int64_t id, bool with_flag) {
  AdministrativeOrganization org;
  // The walk sees nullptr for a failed read just as for a missing row, so the failure is kept here
  // and checked before the found id is used.
  platform::Status failed;
  const int64_t found = GetGroupOrDepartPower(id, with_flag, [&](int64_t current) {
    // One record is reused for each step, and clearing it keeps the previous organization's values
    // from showing through. The returned pointer is good until the next read, which is as long as
    // the walk needs it.
    org = {};
    platform::Status s =
        org.GetCont(ColumnIs(&Org::Id, current), Col(&Org::Id), Col(&Org::OrganizationType),
                    Col(&Org::Superior), Col(&Org::IsPower));
    if (s.IsError()) failed = s;
    return s.IsOk() ? &org : nullptr;
  });
  if (failed.IsError()) return failed;
  return found;
}

platform::Result<std::string> GetCompany(const std::vector<int64_t>& ids) {
  std::vector<outGovToClass> rows;
  auto status =
      QueryOf<AdministrativeOrganization>()
          .Select(
              "administrative_organization.name,administrative_organization.abbreviation,"
              "aot.level")
          .Joins(kOrgClassJoin)
          .Where("administrative_organization.state IN ? AND administrative_organization.id IN ?",
                 std::vector<int64_t>{1, 2}, ids)
          .Find(rows, outGovToClass::Desc());
  if (!status.IsOk()) return status;
  auto initials = [](const outGovToClass& row) {
    return platform::pinyin::Initials(row.Abbreviation.empty() ? row.Name : row.Abbreviation);
  };
  std::string group;
  // A level 1 row is a fallback until the rows run out, since a later level 2 row still wins:
  // levels 1, 3, 2 give the third row's initials.
  for (const auto& row : rows) {
    if (row.Level == 2) return initials(row);
    if (row.Level == 1) group = initials(row);
  }
  return group;
}

platform::Result<std::vector<int64_t>> GetGroupFramework(std::string_view id_text,
                                                         std::vector<int64_t> gathered) {
  std::unordered_set<int64_t> seen(gathered.begin(), gathered.end());
  int64_t current = ParseDecimalId(id_text);
  while (current != 0 && !seen.contains(current)) {
    OutGovCont org;
    auto status = QueryOf<AdministrativeOrganization>()
                      .Select(
                          "administrative_organization.id,administrative_organization.superior,"
                          "aot.level")
                      .Joins(kOrgClassJoin)
                      .Where("administrative_organization.id = ?", current)
                      .First(org, OutGovCont::Desc());
    // Leaves before the id is added, so a superior that has no row does not appear in the result.
    if (status.IsNotFound()) break;
    if (!status.IsOk()) return status;
    // Added before the level test, so the group or company is part of the result: 9 at level 3
    // under 4 at level 2 gives 9, 4.
    gathered.push_back(current);
    seen.insert(current);
    if (org.Level == 1 || org.Level == 2) break;
    current = org.Superior;
  }
  return gathered;
}

platform::Result<std::string> GetGovFirstWords(std::string_view name, std::string_view abbreviation,
                                               std::string_view class_id_text,
                                               std::string_view parent_id_text) {
  AdministrativeOrganizationType org_class;
  // A class that is not there counts as level 0.
  platform::Status read = org_class.GetCont(ColumnIs(&OrgClass::Id, ParseDecimalId(class_id_text)),
                                            Col(&OrgClass::Level));
  // A missing class is neither IsOk nor IsError, so it passes this check and gets its level on the
  // next line.
  if (read.IsError()) return read;
  const int64_t level = read.IsOk() ? org_class.Level : 0;
  if (level > 2) {
    auto framework = GetGroupFramework(parent_id_text, {});
    if (!framework.IsOk()) return framework.status();
    return GetCompany(*framework);
  }
  return platform::pinyin::Initials(abbreviation.empty() ? name : abbreviation);
}

platform::Result<std::string> CreateNumber(std::string_view initials,
                                           std::string_view parent_id_text) {
  const int64_t parent_id = ParseDecimalId(parent_id_text);
  const auto children = Org{}.CountCont(ColumnIs(&Org::Superior, parent_id));
  if (!children.IsOk()) return children.status();
  // A parent or class that is not there reads as zero values: no number, level 0.
  AdministrativeOrganization parent;
  AdministrativeOrganizationType parent_class;
  platform::Status read =
      parent.GetCont(ColumnIs(&Org::Id, parent_id), Col(&Org::Number), Col(&Org::OrganizationType));
  if (read.IsOk())
    read = parent_class.GetCont(ColumnIs(&OrgClass::Id, parent.OrganizationType),
                                Col(&OrgClass::Level));
  if (read.IsError()) return read;
  // With 3 children, a parent numbered A01 at level 2 starts at 4 and gives A0104, or A0105 if
  // that is held. A parent at level 1 starts at 3, so initials XY give XY03.
  const bool below_group = parent_class.Level > 1;
  const std::string prefix = below_group ? parent.Number : std::string(initials);
  // Each code found taken is another row, so the walk ends.
  for (int64_t sequence = below_group ? *children + 1 : *children;; ++sequence) {
    std::string code = prefix + platform::ZeroFillByStr(std::to_string(sequence), 2, true);
    const auto holders = Org{}.CountCont(ColumnIs(&Org::Number, code));
    if (!holders.IsOk()) return holders.status();
    if (*holders == 0) return code;
  }
}

}  // namespace models
