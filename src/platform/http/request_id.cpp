/*
 * Makes ids, checks the form of ids sent in, and picks between the two: RequestId keeps a sent id
 * only if form and peer both pass, and otherwise draws a new one.
 */
#include "platform/http/request_id.hpp"

#include <cstdint>
#include <random>

namespace platform::http {

std::string NewRequestId() {
  // Not a secret, only unique: a generator per thread, seeded once from the system's entropy.
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id(32, '0');
  for (int half = 0; half < 2; ++half) {
    uint64_t bits = generator();
    // Each draw gives 16 digits, lowest four bits first: bits ending in 0x2f start their half with
    // "f2".
    for (int i = 0; i < 16; ++i, bits >>= 4) id[half * 16 + i] = kHex[bits & 0xf];
  }
  return id;
}

bool ValidRequestId(std::string_view text) {
  if (text.empty() || text.size() > 100) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string RequestId(std::string_view peer, std::string_view sent,
                      const std::vector<AddressRange>* trusted) {
  // The form is tested before the peer, so an absent id ends here without a look at the ranges.
  if (trusted != nullptr && ValidRequestId(sent) && TrustedPeer(peer, *trusted))
    return std::string(sent);
  return NewRequestId();
}

}  // namespace platform::http
