// Small text helpers shared by every layer. Stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace platform {

// ASCII letters compared without regard to case; every other byte exactly.
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A text as the database's default collation tells texts apart (ASCII case and trailing spaces
// do not count): the key of what stands for one stored name, such as a staff number's lock or
// an account's failed-attempt counter.
inline std::string CollationKey(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The candidates that do not occur in reference, in the candidates' order, repeats kept.
inline std::vector<std::string> DifferenceSet(const std::vector<std::string>& reference,
                                              const std::vector<std::string>& candidates) {
  std::vector<std::string> out;
  if (candidates.empty()) return out;
  const std::unordered_set<std::string_view> known(reference.begin(), reference.end());
  for (const auto& c : candidates)
    if (!known.contains(c)) out.push_back(c);
  return out;
}

}  // namespace platform
