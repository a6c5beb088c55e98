#include "overall/overallhandle/md5_encryption.hpp"

#include "overall/overall.hpp"
#include "platform/crypto/crypto.hpp"

namespace overallhandle {

namespace {
// H(key) for the key this thread used last: the key changes rarely, and one token check
// digests a dozen texts with it.
const std::string& KeyHash(const std::string& key) {
  thread_local bool ready = false;
  thread_local std::string last_key;
  thread_local std::string last_hash;
  if (!ready || key != last_key) {
    last_hash = platform::crypto::Md5Hex(key);
    last_key = key;
    ready = true;
  }
  return last_hash;
}
}  // namespace

void Md5Encryption::Md5EncryptionInit(std::string_view text) {
  Code = std::string(text);
  AppKey = overall::CONSTANT_CONFIG.Load()->Appsetup.AppKey;
}

std::string Md5Encryption::Md5EncryptionAlgorithm() const {
  using platform::crypto::Md5Hex;
  const std::string key =
      AppKey.empty() ? overall::CONSTANT_CONFIG.Load()->Appsetup.AppKey : AppKey;
  const std::string a = Md5Hex(Code) + KeyHash(key);
  const std::string b = Md5Hex(a) + key;
  return Md5Hex(b);
}

std::string KeyedDigest(std::string_view text) {
  Md5Encryption digest;
  digest.Md5EncryptionInit(text);
  return digest.Md5EncryptionAlgorithm();
}

}  // namespace overallhandle
