// Organizations read together with their class (the organization list, the organization tree
// and the company lookup), and a position read with its duty and duty class. Plain records; their
// reads are stateless and safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "models/organization.hpp"
#include "platform/mysql/query.hpp"
#include "platform/record/forest.hpp"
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
  platform::record::TreeList<govThree> Child{};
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

// The nodes as JSON text: an array, null when there are none; each node the fields of
// OutGovCont in order, then "child": its child nodes the same way. Any depth.
void AppendGovThreeJson(std::string& out, const std::vector<govThree>& nodes);

// A position with its duty and the duty's class; a missing duty or class leaves 0 and "".
struct jobAttber {
  int64_t Id = 0;
  std::string Number{};
  std::string Name{};
  int64_t PersonInCharge = 0;
  int64_t DutId = 0;
  std::string DutName{};
  std::string DutNumber{};
  int64_t JobId = 0;
  std::string JobName{};

  static const platform::record::Descriptor<jobAttber>& Desc();
};

// Positions joined with their duty (d) and duty class (j), selecting the columns of jobAttber;
// callers add conditions naming position columns with their table ("`position`.`id`").
platform::mysql::Query JobInfoQuery();

// The position with that id; "record not found" when there is none.
platform::mysql::Status GetJobInfo(int64_t position_id, jobAttber& out);

}  // namespace models
