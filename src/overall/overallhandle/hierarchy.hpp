// Walks over the organization tree: the tree builder for the organization tree answer, the
// upward walk to the company or the department with real authority, and the initials that
// begin a new organization's code. Stateless; safe from any thread. The walks read
// administrative_organization on CONSTANT_DB_HR and end even when the superior chain has a cycle.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "models/organization_out.hpp"
#include "platform/status.hpp"

namespace overallhandle {

// The subtrees under parent: the items whose superior is parent, in list order, each with its
// own subtree built the same way. Items not reachable from parent are left out. Linear in the
// list size. Each item appears at most once: a node's children are placed together, then
// expanded, and an item already placed is not placed again, so a superior chain that loops back
// ends where it would first repeat.
std::vector<models::govThree> GovThreeList(int64_t parent,
                                           const std::vector<models::OutGovCont>& list);

// Walks up from id. Without the flag: the first organization whose class id
// (organization_type) is 2 or less. With the flag: the first whose ispower is 1. An id that
// that is not there (missing, 0 above the top) is returned as it is, so a walk past the top
// returns 0; a read that fails is an error. On a cycle the walk stops at the first id it would
// read a second time and returns that id.
[[nodiscard]] platform::Result<int64_t> GetGroupOrDepartPower(int64_t id, bool with_flag = false);

// The same walk over rows the caller already holds: read gives the organization with an id
// (id, organization_type, superior and ispower are used), or nullptr when there is none.
using OrganizationReader = std::function<const models::AdministrativeOrganization*(int64_t id)>;
int64_t GetGroupOrDepartPower(int64_t id, bool with_flag, const OrganizationReader& read);

// Upper-case initials of the company among ids (states 1 and 2 only): the first row of class
// level 2, else the last of level 1; the abbreviation's initials, or the name's when there is
// no abbreviation. Empty when nothing matches; an error when the query fails.
[[nodiscard]] platform::Result<std::string> GetCompany(const std::vector<int64_t>& ids);

// gathered followed by id_text's organization and its superiors upwards, ending with the first
// of class level 1 or 2 (included), at the top, at a missing row, or before an id already in
// the list (a cycle). An error when a read fails.
[[nodiscard]] platform::Result<std::vector<int64_t>> GetGroupFramework(
    std::string_view id_text, std::vector<int64_t> gathered);

// Initials for the code of an organization of class class_id_text under parent_id_text: below
// company level (class level above 2) the initials of the company or group above the parent;
// otherwise those of the abbreviation, or of the name when the abbreviation is empty. An error
// when a read fails.
[[nodiscard]] platform::Result<std::string> GetGovFirstWords(std::string_view name,
                                                             std::string_view abbreviation,
                                                             std::string_view class_id_text,
                                                             std::string_view parent_id_text);

}  // namespace overallhandle
