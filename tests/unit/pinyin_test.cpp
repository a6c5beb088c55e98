#include "platform/pinyin/pinyin.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PinyinInitial, FirstReadingWithToneMarksDropped) {
  struct Case {
    char32_t cp;
    char want;
  };
  const Case cases[] = {
      {U'中', 'Z'},  {U'国', 'G'},   {U'行', 'X'},  // xíng before háng
      {U'长', 'Z'},  {U'爱', 'A'},   {U'鹅', 'E'},   {U'欧', 'O'},  {U'安', 'A'},
      {U'嗯', 'N'},  {0x3576, 'N'},  {0x20BBE, 'N'}, {U'呣', 'M'},  {0x3400, 'Q'},
      {0xFA18, 'L'}, {0x20000, 'H'},  // outside the dense block
      {U'a', 0},     {U'Z', 0},      {U'1', 0},      {0x3000, 0},   {0x33FF, 0},
      {0xA000, 0},   {0x20002, 0},   {0x10FFFF, 0},  {0x110000, 0}, {0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::pinyin::Initial(c.cp), c.want) << std::hex << static_cast<uint32_t>(c.cp);
}

// Moved from the overall/ wrapper that forwarded to Initials.
TEST(PinyinInitials, InitialsOfChineseCharactersOnly) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"中国实业", "ZGSY"},
      {"ABC张三123", "ZS"},
      {"中国-A实业 (2)", "ZGSY"},
      {"", ""},
      {"hello, world 123", ""},
      {"\xF0\xA0\x80\x80\xE4\xB8\x80", "HY"},  // U+20000 then 一: four-byte form decoded
      {"中\xFF国", "ZG"},                      // a stray byte is skipped
      {"中\xE5\x9B", "Z"},                     // cut short at the end
      {"\xE5\x9B中", "Z"},                     // cut short before a character
      {"\xC0\xAF\xE0\x80\xAF中", "Z"},         // overlong forms
      {"\xED\xA0\x80中", "Z"},                 // encoded surrogate
      {"\xF4\x90\x80\x80中", "Z"},             // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(platform::pinyin::Initials(c.text), c.want) << c.text;
}

}  // namespace
