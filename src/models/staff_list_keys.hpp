// The staff list's page from its side tables (kept by triggers on `personnel`): the ids of one
// page in the list's order and the total, read from indexes that hold that order, so that a page
// costs the same at 10 000 people as at 300 000. The caller then reads those rows only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.hpp"

namespace models {

// The list's filters; 0 or the empty text: no filter.
struct StaffFilter {
  std::string Number{};
  std::string Name{};
  int64_t HireClass = 0;
  int64_t Company = 0;
  std::string Deparment{};
  int64_t AdminOrg = 0;
  int64_t Position = 0;
  int64_t EmpType = 0;  // 0: every relation in service
  std::string Role{};
};

struct StaffPageKeys {
  // False when the side tables cannot answer exactly (not built yet, a department list longer
  // than its key, a filter they cannot serve) or need not (every row at once). The caller then
  // reads `personnel` as it always did.
  bool served = false;
  int64_t total = 0;
  std::vector<int64_t> ids;  // in the list's order
};

// One page as LimitPage counts it. A failed read of the total or of
// the page is an error; the side tables missing is not.
platform::Status ReadStaffPageKeys(const StaffFilter& filter, int64_t page, int64_t page_size,
                                   StaffPageKeys& out);

}  // namespace models
