#include "identification/token.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "overall/overall.hpp"
#include "overall/overallhandle/md5_encryption.hpp"

namespace identification {

std::string TokenHashName(std::string_view token) {
  return "Authentication:ApiAuthent_" + std::string(token);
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
