// The one console writer: every line of standard output goes through here as one write, so
// lines of concurrent threads never interleave. Safe from any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace platform {

// Most bytes of one value from outside (a path, a header, a bound value, an error text) that
// a console or log line carries: a 50 MB filter must not become a 50 MB line.
inline constexpr std::size_t kLogValueLimit = 4096;

// How much of value a line shows: all of it when it fits limit, else the longest head within
// limit that does not end inside a UTF-8 sequence.
std::size_t LogHeadSize(std::string_view value, std::size_t limit = kLogValueLimit);

// Appends "…(<n> bytes)", the mark of a value cut after its head.
void AppendCutMark(std::string& out, std::size_t full_size);

// Appends value whole when it fits limit, else its head and the cut mark.
void AppendLogValue(std::string& out, std::string_view value, std::size_t limit = kLogValueLimit);

// A value for a formatted line, written as AppendLogValue writes it:
// ConsoleLine("failed: {}", LogValue{e.what()}).
struct LogValue {
  std::string_view text;
};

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

template <>
struct fmt::formatter<platform::LogValue> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <class Context>
  auto format(const platform::LogValue& v, Context& ctx) const {
    const std::size_t head = platform::LogHeadSize(v.text);
    auto out = std::copy_n(v.text.data(), head, ctx.out());
    if (head == v.text.size()) return out;
    return fmt::format_to(out, "…({} bytes)", v.text.size());
  }
};
