#include "overall/overallhandle/create_number.hpp"

#include "models/organization.hpp"
#include "overall/overallhandle/hierarchy.hpp"
#include "overall/overallhandle/utilities.hpp"

namespace overallhandle {

std::string CreateNumber(std::string_view initials, std::string_view parent_id_text) {
  int64_t parent_id = ParseDecimalId(parent_id_text);
  int64_t children = models::AdministrativeOrganization{}.CountCont({{"superior", parent_id}});
  // Rows that cannot be read keep their zero values: no number, level 0.
  models::AdministrativeOrganization parent;
  models::AdministrativeOrganizationType parent_class;
  if (parent.GetCont({{"id", parent_id}}, "number", "organization_type").IsOk())
    (void)parent_class.GetCont({{"id", parent.OrganizationType}}, "level");  // unread: level 0
  if (parent_class.Level > 1)
    return parent.Number + ZeroFillByStr(std::to_string(children + 1), 2, true);
  return std::string(initials) + ZeroFillByStr(std::to_string(children), 2, true);
}

}  // namespace overallhandle
