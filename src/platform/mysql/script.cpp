#include "platform/mysql/script.hpp"

namespace platform::mysql {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void Flush(std::string& current, std::vector<std::string>& out) {
  size_t b = 0, e = current.size();
  while (b < e && Blank(current[b])) ++b;
  while (e > b && Blank(current[e - 1])) --e;
  if (e > b) out.push_back(current.substr(b, e - b));
  current.clear();
}

}  // namespace

std::vector<std::string> SplitScript(std::string_view script) {
  std::vector<std::string> out;
  std::string current;
  const size_t n = script.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = script[i];
    if (c == '\'' || c == '"' || c == '`') {
      // Copy the quoted text whole; a backslash escapes the next character except in `...`.
      current += c;
      for (++i; i < n; ++i) {
        current += script[i];
        if (script[i] == '\\' && c != '`' && i + 1 < n) {
          current += script[++i];
        } else if (script[i] == c) {
          if (i + 1 < n && script[i + 1] == c) {  // doubled quote
            current += script[++i];
            continue;
          }
          break;
        }
      }
    } else if (c == '#' || (c == '-' && i + 1 < n && script[i + 1] == '-' &&
                            (i + 2 >= n || Blank(script[i + 2])))) {
      while (i < n && script[i] != '\n') ++i;
      current += '\n';
    } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
      const size_t end = script.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 1;
      current += ' ';
    } else if (c == ';') {
      Flush(current, out);
    } else {
      current += c;
    }
  }
  Flush(current, out);
  return out;
}

}  // namespace platform::mysql
