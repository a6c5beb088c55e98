// SQL script text (as the command-line client reads it) cut into single statements.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::mysql {

// The statements of `script`, split at ";" outside quotes, backquotes and comments; comments
// ("-- ", "#", "/* */") are left out and surrounding blanks trimmed; empty statements dropped.
// A line "DELIMITER $$" at the start of a statement makes "$$" the end of the statements that
// follow, so that trigger and routine bodies keep their own ";".
std::vector<std::string> SplitScript(std::string_view script);

}  // namespace platform::mysql
