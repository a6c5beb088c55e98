// Codes of new administrative organizations, formed from the parent's code or from initials
// and the count of the parent's children. Stateless; safe from any thread. Reads
// administrative_organization and administrative_organization_type on CONSTANT_DB_HR.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.hpp"

namespace overallhandle {

// Code of a new child of parent_id_text (decimal text). Under a parent whose class level is
// above 1: the parent's number followed by (children + 1), zero-padded to 2 digits. Otherwise
// (group level, or a missing parent or class): initials followed by the number of children,
// zero-padded to 2 digits. Children of every state count. When that code is already held by
// an organization (a child was removed, or a code was given by hand), the sequence moves on to
// the first free code. An error when a read fails. Callers hold the parent's turn over the
// numbering and the write, or two children may still be given one code.
[[nodiscard]] platform::Result<std::string> CreateNumber(std::string_view initials,
                                                         std::string_view parent_id_text);

}  // namespace overallhandle
