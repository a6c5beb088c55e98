// Decoding of a parsed YAML map into a plain record, driven by a small table per record
// (YAML key -> member). Keys match without regard to case (an exact match wins); values are
// weakly typed: a quoted number fills an integer, "true"/"1" fill a bool, a single value fills
// a list. A missing or null key leaves the member as it is. A value that cannot be converted
// is reported by its key path and the other keys are still decoded. Tables are immutable and
// may be shared between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/yaml/node.hpp"

namespace platform::yaml {

// A key that holds a value (not a section), by its dotted path from the table's top.
struct Leaf {
  std::string path;
  bool list = false;  // the member is a list
};

template <class T>
struct Key {
  std::string_view name;     // YAML key
  std::vector<Leaf> leaves;  // this key's value keys, paths starting with `name`
  // Fills the member from `value`; appends a message naming `path` when it cannot.
  std::function<void(const Node& value, T& rec, const std::string& path,
                     std::vector<std::string>& errors)>
      decode;
};

template <class T>
using Table = std::vector<Key<T>>;

// Scalar conversions; false when the text does not convert.
bool ParseInteger(const Node& value, int64_t& out);
bool ParseUnsigned(const Node& value, uint64_t& out);
bool ParseBool(const Node& value, bool& out);
bool ParseDouble(const Node& value, double& out);
std::string KindName(const Node& value);

namespace detail {

template <class V>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};

template <class V>
bool DecodeScalar(const Node& value, V& out, const std::string& path,
                  std::vector<std::string>& errors) {
  auto fail = [&](std::string_view want) {
    std::string msg = "'" + path + "' expected " + std::string(want) + ", got " + KindName(value);
    if (value.IsScalar()) msg += " \"" + value.scalar + "\"";
    errors.push_back(std::move(msg));
    return false;
  };
  if constexpr (std::is_same_v<V, std::string>) {
    if (!value.IsScalar()) return fail("a text");
    out = value.scalar;
    return true;
  } else if constexpr (std::is_same_v<V, bool>) {
    if (!value.IsScalar() || !ParseBool(value, out)) return fail("a boolean");
    return true;
  } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
    int64_t n = 0;
    if (!value.IsScalar() || !ParseInteger(value, n) || n < std::numeric_limits<V>::min() ||
        n > std::numeric_limits<V>::max())
      return fail("an integer");
    out = static_cast<V>(n);
    return true;
  } else if constexpr (std::is_integral_v<V>) {
    uint64_t n = 0;
    if (!value.IsScalar() || !ParseUnsigned(value, n) || n > std::numeric_limits<V>::max())
      return fail("an unsigned integer");
    out = static_cast<V>(n);
    return true;
  } else if constexpr (std::is_floating_point_v<V>) {
    double d = 0;
    if (!value.IsScalar() || !ParseDouble(value, d)) return fail("a number");
    out = static_cast<V>(d);
    return true;
  } else if constexpr (IsVector<V>::value) {
    using E = typename V::value_type;
    V list;
    bool ok = true;
    if (value.IsSequence()) {
      for (size_t i = 0; i < value.items.size(); ++i) {
        E item{};
        const auto& child = value.items[i];
        if (child.IsNull()) {
          list.push_back(std::move(item));
          continue;
        }
        if (DecodeScalar(child, item, path + "[" + std::to_string(i) + "]", errors))
          list.push_back(std::move(item));
        else
          ok = false;
      }
    } else if (value.IsScalar()) {
      E item{};
      if (!DecodeScalar(value, item, path, errors)) return false;
      list.push_back(std::move(item));
    } else {
      return fail("a list");
    }
    out = std::move(list);
    return ok;
  } else {
    static_assert(sizeof(V) == 0, "no YAML conversion for this member type");
  }
}

}  // namespace detail

// Decodes every key of `table` found in `map` into `rec`. `prefix` is the key path of the
// enclosing section ("" at the top).
template <class T>
void DecodeInto(const Node& map, T& rec, const Table<T>& table, const std::string& prefix,
                std::vector<std::string>& errors) {
  if (map.IsNull()) return;
  if (!map.IsMap()) {
    errors.push_back("'" + (prefix.empty() ? std::string("(top)") : prefix) +
                     "' expected a map of keys, got " + KindName(map));
    return;
  }
  for (const auto& key : table) {
    const Node* value = map.Find(key.name);
    if (value == nullptr || value->IsNull()) continue;
    std::string path =
        prefix.empty() ? std::string(key.name) : prefix + "." + std::string(key.name);
    key.decode(*value, rec, path, errors);
  }
}

// Decodes `map` into `rec`. Returns "" on success, otherwise one text naming every key that
// failed; the keys that did convert are filled either way.
template <class T>
std::string Decode(const Node& map, T& rec, const Table<T>& table) {
  std::vector<std::string> errors;
  DecodeInto(map, rec, table, "", errors);
  if (errors.empty()) return {};
  std::string text = std::to_string(errors.size()) + " error(s) decoding: ";
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i != 0) text += "; ";
    text += errors[i];
  }
  return text;
}

// A scalar or list member: Field("port", &appsetup::Port).
template <class T, class V>
Key<T> Field(std::string_view name, V T::*member) {
  return Key<T>{name,
                {Leaf{std::string(name), detail::IsVector<V>::value}},
                [member](const Node& value, T& rec, const std::string& path,
                         std::vector<std::string>& errors) {
                  V parsed{};
                  if (detail::DecodeScalar(value, parsed, path, errors))
                    rec.*member = std::move(parsed);
                }};
}

// A list whose items are read from text by parse (text -> std::optional<E>): "trustedproxies".
// An item parse refuses is reported as not `want`; the member then keeps its value.
template <class T, class E, class Parse>
Key<T> ListField(std::string_view name, std::vector<E> T::*member, Parse parse,
                 std::string_view want) {
  return Key<T>{name,
                {Leaf{std::string(name), true}},
                [member, parse, want](const Node& value, T& rec, const std::string& path,
                                      std::vector<std::string>& errors) {
                  std::vector<std::string> texts;
                  if (!detail::DecodeScalar(value, texts, path, errors)) return;
                  std::vector<E> parsed;
                  bool ok = true;
                  for (size_t i = 0; i < texts.size(); ++i) {
                    if (auto item = parse(texts[i])) {
                      parsed.push_back(std::move(*item));
                      continue;
                    }
                    ok = false;
                    errors.push_back("'" + path + "[" + std::to_string(i) + "]' expected " +
                                     std::string(want) + ", got \"" + texts[i] + "\"");
                  }
                  if (ok) rec.*member = std::move(parsed);
                }};
}

// A nested record with its own table: Section("appsetup", &Server::Appsetup, AppsetupKeys()).
// The table must outlive the returned key (tables are function-local statics).
template <class T, class S>
Key<T> Section(std::string_view name, S T::*member, const Table<S>& table) {
  const Table<S>* inner = &table;
  std::vector<Leaf> leaves;
  for (const auto& key : table)
    for (const auto& leaf : key.leaves)
      leaves.push_back(Leaf{std::string(name) + "." + leaf.path, leaf.list});
  return Key<T>{name, std::move(leaves),
                [member, inner](const Node& value, T& rec, const std::string& path,
                                std::vector<std::string>& errors) {
                  DecodeInto(value, rec.*member, *inner, path, errors);
                }};
}

// Every value key of a table, in table order.
template <class T>
std::vector<Leaf> LeavesOf(const Table<T>& table) {
  std::vector<Leaf> out;
  for (const auto& key : table) out.insert(out.end(), key.leaves.begin(), key.leaves.end());
  return out;
}

}  // namespace platform::yaml
