// Base64 with the standard alphabet and '=' padding. Stateless; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::crypto {

std::string Base64Encode(std::string_view data);

// The bytes text encodes, or nullopt when it is not canonical padded Base64: a character outside
// the alphabet (line breaks and blanks included), a length that is not a multiple of four,
// padding anywhere but the last two places, or nonzero bits under the padding.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace platform::crypto
