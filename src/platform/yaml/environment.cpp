/*
 * Lays environment values over a parsed tree. For each leaf, ApplyEnvironment builds the
 * variable's name, looks it up directly or through its _FILE form, and assigns a new node at the
 * place that Place finds or makes. The tree must be a map at the top, since Place adds entries to
 * it without checking its kind.
 */
#include "platform/yaml/environment.hpp"

#include <cstdlib>

#include "platform/text.hpp"

namespace platform::yaml {
namespace {

Node Scalar(std::string text) {
  Node n;
  n.kind = Node::Kind::Scalar;
  n.scalar = std::move(text);
  n.quoted = false;  // read as a plain value in the file: "1" and "yes" fill a switch
  return n;
}

// Matches in the same order as Node::Find, exact before case-blind, so an override lands on the
// very entry that decoding will read.
Node* FindMutable(Node& map, std::string_view key) {
  for (auto& entry : map.entries)
    if (entry.key == key) return &entry.value;
  for (auto& entry : map.entries)
    if (platform::EqualsNoCase(entry.key, key)) return &entry.value;
  return nullptr;
}

// The node at `path`, made (as an empty map for sections) where missing or not a map.
Node& Place(Node& tree, std::string_view path) {
  Node* at = &tree;
  for (;;) {
    const size_t dot = path.find('.');
    const std::string_view key = path.substr(0, dot);
    Node* next = FindMutable(*at, key);
    if (next == nullptr) {
      // The pointer is taken after the push, which may move the entries. The new node is Null
      // until it becomes a section below or the caller assigns it.
      at->entries.push_back({std::string(key), Node{}});
      next = &at->entries.back().value;
    }
    if (dot == std::string_view::npos) return *next;
    // A section that was just added, or that holds a scalar or a list, becomes an empty map here;
    // its former value is dropped.
    if (!next->IsMap()) {
      *next = Node{};
      next->kind = Node::Kind::Map;
    }
    at = next;
    path.remove_prefix(dot + 1);
  }
}

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

Node ValueNode(const std::string& value, bool list) {
  if (!list) return Scalar(value);
  Node seq;
  seq.kind = Node::Kind::Sequence;
  // Without this case an empty value would become a list of one empty item.
  if (Trim(value).empty()) return seq;
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    // Empty items are kept: "a, b," gives "a", "b" and "". The substr count is npos for the last
    // item, which takes the rest.
    seq.items.push_back(Scalar(Trim(std::string_view(value).substr(
        start, comma == std::string::npos ? comma : comma - start))));
    if (comma == std::string::npos) return seq;
    start = comma + 1;
  }
}

bool ReadValueFile(const std::string& path, std::string& out, std::string& error) {
  if (!ReadFile(path, out, error)) return false;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return true;
}

}  // namespace

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// Only a to z change case, whatever the locale. The paths "a.b" and "a_b" give the same name, so
// one variable would set both keys.
std::string EnvName(std::string_view prefix, std::string_view path) {
  std::string name(prefix);
  for (char c : path) {
    if (c == '.') c = '_';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    name += c;
  }
  return name;
}

bool ApplyEnvironment(Node& tree, const std::vector<Leaf>& leaves, std::string_view prefix,
                      std::vector<std::string>& applied, std::string& error,
                      const EnvLookup& lookup) {
  for (const auto& leaf : leaves) {
    std::string name = EnvName(prefix, leaf.path);
    std::optional<std::string> value = lookup(name);
    // A variable set to empty text still counts as set: it overrides the key, and the _FILE form
    // is not looked up.
    if (!value) {
      // From here name is the variable really read, for both the error text and the applied list.
      name += "_FILE";
      const std::optional<std::string> file = lookup(name);
      if (!file) continue;
      std::string text;
      if (!ReadValueFile(*file, text, error)) {
        error = name + ": " + error;
        return false;
      }
      value = std::move(text);
    }
    Place(tree, leaf.path) = ValueNode(*value, leaf.list);
    applied.push_back(std::move(name));
  }
  return true;
}

}  // namespace platform::yaml
