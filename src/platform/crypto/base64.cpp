/*
 * Converts between bytes and Base64 text by packing each group into a 24-bit integer, three bytes
 * on one side and four 6-bit digits on the other. Encoding and decoding share one alphabet, from
 * which the reverse table is built at compile time. Decoding gives up at the first bad group and
 * returns no partial output.
 */
#include "platform/crypto/base64.hpp"

#include <array>
#include <cstdint>

namespace platform::crypto {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kInvalid = -1;

// Covers all 256 byte values, so any input character can index it. '=' stays invalid, which is how
// misplaced padding is refused.
constexpr std::array<int8_t, 256> MakeValues() {
  std::array<int8_t, 256> values{};
  values.fill(kInvalid);
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
  return values;
}

constexpr std::array<int8_t, 256> kValues = MakeValues();

}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // Going through uint8_t stops a negative char from spreading sign bits over its neighbours.
    const uint32_t v = uint32_t(uint8_t(data[i])) << 16 | uint32_t(uint8_t(data[i + 1])) << 8 |
                       uint8_t(data[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 0x3F];
    out += kAlphabet[(v >> 6) & 0x3F];
    out += kAlphabet[v & 0x3F];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t(uint8_t(data[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(data[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 0x3F];
    out += rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  // The length is a nonzero multiple of four here, so the second-last character exists.
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t digits = last ? 4 - pad : 4;
    uint32_t v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      int8_t d = 0;
      if (j < digits) {
        d = kValues[static_cast<unsigned char>(text[i + j])];
        if (d == kInvalid) return std::nullopt;
      }
      // Padding places shift in zeros. "QQ==" gives 16, 16, 0, 0, so v is 0x410000 and yields byte
      // 0x41; "QR==" gives 0x411000 and is refused.
      v = v << 6 | uint32_t(d);
    }
    // Bits under the padding must be zero, or two texts would decode to the same bytes.
    if ((pad == 1 && last && (v & 0xFF) != 0) || (pad == 2 && last && (v & 0xFFFF) != 0))
      return std::nullopt;
    out += char(v >> 16);
    if (digits > 2) out += char((v >> 8) & 0xFF);
    if (digits > 3) out += char(v & 0xFF);
  }
  return out;
}

}  // namespace platform::crypto
