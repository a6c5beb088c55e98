#include "identification/token.hpp"

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "overall/overall.hpp"
#include "overall/overallhandle/md5_encryption.hpp"
#include "platform/crypto/crypto.hpp"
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

}  // namespace

GainAttempts::GainAttempts(std::string_view user_key) {
  const auto cfg = overall::CONSTANT_CONFIG.Load();
  const auto& app = cfg->Appsetup;
  limit_ = app.GainFailLimit > 0 ? app.GainFailLimit : config::kDefaultGainFailLimit;
  window_ = app.GainFailWindow > 0 ? app.GainFailWindow : config::kDefaultGainFailWindow;
  key_ = app.PreFix + ":Authentication:GainFail_" + AttemptKey(user_key);
}

bool GainAttempts::Gate() const {
  auto r = overall::CONSTANT_REDIS3->Command({"GET", key_});
  if (!r.IsOk() || r->kind != platform::redis::Reply::Kind::String) return true;
  return std::atoll(r->str.c_str()) < limit_;
}

void GainAttempts::Fail() const {
  // The window opens with the first failure and is not moved by later ones.
  if (overall::CONSTANT_REDIS3->Command({"SET", key_, "0", "EX", std::to_string(window_), "NX"})
          .IsOk())
    // A count lost to Redis errs towards letting the client try again, as Gate does.
    (void)overall::CONSTANT_REDIS3->Command({"INCR", key_});
}

void GainAttempts::Succeed() const {
  // A count left behind only lapses with its window.
  (void)overall::CONSTANT_REDIS3->Command({"DEL", key_});
}

std::string GainAttempts::WaitMessage(int64_t window_seconds) {
  return "失败次数过多，请等待" + std::to_string(window_seconds) + "秒后再试";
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
    overallhandle::Md5Encryption digest{.Code = std::string(text), .AppKey = key_};
    return digest.Md5EncryptionAlgorithm();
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
