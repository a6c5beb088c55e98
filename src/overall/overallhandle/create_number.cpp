#include "overall/overallhandle/create_number.hpp"

#include "models/id_text.hpp"
#include "models/organization.hpp"
#include "overall/overallhandle/hierarchy.hpp"
#include "overall/overallhandle/utilities.hpp"

namespace overallhandle {

platform::Result<std::string> CreateNumber(std::string_view initials,
                                           std::string_view parent_id_text) {
  const int64_t parent_id = models::ParseDecimalId(parent_id_text);
  const auto children = models::AdministrativeOrganization{}.CountCont({{"superior", parent_id}});
  if (!children.IsOk()) return children.status();
  // A parent or class that is not there reads as zero values: no number, level 0.
  models::AdministrativeOrganization parent;
  models::AdministrativeOrganizationType parent_class;
  platform::Status read = parent.GetCont({{"id", parent_id}}, "number", "organization_type");
  if (read.IsOk()) read = parent_class.GetCont({{"id", parent.OrganizationType}}, "level");
  if (read.IsError()) return read;
  const bool below_group = parent_class.Level > 1;
  const std::string prefix = below_group ? parent.Number : std::string(initials);
  // Each code found taken is another row, so the walk ends.
  for (int64_t sequence = below_group ? *children + 1 : *children;; ++sequence) {
    std::string code = prefix + ZeroFillByStr(std::to_string(sequence), 2, true);
    const auto holders = models::AdministrativeOrganization{}.CountCont({{"number", code}});
    if (!holders.IsOk()) return holders.status();
    if (*holders == 0) return code;
  }
}

}  // namespace overallhandle
