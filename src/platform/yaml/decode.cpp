/*
 * Converts the text of one scalar node to an integer, bool or double for the templates in
 * decode.hpp. The public parsers look only at the text and the quoted flag, so the caller checks
 * first that the node is a scalar, and it also checks the range of narrower types. Empty text
 * converts to zero or false. Other text must convert as a whole, and some looser spellings count
 * only when unquoted.
 */
#include "platform/yaml/decode.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace platform::yaml {
namespace {

// Takes the sign off first and reads the rest as unsigned, so "-0x10" gives -16 and a second sign,
// as in "+-5", is refused. Without 0x the base is 10: "010" is ten.
bool FullInteger(std::string_view s, int64_t& out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  constexpr uint64_t kMaxNegative = uint64_t{1} << 63;
  if (negative) {
    if (magnitude > kMaxNegative) return false;
    // The smallest int64_t has no positive counterpart, so 2^63 cannot be made by negating and
    // gets its own case.
    out = magnitude == kMaxNegative ? std::numeric_limits<int64_t>::min()
                                    : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(magnitude);
  }
  return true;
}

bool FullDouble(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  // Refuses trailing text as in "1.5x", and also "inf", "nan" and overflow such as "1e999", which
  // strtod accepts.
  if (end != s.c_str() + s.size() || !std::isfinite(d)) return false;
  out = d;
  return true;
}

bool WordBool(const std::string& s, bool& out) {
  static const char* const kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (const char* w : kTrue)
    if (s == w) return out = true, true;
  for (const char* w : kFalse)
    if (s == w) return out = false, true;
  return false;
}

}  // namespace

// Quoted scalars get a word of their own, so that a message like: expected a boolean, got text
// "yes", shows that the quotes matter.
std::string KindName(const Node& value) {
  switch (value.kind) {
    case Node::Kind::Null:
      return "nothing";
    case Node::Kind::Scalar:
      return value.quoted ? "text" : "value";
    case Node::Kind::Sequence:
      return "a list";
    case Node::Kind::Map:
      return "a map";
  }
  return "value";
}

bool ParseInteger(const Node& value, int64_t& out) {
  const std::string& s = value.scalar;
  if (s.empty()) return out = 0, true;
  if (FullInteger(s, out)) return true;
  bool b = false;
  if (s == "true" || s == "false") {
    WordBool(s, b);
    out = b ? 1 : 0;
    return true;
  }
  // An unquoted fraction is cut to its integer part; a quoted one is a typing mistake.
  double d = 0;
  // The bounds lie just inside the int64_t range, which keeps the cast defined. 3.9 gives 3, -3.9
  // gives -3 and 1e3 gives 1000.
  if (!value.quoted && FullDouble(s, d) && d >= -9.2e18 && d <= 9.2e18) {
    out = static_cast<int64_t>(d);
    return true;
  }
  return false;
}

// Takes no minus sign, fraction or boolean word. On "12x" it returns false with 12 already in out,
// so callers must drop out on failure.
bool ParseUnsigned(const Node& value, uint64_t& out) {
  const std::string& s = value.scalar;
  if (s.empty()) return out = 0, true;
  std::string_view v = s;
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  int base = 10;
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  if (v.empty()) return false;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out, base);
  return ec == std::errc() && end == v.data() + v.size();
}

bool ParseBool(const Node& value, bool& out) {
  const std::string& s = value.scalar;
  if (s.empty()) return out = false, true;
  if (WordBool(s, out)) return true;
  if (!value.quoted) {
    if (s == "yes" || s == "Yes" || s == "YES" || s == "on" || s == "On" || s == "ON")
      return out = true, true;
    if (s == "no" || s == "No" || s == "NO" || s == "off" || s == "Off" || s == "OFF")
      return out = false, true;
    // Any other unquoted integer counts as true unless it is zero: 2 is true, 0x0 is false.
    int64_t n = 0;
    if (FullInteger(s, n)) return out = n != 0, true;
  }
  return false;
}

bool ParseDouble(const Node& value, double& out) {
  if (value.scalar.empty()) return out = 0, true;
  return FullDouble(value.scalar, out);
}

}  // namespace platform::yaml
