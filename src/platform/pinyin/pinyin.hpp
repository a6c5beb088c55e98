// Hanyu Pinyin initials of Chinese characters, from a table generated at build time out of the
// Unihan kMandarin readings (first, most common reading). Immutable; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::pinyin {

// Upper-case initial letter of the first reading of cp; 0 when cp is not a Chinese character
// with a reading.
char Initial(char32_t cp);

// Initials of the Chinese characters of a UTF-8 text, in order; every other character is
// dropped, and so are bytes that are not well-formed UTF-8.
std::string Initials(std::string_view utf8);

}  // namespace platform::pinyin
