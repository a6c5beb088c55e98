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

// State of an empoweruser row that may gain and use tokens; any other is refused with 2000.
inline constexpr int64_t kClientEnabled = 1;
inline constexpr const char* kClientDisabledMessage = "该客户端已停用";

// Failed token requests, counted across instances in Redis over a window: per account and
// caller address, and per caller address over all accounts (an IPv6 caller by its /64). A
// caller over either limit is refused at that address only, so that nobody can keep a client
// out by guessing at its account from elsewhere. A Redis that does not answer counts nothing
// and refuses nobody: tokens could not be stored either.
class GainAttempts {
 public:
  GainAttempts(std::string_view user_key, std::string_view caller);
  // 0 when the caller may try now; otherwise the whole seconds left until it may.
  int64_t WaitSeconds() const;
  void Fail() const;
  // A token was issued: the account starts afresh at that address. The address's own count
  // stays, so that one known password cannot clear the guesses at others.
  void Succeed() const;
  // The refusal's extra message.
  static std::string WaitMessage(int64_t seconds);

 private:
  std::string account_key_;
  std::string address_key_;
  int64_t limit_;
  int64_t address_limit_;
  int64_t window_;
};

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
