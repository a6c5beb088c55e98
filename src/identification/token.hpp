// Pieces shared by token issue and token check: the keyed digests of one request, the token
// formula, and where a token's hash lives in Redis. Stateless; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace identification {

// Lifetime of a token hash; a successful check does not extend it.
inline constexpr int64_t kTokenLifetimeSeconds = 10800;

// Hash name of a token under the store's key prefix.
std::string TokenHashName(std::string_view token);

// Keyed digests under one reading of the appkey setting, so that a reload in the middle of a
// request cannot mix two keys in one token.
class RequestDigest {
 public:
  // kRemembered: digests are kept per thread and taken again from there. For the token check,
  // whose texts (headers, token, number, account, stored password digest) repeat on every
  // request of a client and cost more to digest than the rest of the check; never for plain
  // passwords.
  enum Memory { kFresh, kRemembered };
  explicit RequestDigest(Memory memory = kFresh);
  std::string operator()(std::string_view text) const;

 private:
  std::string key_;
  Memory memory_;
};

// D1..D5: digests of Content-Type, Origin, User-Agent, the number and the account.
using TokenInputs = std::array<std::string, 5>;
inline constexpr size_t kNumberDigest = 3;  // D4, the number's digest

TokenInputs DigestInputs(const RequestDigest& digest, std::string_view content_type,
                         std::string_view origin, std::string_view user_agent,
                         std::string_view number, std::string_view user_key);

// The token: digest of D1..D5 and the password digest, joined with "-".
std::string ComposeToken(const RequestDigest& digest, const TokenInputs& inputs,
                         std::string_view password_digest);

}  // namespace identification
