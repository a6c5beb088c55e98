// Keyed digest of tokens and stored passwords: H(H(H(text) + H(key)) + key) with H the MD5 hex
// digest. A plain value; the configured key is read when the digest is taken.
#pragma once

#include <string>
#include <string_view>

namespace overallhandle {

struct Md5Encryption {
  std::string Code;    // the text to digest
  std::string AppKey;  // the key; empty means the current appkey setting

  // Sets the text and, as key, the current appkey setting.
  void Md5EncryptionInit(std::string_view text);
  // 32 lower-case hexadecimal digits.
  std::string Md5EncryptionAlgorithm() const;
};

// Md5EncryptionInit(text) followed by Md5EncryptionAlgorithm().
std::string KeyedDigest(std::string_view text);

}  // namespace overallhandle
