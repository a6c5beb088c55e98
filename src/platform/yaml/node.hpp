// A parsed YAML document as plain values, so that no yaml-cpp type leaves this folder.
// Immutable once built; safe to share between threads.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::yaml {

struct Node {
  enum class Kind { Null, Scalar, Sequence, Map };
  struct Entry;  // a key and its value; complete below, as Node must be first

  Kind kind = Kind::Null;
  std::string scalar;          // text as written (quotes removed) when kind is Scalar
  bool quoted = false;         // the scalar was written in quotes
  std::vector<Node> items;     // kind Sequence
  std::vector<Entry> entries;  // kind Map, in file order

  bool IsNull() const { return kind == Kind::Null; }
  bool IsScalar() const { return kind == Kind::Scalar; }
  bool IsSequence() const { return kind == Kind::Sequence; }
  bool IsMap() const { return kind == Kind::Map; }

  // The value under `key`: an exact match wins, otherwise the first key equal to it without
  // regard to ASCII case. Null when absent or when this is not a map.
  const Node* Find(std::string_view key) const;
};

struct Node::Entry {
  std::string key;
  Node value;
};

// Parses YAML text. An empty document is an empty map. Returns false with the reader's
// error text when the text is not valid YAML or its top level is not a map.
bool ParseText(const std::string& text, Node& out, std::string& error);

// The whole content of a file; false with the reason when it cannot be opened or read.
bool ReadFile(const std::string& path, std::string& out, std::string& error);

// Reads and parses a file, as ParseText; a missing or unreadable file is an error too.
bool ParseFile(const std::string& path, Node& out, std::string& error);

}  // namespace platform::yaml
