// Organizations read together with their class (the organization list, the organization tree
// and the company lookup). Plain records; their reads are stateless and safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "models/organization.hpp"
#include "platform/mysql/query.hpp"
#include "platform/record/json.hpp"

namespace models {

// The join that brings an organization's class into its row, under the alias aot.
inline constexpr const char* kOrgClassJoin =
    "left join administrative_organization_type as aot on aot.id = "
    "administrative_organization.organization_type";

// An organization with the name and level of its class. The inherited table operations act on
// the organization part only.
struct OutGovCont : AdministrativeOrganization {
  std::string ClassName{};
  int64_t Level = 0;

  static const platform::record::Descriptor<OutGovCont>& Desc();
};

// The flat input of the tree builder.
using MenuList = std::vector<OutGovCont>;

// One node of the organization tree; Child is written as null when empty.
struct govThree : OutGovCont {
  std::vector<govThree> Child{};
};

// A row of the company lookup: the organization's names and its class level.
struct outGovToClass {
  std::string Name{};
  std::string Abbreviation{};
  int64_t Level = 0;

  static const platform::record::Descriptor<outGovToClass>& Desc();
};

// A query on administrative_organization joined with its class, selecting every organization
// column plus classname and level; callers add conditions, order and paging, and read with
// OutGovCont::Desc(). Conditions must name organization columns with their table
// ("administrative_organization.state"), since the class table has columns of the same names.
platform::mysql::Query OutGovQuery();

// The fields of OutGovCont in order, then "child": the child nodes, or null when there are none.
platform::record::Json GovThreeJson(const govThree& node);
// The nodes as an array; null when there are none.
platform::record::Json GovThreeJson(const std::vector<govThree>& nodes);

}  // namespace models
