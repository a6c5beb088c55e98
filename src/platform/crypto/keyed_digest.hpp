// Keyed digest of tokens and stored passwords: H(H(H(text) + H(key)) + key) with H the MD5 hex
// digest. Stateless for its callers; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::crypto {

// 32 lower-case hexadecimal digits.
std::string KeyedDigest(std::string_view text, std::string_view key);

}  // namespace platform::crypto
