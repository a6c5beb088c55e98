#include "identification/token.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "overall/overall.hpp"
#include "platform/crypto/crypto.hpp"
#include "platform/crypto/keyed_digest.hpp"
#include "platform/http/address.hpp"
#include "platform/metrics/metrics.hpp"
#include "platform/redis/client.hpp"
#include "platform/text.hpp"

namespace identification {

std::string TokenHashName(std::string_view token) {
  return "Authentication:ApiAuthent_" + std::string(token);
}

namespace {

// The account as the client table's comparison sees it: letter case and trailing blanks do
// not tell two accounts apart there, so they must not give a second counter here. Hashed, so
// that a long name makes no long key.
std::string AttemptKey(std::string_view user_key) {
  return platform::crypto::Md5Hex(platform::CollationKey(user_key));
}

int64_t OrDefault(int64_t value, int64_t fallback) { return value > 0 ? value : fallback; }

// Far beyond any sensible window, and short of overflowing it in milliseconds.
constexpr int64_t kLongestWindow = int64_t{1} << 40;

const platform::metrics::Counter& Limited() {
  static const platform::metrics::Counter counter =
      platform::metrics::CounterFamily(
          "hr_token_gain_limited_total",
          "Token requests refused because their caller address was over a limit of failures.")
          .With();
  return counter;
}

// KEYS: the account-and-address counter, the address counter; ARGV: their limits and the
// window in milliseconds. The milliseconds until the caller may try again, 0 when it may now.
// A full counter without expiry (left by an interrupted count) is given the window rather than
// refusing for ever.
constexpr const char* kWaitScript = R"(
local wait = 0
for i = 1, 2 do
  local n = tonumber(redis.call('GET', KEYS[i]) or '0') or 0
  if n >= tonumber(ARGV[i]) then
    local left = redis.call('PTTL', KEYS[i])
    if left < 0 then
      redis.call('PEXPIRE', KEYS[i], ARGV[3])
      left = tonumber(ARGV[3])
    end
    if left > wait then wait = left end
  end
end
return wait
)";

// Counts one failure on both counters; a window opens with a counter's first failure and is
// not moved by later ones. One script, so that a counter never outlives its window.
constexpr const char* kFailScript = R"(
for i = 1, 2 do
  if redis.call('INCR', KEYS[i]) == 1 or redis.call('PTTL', KEYS[i]) < 0 then
    redis.call('PEXPIRE', KEYS[i], ARGV[1])
  end
end
return 0
)";

}  // namespace

GainAttempts::GainAttempts(std::string_view user_key, std::string_view caller) {
  const auto cfg = overall::CONSTANT_CONFIG.Load();
  const auto& app = cfg->Appsetup;
  limit_ = OrDefault(app.GainFailLimit, config::kDefaultGainFailLimit);
  address_limit_ = OrDefault(app.GainFailAddressLimit, config::kDefaultGainFailAddressLimit);
  window_ = std::min(OrDefault(app.GainFailWindow, config::kDefaultGainFailWindow), kLongestWindow);
  Limited();  // the series shows 0 from the first token request on
  // Plain, so that an operator can find and clear the counter of one address.
  const std::string network = platform::http::CallerNetwork(caller);
  const std::string base = app.PreFix + ":Authentication:GainFail_";
  account_key_ = base + "client_" + AttemptKey(user_key) + "_" + network;
  address_key_ = base + "address_" + network;
}

int64_t GainAttempts::WaitSeconds() const {
  auto r = overall::CONSTANT_REDIS3->Command(
      {"EVAL", kWaitScript, "2", account_key_, address_key_, std::to_string(limit_),
       std::to_string(address_limit_), std::to_string(window_ * 1000)});
  if (!r.IsOk() || r->kind != platform::redis::Reply::Kind::Integer || r->integer <= 0) return 0;
  Limited().Increment();
  return (r->integer + 999) / 1000;
}

void GainAttempts::Fail() const {
  // A count lost to Redis errs towards letting the caller try again, as WaitSeconds does.
  (void)overall::CONSTANT_REDIS3->Command(
      {"EVAL", kFailScript, "2", account_key_, address_key_, std::to_string(window_ * 1000)});
}

void GainAttempts::Succeed() const {
  // A count left behind only lapses with its window.
  (void)overall::CONSTANT_REDIS3->Command({"DEL", account_key_});
}

std::string GainAttempts::WaitMessage(int64_t seconds) {
  return "失败次数过多，请等待" + std::to_string(seconds) + "秒后再试";
}

namespace {

// Remembered digests of this thread under one key; emptied when the key changes or when full,
// so that texts sent by anyone cannot grow it without bound.
struct DigestMemory {
  static constexpr size_t kMost = 4096;
  // Looked up by view, so that a remembered text costs no copy.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::string key;
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> digests;
};

}  // namespace

RequestDigest::RequestDigest(Memory memory)
    : key_(overall::CONSTANT_CONFIG.Load()->Appsetup.AppKey), memory_(memory) {}

std::string RequestDigest::operator()(std::string_view text) const {
  const auto fresh = [&] {
    // An empty key setting is read again when the digest is taken.
    return key_.empty() ? overall::AppKeyDigest(text) : platform::crypto::KeyedDigest(text, key_);
  };
  if (memory_ == kFresh) return fresh();
  thread_local DigestMemory memory;
  if (memory.key != key_ || memory.digests.size() >= DigestMemory::kMost) {
    memory.digests.clear();
    memory.key = key_;
  }
  auto it = memory.digests.find(text);
  if (it == memory.digests.end()) it = memory.digests.emplace(std::string(text), fresh()).first;
  return it->second;
}

TokenInputs DigestInputs(const RequestDigest& digest, std::string_view content_type,
                         std::string_view origin, std::string_view user_agent,
                         std::string_view number, std::string_view user_key) {
  return {digest(content_type), digest(origin), digest(user_agent), digest(number),
          digest(user_key)};
}

std::string ComposeToken(const RequestDigest& digest, const TokenInputs& inputs,
                         std::string_view password_digest) {
  std::string joined;
  joined.reserve(6 * 33);
  for (const auto& d : inputs) {
    joined += d;
    joined += '-';
  }
  joined += password_digest;
  return digest(joined);
}

}  // namespace identification
