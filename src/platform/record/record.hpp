// Record descriptors: one static table per record type lists its fields (column, JSON key,
// member, column default, nullability). SQL select lists, row decoding, the insert rule,
// JSON output and JSON binding are all driven from it. Descriptors are immutable after
// construction and safe to share between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform::record {

// A scalar as it travels between records, SQL parameters and JSON. monostate is SQL NULL.
using Value = std::variant<std::monostate, int64_t, uint64_t, double, std::string>;

template <class T>
using Member = std::variant<int64_t T::*, uint64_t T::*, int32_t T::*, uint32_t T::*, double T::*,
                            bool T::*, std::string T::*>;

template <class T>
struct Field {
  std::string_view column;  // empty: not a table column (request-only or computed)
  std::string_view json;    // empty: not part of the JSON form
  Member<T> member;
  std::optional<Value> column_default{};  // declared column default, if any
  bool nullable = false;
  bool primary_key = false;
  bool secret = false;  // password or digest: masked in the statement log
};

template <class T>
struct Descriptor {
  std::string_view table;
  std::vector<Field<T>> fields;

  const Field<T>* FindColumn(std::string_view column) const {
    for (const auto& f : fields)
      if (f.column == column) return &f;
    return nullptr;
  }
  std::vector<const Field<T>*> PrimaryKey() const {
    std::vector<const Field<T>*> out;
    for (const auto& f : fields)
      if (f.primary_key) out.push_back(&f);
    return out;
  }

  // A descriptor for a record that derives from T and adds fields (joined columns, children).
  // The base fields keep their order; the extra fields follow.
  template <class Derived>
  Descriptor<Derived> Extend(std::vector<Field<Derived>> extra,
                             std::string_view table_name = {}) const {
    static_assert(std::is_base_of_v<T, Derived>);
    Descriptor<Derived> out{table_name.empty() ? table : table_name, {}};
    out.fields.reserve(fields.size() + extra.size());
    for (const auto& f : fields) {
      Member<Derived> m = std::visit(
          [](auto p) -> Member<Derived> {
            using V = std::remove_reference_t<decltype(std::declval<T&>().*p)>;
            return static_cast<V Derived::*>(p);
          },
          f.member);
      out.fields.push_back(Field<Derived>{f.column, f.json, m, f.column_default, f.nullable,
                                          f.primary_key, f.secret});
    }
    for (auto& f : extra) out.fields.push_back(std::move(f));
    return out;
  }
};

// Reads a field as a Value (bool as 0/1 in int64).
template <class T>
Value Get(const T& rec, const Field<T>& f) {
  return std::visit(
      [&](auto p) -> Value {
        const auto& v = rec.*p;
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>)
          return v;
        else if constexpr (std::is_same_v<V, double>)
          return v;
        else if constexpr (std::is_same_v<V, bool>)
          return int64_t{v ? 1 : 0};
        else if constexpr (std::is_same_v<V, uint64_t> || std::is_same_v<V, uint32_t>)
          return uint64_t{v};
        else
          return int64_t{v};
      },
      f.member);
}

template <class T>
bool IsZero(const T& rec, const Field<T>& f) {
  return std::visit(
      [&](auto p) {
        const auto& v = rec.*p;
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>)
          return v.empty();
        else
          return v == V{};
      },
      f.member);
}

namespace detail {
template <class Dst>
Dst Convert(const Value& v) {
  if constexpr (std::is_same_v<Dst, std::string>) {
    if (auto s = std::get_if<std::string>(&v)) return *s;
    if (auto i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (auto u = std::get_if<uint64_t>(&v)) return std::to_string(*u);
    if (auto d = std::get_if<double>(&v)) return std::to_string(*d);
    return {};
  } else {
    if (auto i = std::get_if<int64_t>(&v)) return static_cast<Dst>(*i);
    if (auto u = std::get_if<uint64_t>(&v)) return static_cast<Dst>(*u);
    if (auto d = std::get_if<double>(&v)) return static_cast<Dst>(*d);
    if (auto s = std::get_if<std::string>(&v)) {
      // Text from the database for a numeric member (DECIMAL and the like).
      try {
        if constexpr (std::is_floating_point_v<Dst>)
          return static_cast<Dst>(std::stod(*s));
        else if constexpr (std::is_unsigned_v<Dst>)
          return static_cast<Dst>(std::stoull(*s));
        else
          return static_cast<Dst>(std::stoll(*s));
      } catch (...) {
        return Dst{};
      }
    }
    return Dst{};  // NULL reads as zero
  }
}
}  // namespace detail

// Writes a Value into a field; NULL writes the zero value.
template <class T>
void Set(T& rec, const Field<T>& f, const Value& v) {
  std::visit(
      [&](auto p) {
        using V = std::decay_t<decltype(rec.*p)>;
        rec.*p = detail::Convert<V>(v);
      },
      f.member);
}

}  // namespace platform::record
