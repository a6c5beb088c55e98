// The move of the legacy staff of group 3 (worker_man with worker_man_data, main schema) into
// personnel and personnel_content (HR schema). Pages of 100 rows are read, with what they map to,
// by a few fibers beside the caller's; once every page has been read, everyone is stored in one
// transaction, or no one when a read or a write fails. A person whose staff number is already in
// personnel is left alone, so a run can be repeated. Call it on a fiber; the caller keeps two
// runs from overlapping.
#pragma once

#include <vector>

#include "models/personnel.hpp"
#include "platform/mysql/status.hpp"

namespace models {

struct MigratedStaff {
  Status read;    // a count or page that could not be read: nothing was written
  Status stored;  // the write of everyone that failed
  std::vector<Personnel> people;
  std::vector<PersonnelContent> details;
};

MigratedStaff MigrateLegacyStaff();

}  // namespace models
