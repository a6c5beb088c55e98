#include "platform/pinyin/pinyin.hpp"

#include <algorithm>
#include <iterator>

namespace {
#include "pinyin_table.inc"

static_assert(std::size(pinyin_table::kSparse) + 1 == std::size(pinyin_table::kSparseLetters));
static_assert(sizeof(pinyin_table::kDense) ==
              pinyin_table::kDenseLast - pinyin_table::kDenseFirst + 2);

// Decodes one UTF-8 character at text[pos]; advances pos past it. Returns 0 and advances by one
// byte on malformed input (bad lead, short or bad continuation, overlong form, surrogate, out of
// range), so that decoding resumes at the next byte.
char32_t Next(std::string_view text, size_t& pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  size_t extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF)
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4)
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  else {
    ++pos;
    return 0;
  }
  if (pos + extra >= text.size()) {
    ++pos;
    return 0;
  }
  for (size_t i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0;
  }
  pos += extra + 1;
  return cp;
}

}  // namespace

namespace platform::pinyin {

char Initial(char32_t cp) {
  using namespace pinyin_table;
  if (cp >= kDenseFirst && cp <= kDenseLast) {
    const char letter = kDense[cp - kDenseFirst];
    return letter == ' ' ? 0 : letter;
  }
  const auto* end = std::end(kSparse);
  const auto* it = std::lower_bound(std::begin(kSparse), end, cp);
  if (it == end || *it != cp) return 0;
  return kSparseLetters[it - std::begin(kSparse)];
}

std::string Initials(std::string_view utf8) {
  std::string out;
  size_t pos = 0;
  while (pos < utf8.size()) {
    const char letter = Initial(Next(utf8, pos));
    if (letter != 0) out += letter;
  }
  return out;
}

}  // namespace platform::pinyin
