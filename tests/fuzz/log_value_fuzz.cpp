// Cuts arbitrary bytes as a logged value under a limit taken from the first byte: the head is a
// prefix within the limit, never ends inside a well-formed UTF-8 sequence, and the cut mark
// gives the whole length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console.hpp"

namespace {

bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether value[0, at) ends on a boundary of a well-formed sequence, or the sequence around
// at is not well-formed UTF-8 (where the cut may fall anywhere).
bool BoundaryOrMalformed(std::string_view value, size_t at) {
  if (at >= value.size() || !Continuation(value[at])) return true;
  size_t lead = at;
  while (lead > 0 && Continuation(value[lead]) && at - lead < 4) --lead;
  if (Continuation(value[lead])) return true;  // no lead byte: not a character
  const unsigned char c = static_cast<unsigned char>(value[lead]);
  const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  size_t end = lead + 1;
  while (end < value.size() && Continuation(value[end])) ++end;
  return end - lead != length;  // a lone or over-long run: not one character
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t limit = data[0];
  const std::string_view value(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t head = platform::LogHeadSize(value, limit);
  if (value.size() <= limit ? head != value.size() : head > limit || head + 3 < limit) std::abort();
  if (head < value.size() && !BoundaryOrMalformed(value, head)) std::abort();

  std::string out;
  platform::AppendLogValue(out, value, limit);
  std::string want(value.substr(0, head));
  if (head != value.size()) want += "…(" + std::to_string(value.size()) + " bytes)";
  if (out != want) std::abort();
  return 0;
}
