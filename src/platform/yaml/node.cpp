/*
 * Reads YAML text and copies it into plain Node values. ParseFile chains ReadFile and ParseText;
 * ParseText has yaml-cpp load the text, then Convert walks the result depth first. Exceptions from
 * yaml-cpp end in ParseText, which turns them into an error text and a false return.
 */
#include "platform/yaml/node.hpp"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/text.hpp"

namespace platform::yaml {
namespace {

// Aliases may point back into their own anchor; a depth bound keeps conversion finite.
constexpr int kMaxDepth = 64;

// Copies an alias in full wherever it is used. On failure out may be half filled, so ParseText
// hands in a local.
bool Convert(const YAML::Node& in, Node& out, int depth, std::string& error) {
  // The top is depth 0, so 64 levels below it are accepted and the 65th is refused.
  if (depth > kMaxDepth) {
    error = "yaml: document nested too deeply";
    return false;
  }
  switch (in.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null:
      out.kind = Node::Kind::Null;
      return true;
    case YAML::NodeType::Scalar:
      out.kind = Node::Kind::Scalar;
      out.scalar = in.Scalar();
      // yaml-cpp tags quoted scalars "!" and plain ones "?".
      out.quoted = in.Tag() == "!";
      return true;
    case YAML::NodeType::Sequence:
      out.kind = Node::Kind::Sequence;
      for (const auto& item : in) {
        Node child;
        if (!Convert(item, child, depth + 1, error)) return false;
        out.items.push_back(std::move(child));
      }
      return true;
    case YAML::NodeType::Map:
      out.kind = Node::Kind::Map;
      for (const auto& kv : in) {
        // Entry holds its key as a string, so a list, a map or a null as key is refused.
        if (!kv.first.IsScalar()) {
          error = "yaml: a map key is not a plain value";
          return false;
        }
        Node child;
        if (!Convert(kv.second, child, depth + 1, error)) return false;
        out.entries.push_back({kv.first.Scalar(), std::move(child)});
      }
      return true;
  }
  return true;
}

}  // namespace

// Goes over the entries twice, so that an exact match further down beats an earlier near one: with
// "Port" before "port", Find("port") returns the second. The pointer leads into entries and holds
// only while they are unchanged.
const Node* Node::Find(std::string_view key) const {
  if (kind != Kind::Map) return nullptr;
  for (const auto& [k, v] : entries)
    if (k == key) return &v;
  for (const auto& [k, v] : entries)
    if (platform::EqualsNoCase(k, key)) return &v;
  return nullptr;
}

bool ParseText(const std::string& text, Node& out, std::string& error) {
  // Cleared first, so after a failed parse out is a Null node and not the caller's old tree.
  out = Node{};
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    error = std::string("yaml: ") + e.what();
    return false;
  }
  Node converted;
  try {
    // Walking the loaded nodes can throw as well as loading them, hence the second try.
    if (!Convert(root, converted, 0, error)) return false;
  } catch (const YAML::Exception& e) {
    error = std::string("yaml: ") + e.what();
    return false;
  }
  // A document that is empty or just null becomes a map without keys, which lets overrides be
  // added to it.
  if (converted.IsNull()) converted.kind = Node::Kind::Map;
  if (!converted.IsMap()) {
    error = "yaml: the top level of the document is not a map of keys";
    return false;
  }
  out = std::move(converted);
  return true;
}

bool ReadFile(const std::string& path, std::string& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  // An empty file sets the fail bit on text, not on in, so it counts as read and gives "".
  text << in.rdbuf();
  if (in.bad()) {
    error = "read " + path + ": " + std::strerror(errno);
    return false;
  }
  out = text.str();
  return true;
}

// When the file cannot be read, ParseText does not run and out keeps its old value.
bool ParseFile(const std::string& path, Node& out, std::string& error) {
  std::string text;
  return ReadFile(path, text, error) && ParseText(text, out, error);
}

}  // namespace platform::yaml
