// MD5 digests and secure random numbers on OpenSSL libcrypto. Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::crypto {

// MD5 of the bytes of data as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view data);

// Uniform integer in [0, n) from the operating system's secure source. Throws
// std::invalid_argument for n == 0 and std::runtime_error when the source fails.
uint64_t SecureRandomBelow(uint64_t n);
// `bytes` bytes from the secure random source as lower-case hexadecimal digits.
std::string SecureRandomHex(size_t bytes);

// Equality whose running time does not depend on where the texts differ (only on the length).
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace platform::crypto
