// Record descriptors: one static table per record type lists its fields (column, JSON key,
// member, column default, nullability, secrecy) and names the database handle of its table.
// SQL select lists, row decoding, the insert rule, JSON output and JSON binding are all driven
// from it. Descriptors are immutable after construction and safe to share between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/status.hpp"

namespace platform::record {

// JSON with the keys in insertion order: records render their fields in descriptor order.
using Json = nlohmann::ordered_json;

// A scalar as it travels between records, SQL parameters and JSON. monostate is SQL NULL.
using Value = std::variant<std::monostate, int64_t, uint64_t, double, std::string>;

// The database handle a table lives on by default. The handles themselves are opened at
// start-up; a query can always be pointed at another one.
enum class Db { kNone, kMaster, kWechat, kHr, kHrJin };

// A member that is itself a record or a list of records: bound and rendered through the
// nested record's own descriptor. Never a table column.
template <class T>
class NestedOps {
 public:
  virtual ~NestedOps() = default;
  virtual Status Bind(const Json& value, T& rec) const = 0;
  virtual Json Render(const T& rec) const = 0;
  virtual bool IsZero(const T& rec) const = 0;
};
// A plain pointer keeps the member variant trivially copyable; the operations live as long as
// the descriptor that made them, which is the whole process.
template <class T>
struct Nested {
  const NestedOps<T>* ops;
};

// Integer lists distinguish "not sent" (nullopt) from "sent empty" when that matters.
using IntList = std::vector<int64_t>;
using OptionalIntList = std::optional<std::vector<int64_t>>;
using TextList = std::vector<std::string>;

template <class T>
using Member =
    std::variant<int64_t T::*, uint64_t T::*, int32_t T::*, uint32_t T::*, double T::*, bool T::*,
                 std::string T::*, IntList T::*, OptionalIntList T::*, TextList T::*, Nested<T>>;

template <class T>
struct Field {
  std::string_view column;  // empty: not a table column (request-only or computed)
  std::string_view json;    // empty: not part of the JSON form
  Member<T> member;
  std::optional<Value> column_default{};  // declared column default, if any
  bool nullable = false;
  bool primary_key = false;
  bool secret = false;  // password or digest: empty in every answer, masked in every log
};

namespace detail {
// Keeps an object for the rest of the process, reachable from a global (descriptors are static
// and point at their nested operations until exit).
void KeepForever(std::shared_ptr<const void> object);

template <class Ops, class... A>
const Ops* MakeForever(A&&... args) {
  auto object = std::make_shared<const Ops>(std::forward<A>(args)...);
  const Ops* raw = object.get();
  KeepForever(std::move(object));
  return raw;
}

// The nested member of a base record, seen from a record derived from it.
template <class Derived, class T>
class RebasedOps : public NestedOps<Derived> {
 public:
  explicit RebasedOps(const NestedOps<T>* base) : base_(base) {}
  Status Bind(const Json& value, Derived& rec) const override { return base_->Bind(value, rec); }
  Json Render(const Derived& rec) const override { return base_->Render(rec); }
  bool IsZero(const Derived& rec) const override { return base_->IsZero(rec); }

 private:
  const NestedOps<T>* base_;
};

template <class Derived, class T>
Member<Derived> Rebase(const Member<T>& m) {
  return std::visit(
      [](const auto& p) -> Member<Derived> {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Nested<T>>) {
          return Nested<Derived>{MakeForever<RebasedOps<Derived, T>>(p.ops)};
        } else {
          using V = std::remove_reference_t<decltype(std::declval<T&>().*p)>;
          return static_cast<V Derived::*>(p);
        }
      },
      m);
}
}  // namespace detail

template <class T>
struct Descriptor {
  std::string_view table;
  std::vector<Field<T>> fields;
  Db db = Db::kNone;

  // A descriptor for a record that derives from T and adds fields (joined columns, children).
  // The base fields keep their order; the extra fields follow.
  template <class Derived>
  Descriptor<Derived> Extend(std::vector<Field<Derived>> extra,
                             std::string_view table_name = {}) const {
    static_assert(std::is_base_of_v<T, Derived>);
    Descriptor<Derived> out{table_name.empty() ? table : table_name, {}, db};
    out.fields.reserve(fields.size() + extra.size());
    for (const auto& f : fields)
      out.fields.push_back(Field<Derived>{f.column, f.json, detail::Rebase<Derived, T>(f.member),
                                          f.column_default, f.nullable, f.primary_key, f.secret});
    for (auto& f : extra) out.fields.push_back(std::move(f));
    return out;
  }
};

template <class P>
inline constexpr bool kIsScalarMember = false;
template <class T, class V>
inline constexpr bool kIsScalarMember<V T::*> =
    std::is_arithmetic_v<V> || std::is_same_v<V, std::string>;

// Reads a field as a Value (bool as 0/1 in int64); lists and nested records read as NULL.
template <class T>
Value Get(const T& rec, const Field<T>& f) {
  return std::visit(
      [&](const auto& p) -> Value {
        if constexpr (!kIsScalarMember<std::decay_t<decltype(p)>>) {
          return std::monostate{};
        } else {
          const auto& v = rec.*p;
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, double>)
            return v;
          else if constexpr (std::is_same_v<V, bool>)
            return int64_t{v ? 1 : 0};
          else if constexpr (std::is_same_v<V, uint64_t> || std::is_same_v<V, uint32_t>)
            return uint64_t{v};
          else
            return int64_t{v};
        }
      },
      f.member);
}

template <class T>
bool IsZero(const T& rec, const Field<T>& f) {
  return std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Nested<T>>) {
          return p.ops->IsZero(rec);
        } else {
          const auto& v = rec.*p;
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, OptionalIntList>)
            return !v.has_value();
          else if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, IntList> ||
                             std::is_same_v<V, TextList>)
            return v.empty();
          else
            return v == V{};
        }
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

// A Value read as a member of type Dst reads it: NULL reads as zero or empty.
template <class Dst>
Dst ValueAs(const Value& v) {
  return detail::Convert<Dst>(v);
}

// Writes a Value into a scalar field; NULL writes the zero value. Lists and nested records are
// never columns and are left alone.
template <class T>
void Set(T& rec, const Field<T>& f, const Value& v) {
  std::visit(
      [&](const auto& p) {
        if constexpr (kIsScalarMember<std::decay_t<decltype(p)>>) {
          using V = std::decay_t<decltype(rec.*p)>;
          rec.*p = detail::Convert<V>(v);
        }
      },
      f.member);
}

}  // namespace platform::record
