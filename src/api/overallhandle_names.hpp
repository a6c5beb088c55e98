// The overallhandle names of the helpers in platform/, overall/ and models/ for the Kingdee
// synchronisation and the handlers that still call them so. A file that calls them by their own
// names no longer includes this.
#pragma once

#include "models/organization_rules.hpp"
#include "overall/overallhandle/helper_names.hpp"

namespace overallhandle {

using models::GetGroupOrDepartPower;

}  // namespace overallhandle
