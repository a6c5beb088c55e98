// The rules of the organization tree: the tree builder for the organization tree answer, the
// upward walk to the company or the department with real authority, and the code of a new
// organization (its initials and its sequence under the superior). Stateless; safe from any
// thread. The walks read administrative_organization and administrative_organization_type on
// the HR database and end even when the superior chain has a cycle.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "models/organization.hpp"
#include "models/organization_out.hpp"
#include "platform/status.hpp"

namespace models {

// The subtrees under parent: the items whose superior is parent, in list order, each with its
// own subtree built the same way. Items not reachable from parent are left out. Linear in the
// list size. Each item appears at most once: a node's children are placed together, then
// expanded, and an item already placed is not placed again, so a superior chain that loops back
// ends where it would first repeat.
std::vector<govThree> GovThreeList(int64_t parent, const std::vector<OutGovCont>& list);

// Walks up from id. Without the flag: the first organization whose class id
// (organization_type) is 2 or less. With the flag: the first whose ispower is 1. An id that
// that is not there (missing, 0 above the top) is returned as it is, so a walk past the top
// returns 0; a read that fails is an error. On a cycle the walk stops at the first id it would
// read a second time and returns that id.
[[nodiscard]] platform::Result<int64_t> GetGroupOrDepartPower(int64_t id, bool with_flag = false);

// The same walk over rows the caller already holds: read gives the organization with an id
// (id, organization_type, superior and ispower are used), or nullptr when there is none.
using OrganizationReader = std::function<const AdministrativeOrganization*(int64_t id)>;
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

// Code of a new child of parent_id_text (decimal text). Under a parent whose class level is
// above 1: the parent's number followed by (children + 1), zero-padded to 2 digits. Otherwise
// (group level, or a missing parent or class): initials followed by the number of children,
// zero-padded to 2 digits. Children of every state count. When that code is already held by
// an organization (a child was removed, or a code was given by hand), the sequence moves on to
// the first free code. An error when a read fails. Callers hold the parent's turn over the
// numbering and the write, or two children may still be given one code.
[[nodiscard]] platform::Result<std::string> CreateNumber(std::string_view initials,
                                                         std::string_view parent_id_text);

}  // namespace models
