/*
 * Wraps libcrypto for digests, random values and comparison, turning library failures into
 * exceptions so that no caller receives a partial digest or unfilled random bytes. Digest calls on
 * one thread reuse one context; the random functions keep no state here.
 */
#include "platform/crypto/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace platform::crypto {

namespace {

// The algorithm is fetched once: EVP_md5() looks it up again, under a global lock, on every
// digest. Each thread keeps its own context.
const EVP_MD* Md5() {
  // Initialized once even when threads race. A failed fetch is kept as null, so each later digest
  // throws.
  static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return md;
}

struct ContextDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::string Md5Hex(std::string_view data) {
  // Reused by later calls on this thread; EVP_DigestInit_ex starts a new digest each time.
  thread_local std::unique_ptr<EVP_MD_CTX, ContextDeleter> ctx(EVP_MD_CTX_new());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (Md5() == nullptr || !ctx || EVP_DigestInit_ex(ctx.get(), Md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), md, &len) != 1)
    throw std::runtime_error("MD5 digest failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * len, '0');
  for (unsigned int i = 0; i < len; ++i) {
    out[2 * i] = kHex[md[i] >> 4];
    out[2 * i + 1] = kHex[md[i] & 0x0F];
  }
  return out;
}

uint64_t SecureRandomBelow(uint64_t n) {
  if (n == 0) throw std::invalid_argument("SecureRandomBelow: empty range");
  // Draws below 2^64 mod n would make the low residues more likely; reject them.
  const uint64_t reject_below = (0 - n) % n;
  for (;;) {
    uint64_t x = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&x), sizeof x) != 1)
      throw std::runtime_error("secure random source failed");
    // For n = 10, 2^64 mod 10 is 6, so draws 0 to 5 are repeated. The values left number a
    // multiple of 10, giving each remainder the same share.
    if (x >= reject_below) return x % n;
  }
}

std::string SecureRandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (bytes > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
    throw std::runtime_error("secure random source failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * bytes, '0');
  for (size_t i = 0; i < bytes; ++i) {
    const auto b = static_cast<unsigned char>(raw[i]);
    out[2 * i] = kHex[b >> 4];
    out[2 * i + 1] = kHex[b & 0x0F];
  }
  return out;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // An empty view may hold a null pointer, so it is settled before CRYPTO_memcmp.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace platform::crypto
