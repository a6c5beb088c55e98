// How deeply arrays and objects nest in a JSON text, read without recursion, so that a text
// too deep for a recursive parser or validator can be turned away before one walks it.
#pragma once

#include <string_view>

namespace platform::record {

// The deepest nesting of arrays and objects in text (strings skipped), counted only up to
// limit + 1: anything deeper than limit answers limit + 1.
int NestingDepth(std::string_view text, int limit);

}  // namespace platform::record
