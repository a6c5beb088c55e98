#include "platform/console.hpp"

#include <algorithm>
#include <cstdio>

namespace platform {

std::size_t LogHeadSize(std::string_view value, std::size_t limit) {
  if (value.size() <= limit) return value.size();
  std::size_t head = limit;
  // Back off continuation bytes (10xxxxxx), at most a sequence's length, so that the head
  // never ends in half a character; bytes that are not UTF-8 are cut where they fall.
  for (int i = 0; i < 3 && head > 0 && (static_cast<unsigned char>(value[head]) & 0xC0) == 0x80;
       ++i)
    --head;
  if ((static_cast<unsigned char>(value[head]) & 0xC0) == 0x80) head = limit;
  return head;
}

void AppendCutMark(std::string& out, std::size_t full_size) {
  fmt::format_to(std::back_inserter(out), "…({} bytes)", full_size);
}

void AppendLogValue(std::string& out, std::string_view value, std::size_t limit) {
  const std::size_t head = LogHeadSize(value, limit);
  out.append(value.data(), head);
  if (head != value.size()) AppendCutMark(out, value.size());
}

void ConsoleWrite(std::string_view text) {
  // stdio locks the stream for each call, so one fwrite is one uninterrupted piece.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace platform
