#include "platform/console.hpp"

#include <cstdio>

namespace platform {

void ConsoleWrite(std::string_view text) {
  // stdio locks the stream for each call, so one fwrite is one uninterrupted piece.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace platform
