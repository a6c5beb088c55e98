#include "platform/crypto/keyed_digest.hpp"

#include "platform/crypto/crypto.hpp"

namespace platform::crypto {

namespace {
// H(key) for the key this thread used last: the key changes rarely, and one token check
// digests a dozen texts with it.
const std::string& KeyHash(std::string_view key) {
  thread_local bool ready = false;
  thread_local std::string last_key;
  thread_local std::string last_hash;
  if (!ready || key != last_key) {
    last_hash = Md5Hex(key);
    last_key = std::string(key);
    ready = true;
  }
  return last_hash;
}
}  // namespace

std::string KeyedDigest(std::string_view text, std::string_view key) {
  const std::string inner = Md5Hex(text) + KeyHash(key);
  std::string outer = Md5Hex(inner);
  outer += key;
  return Md5Hex(outer);
}

}  // namespace platform::crypto
