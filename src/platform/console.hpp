// The one console writer: every line of standard output goes through here as one write, so
// lines of concurrent threads never interleave. Safe from any thread.
#pragma once

#include <string_view>

#include <fmt/format.h>

namespace platform {

// Writes text as it is (the caller ends its lines) and flushes.
void ConsoleWrite(std::string_view text);

// Writes one formatted line and its line end.
template <class... A>
void ConsoleLine(fmt::format_string<A...> format, A&&... args) {
  fmt::memory_buffer buf;
  fmt::format_to(std::back_inserter(buf), format, std::forward<A>(args)...);
  buf.push_back('\n');
  ConsoleWrite(std::string_view(buf.data(), buf.size()));
}

}  // namespace platform
