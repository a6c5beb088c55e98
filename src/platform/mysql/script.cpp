/*
 * Cuts a script into statements in one forward pass. Text gathers in a buffer that is trimmed and
 * emitted at each delimiter and once more at the end. Quoted text is copied whole and comments
 * shrink to a blank, so delimiters inside either do not split.
 */
#include "platform/mysql/script.hpp"

namespace platform::mysql {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool OnlyBlanks(const std::string& text) {
  for (char c : text)
    if (!Blank(c)) return false;
  return true;
}

// "DELIMITER x" at the start of a statement: the length of the line and the new delimiter.
bool DelimiterLine(std::string_view rest, size_t& length, std::string& delimiter) {
  constexpr std::string_view kWord = "delimiter";
  if (rest.size() <= kWord.size() || (rest[kWord.size()] != ' ' && rest[kWord.size()] != '\t'))
    return false;
  // OR with 0x20 lowers ASCII letters, so "DELIMITER" and "Delimiter" match too.
  for (size_t k = 0; k < kWord.size(); ++k)
    if ((rest[k] | 0x20) != kWord[k]) return false;
  // The length excludes the newline; the delimiter is trimmed, so a "\r" before it is not kept.
  length = rest.find('\n');
  if (length == std::string_view::npos) length = rest.size();
  size_t b = kWord.size(), e = length;
  while (b < e && Blank(rest[b])) ++b;
  while (e > b && Blank(rest[e - 1])) --e;
  if (b == e) return false;
  delimiter = std::string(rest.substr(b, e - b));
  return true;
}

// Blank text adds nothing, but the buffer is emptied either way for the next statement.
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
  std::string delimiter = ";";
  const size_t n = script.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = script[i];
    size_t line = 0;
    // Tested before quotes and comments, and only while no statement text is pending, so the word
    // inside a statement stays ordinary text.
    if (OnlyBlanks(current) && DelimiterLine(script.substr(i), line, delimiter)) {
      i += line;
      current.clear();
    } else if (c == '\'' || c == '"' || c == '`') {
      // Copy the quoted text whole; a backslash escapes the next character except in `...`.
      current += c;
      for (++i; i < n; ++i) {
        current += script[i];
        if (script[i] == '\\' && c != '`' && i + 1 < n) {
          current += script[++i];
        } else if (script[i] == c) {
          // In 'it''s' the pair is copied and the quote stays open.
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
    } else if (script.compare(i, delimiter.size(), delimiter) == 0) {
      // Stops on the delimiter's last character, since the loop adds one more.
      i += delimiter.size() - 1;
      Flush(current, out);
    } else {
      current += c;
    }
  }
  // The last statement may lack a delimiter.
  Flush(current, out);
  return out;
}

}  // namespace platform::mysql
