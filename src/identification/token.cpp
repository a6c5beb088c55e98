#include "identification/token.hpp"

#include "overall/overall.hpp"
#include "overall/overallhandle/md5_encryption.hpp"

namespace identification {

std::string TokenHashName(std::string_view token) {
  return "Authentication:ApiAuthent_" + std::string(token);
}

RequestDigest::RequestDigest() : key_(overall::CONSTANT_CONFIG.Load()->Appsetup.AppKey) {}

std::string RequestDigest::operator()(std::string_view text) const {
  overallhandle::Md5Encryption digest{.Code = std::string(text), .AppKey = key_};
  return digest.Md5EncryptionAlgorithm();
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
