// Overrides of configuration keys from the environment, applied to a parsed file before it is
// decoded, so that the first read and every reload see them alike.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/yaml/decode.hpp"
#include "platform/yaml/node.hpp"

namespace platform::yaml {

// Reads one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> ProcessEnv(const std::string& name);

// The variable of a key: prefix, then the key path upper-cased with "." as "_"
// ("HR_", "appsetup.appkey" -> "HR_APPSETUP_APPKEY").
std::string EnvName(std::string_view prefix, std::string_view path);

// For every leaf whose variable is set, NAME wins over NAME_FILE, which names a file whose text
// (trailing line ends removed) is the value. A list takes a comma-separated value (items
// trimmed; an empty value is an empty list). The value replaces the key in `tree` (matched
// without regard to case), creating missing sections. `applied` gets the names of the variables
// used, never their values. False with `error` set when a NAME_FILE cannot be read; `tree` may
// then be partly changed.
bool ApplyEnvironment(Node& tree, const std::vector<Leaf>& leaves, std::string_view prefix,
                      std::vector<std::string>& applied, std::string& error,
                      const EnvLookup& lookup = ProcessEnv);

}  // namespace platform::yaml
