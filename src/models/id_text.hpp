// How ids travel in texts: the one reader of decimal ids (request texts, Kingdee flags) and the
// codec of the id lists stored in one column (a person's departments and roles). Stateless.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace models {

// What a decimal number beyond the 64-bit range reads as.
enum class OutOfRange { kNotANumber, kNearestLimit };

// The reader of decimal integers: an optional sign ('+' or '-') and base-10 digits, nothing else;
// none when the text is not such a number, or is beyond the 64-bit range and out_of_range says
// kNotANumber.
inline std::optional<int64_t> ParseDecimal(std::string_view text,
                                           OutOfRange out_of_range = OutOfRange::kNotANumber) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (out_of_range == OutOfRange::kNotANumber) return std::nullopt;
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An identifier sent as text: not a number reads as 0, beyond the range as the nearest limit.
inline int64_t ParseDecimalId(std::string_view text) {
  return ParseDecimal(text, OutOfRange::kNearestLimit).value_or(0);
}

// Lists of ids stored in one column (a person's departments, roles): the items joined by ",".
// Empty text is the empty list; items are kept as they are, empty ones included.
inline std::vector<std::string_view> SplitCommaList(std::string_view text) {
  std::vector<std::string_view> items;
  if (text.empty()) return items;
  while (true) {
    const auto comma = text.find(',');
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

// The items of a comma list that are decimal integers, in list order.
inline std::vector<int64_t> CommaListIds(std::string_view text) {
  std::vector<int64_t> ids;
  for (auto item : SplitCommaList(text))
    if (auto id = ParseDecimal(item)) ids.push_back(*id);
  return ids;
}

// Texts or integers joined into a comma list.
template <class Item>
std::string JoinCommaList(const std::vector<Item>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ',';
    if constexpr (std::is_arithmetic_v<Item>)
      out += std::to_string(item);
    else
      out += item;
  }
  return out;
}

}  // namespace models
