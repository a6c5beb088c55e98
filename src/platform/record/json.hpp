// JSON in and out for descriptor records. Binding: the body must be one JSON object; keys match
// the record's JSON keys without regard to case (an exact match wins); unknown keys are ignored;
// null leaves the zero value (a list stays "not sent"); a value of the wrong JSON type fails the
// binding while the other fields are still decoded. Output: record fields in descriptor order,
// secret fields as the empty text. Stateless; safe from any thread.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/record/record.hpp"
#include "platform/status.hpp"

namespace platform::record {

// Parses a request body that must be one JSON object.
// Any JSON value; bodies nested deeper than a request could ever need are refused.
Result<Json> ParseDocument(std::string_view body);

Result<Json> ParseObject(std::string_view body);

// The member of obj named key: exact match first, else the first match without regard to case.
const Json* FindKey(const Json& obj, std::string_view key);

// Serialises; text that is not valid UTF-8 is written with replacement characters.
std::string Dump(const Json& value);

namespace detail {

// Assigns a JSON scalar to a member of type V; false on a type or range mismatch.
template <class V>
bool Assign(const Json& j, V& out) {
  if constexpr (std::is_same_v<V, std::string>) {
    if (!j.is_string()) return false;
    out = j.get_ref<const std::string&>();
    return true;
  } else if constexpr (std::is_same_v<V, bool>) {
    if (!j.is_boolean()) return false;
    out = j.get<bool>();
    return true;
  } else if constexpr (std::is_floating_point_v<V>) {
    if (!j.is_number()) return false;
    out = j.get<V>();
    return true;
  } else if constexpr (std::is_integral_v<V>) {
    if (j.is_number_unsigned()) {
      auto u = j.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<V>::max())) return false;
      out = static_cast<V>(u);
      return true;
    }
    if (j.is_number_integer()) {
      auto i = j.get<int64_t>();
      if constexpr (std::is_unsigned_v<V>) {
        if (i < 0 || static_cast<uint64_t>(i) > std::numeric_limits<V>::max()) return false;
      } else {
        if (i < std::numeric_limits<V>::min() || i > std::numeric_limits<V>::max()) return false;
      }
      out = static_cast<V>(i);
      return true;
    }
    return false;
  } else if constexpr (std::is_same_v<V, OptionalIntList>) {
    IntList list;
    if (!Assign(j, list)) return false;
    out = std::move(list);
    return true;
  } else {
    // IntList or TextList: every element must decode; a bad element fails the whole list.
    if (!j.is_array()) return false;
    V list;
    list.reserve(j.size());
    for (const auto& e : j)
      if (!Assign(e, list.emplace_back())) return false;
    out = std::move(list);
    return true;
  }
}

template <class V>
Json Render(const V& v, bool secret) {
  if constexpr (std::is_same_v<V, OptionalIntList>) {
    if (!v) return nullptr;
    return Json(*v);
  } else if constexpr (std::is_same_v<V, std::string>) {
    return secret ? Json(std::string()) : Json(v);
  } else {
    return Json(v);
  }
}

inline Status BindFailure(const Json& value, std::string_view key) {
  return Status::Error("json: cannot decode " + std::string(value.type_name()) + " into field " +
                       std::string(key));
}

}  // namespace detail

// Reads a JSON value into a member type (scalars, lists of them) by the binding's rules; false
// on a type or range mismatch.
template <class V>
bool FromJson(const Json& j, V& out) {
  return detail::Assign(j, out);
}

// Decodes obj into rec; the first failure is returned, the other fields are still decoded.
template <class T>
Status BindObject(const Json& obj, T& rec, const Descriptor<T>& desc = T::Desc()) {
  Status status;
  for (const auto& f : desc.fields) {
    if (f.json.empty()) continue;
    const Json* v = FindKey(obj, f.json);
    if (v == nullptr || v->is_null()) continue;
    Status one = std::visit(
        [&](const auto& p) -> Status {
          if constexpr (std::is_same_v<std::decay_t<decltype(p)>, Nested<T>>)
            return p.ops->Bind(*v, rec);
          else
            return detail::Assign(*v, rec.*p) ? Status() : detail::BindFailure(*v, f.json);
        },
        f.member);
    if (!one.IsOk() && status.IsOk()) status = std::move(one);
  }
  return status;
}

template <class T>
Status Bind(std::string_view body, T& rec, const Descriptor<T>& desc = T::Desc()) {
  auto obj = ParseObject(body);
  if (!obj.IsOk()) return obj.status();
  return BindObject(*obj, rec, desc);
}

// Appends the record's fields to an object. Keys of one descriptor are distinct, so they are
// appended without the per-key search that operator[] makes.
template <class T>
void AppendFields(Json& out, const T& rec, const Descriptor<T>& desc = T::Desc()) {
  if (!out.is_object()) out = Json::object();
  auto& obj = out.get_ref<Json::object_t&>();
  obj.reserve(obj.size() + desc.fields.size());
  for (const auto& f : desc.fields) {
    if (f.json.empty()) continue;
    std::visit(
        [&](const auto& p) {
          if constexpr (std::is_same_v<std::decay_t<decltype(p)>, Nested<T>>)
            obj.emplace_back(std::string(f.json), p.ops->Render(rec));
          else
            obj.emplace_back(std::string(f.json), detail::Render(rec.*p, f.secret));
        },
        f.member);
  }
}

template <class T>
Json ToJson(const T& rec, const Descriptor<T>& desc = T::Desc()) {
  Json out = Json::object();
  AppendFields(out, rec, desc);
  return out;
}

// An array of records.
template <class T>
Json ToJsonList(const std::vector<T>& recs, const Descriptor<T>& desc = T::Desc()) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(recs.size());
  for (const auto& r : recs) out.push_back(ToJson(r, desc));
  return out;
}

// JSON text written straight from records, byte for byte what Dump(ToJson(...)) gives, without
// the intermediate tree: list answers render many rows, and the tree cost an allocation per
// field.
void AppendJsonString(std::string& out, std::string_view text);

namespace detail {
template <class V>
void AppendJsonValue(std::string& out, const V& v, bool secret) {
  if constexpr (std::is_same_v<V, std::string>) {
    AppendJsonString(out, secret ? std::string_view() : std::string_view(v));
  } else if constexpr (std::is_same_v<V, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_integral_v<V>) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
  } else if constexpr (std::is_floating_point_v<V>) {
    out += Dump(Json(v));
  } else if constexpr (std::is_same_v<V, OptionalIntList>) {
    if (!v)
      out += "null";
    else
      AppendJsonValue(out, *v, false);
  } else {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      AppendJsonValue(out, v[i], false);
    }
    out += ']';
  }
}
}  // namespace detail

template <class T>
void AppendJsonText(std::string& out, const T& rec, const Descriptor<T>& desc = T::Desc()) {
  out += '{';
  bool first = true;
  for (const auto& f : desc.fields) {
    if (f.json.empty()) continue;
    if (!first) out += ',';
    first = false;
    AppendJsonString(out, f.json);
    out += ':';
    std::visit(
        [&](const auto& p) {
          if constexpr (std::is_same_v<std::decay_t<decltype(p)>, Nested<T>>)
            out += Dump(p.ops->Render(rec));
          else
            detail::AppendJsonValue(out, rec.*p, f.secret);
        },
        f.member);
  }
  out += '}';
}

template <class T>
void AppendJsonList(std::string& out, const std::vector<T>& recs,
                    const Descriptor<T>& desc = T::Desc()) {
  out += '[';
  for (size_t i = 0; i < recs.size(); ++i) {
    if (i) out += ',';
    AppendJsonText(out, recs[i], desc);
  }
  out += ']';
}

namespace detail {
template <class M>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {};
}  // namespace detail

namespace detail {
// A nested record (with its own Desc()) or a list of such records, as member m of R.
template <class R, class M>
class NestedMember : public NestedOps<R> {
 public:
  NestedMember(M R::*m, std::string_view key) : m_(m), key_(key) {}

  Status Bind(const Json& j, R& rec) const override {
    if constexpr (IsVector<M>::value) {
      if (!j.is_array()) return BindFailure(j, key_);
      M list;
      list.reserve(j.size());
      Status status;
      for (const auto& e : j) {
        Status one = e.is_object() ? BindObject(e, list.emplace_back(), M::value_type::Desc())
                                   : BindFailure(e, key_);
        if (!one.IsOk() && status.IsOk()) status = std::move(one);
      }
      rec.*m_ = std::move(list);
      return status;
    } else {
      if (!j.is_object()) return BindFailure(j, key_);
      return BindObject(j, rec.*m_, M::Desc());
    }
  }
  Json Render(const R& rec) const override {
    if constexpr (IsVector<M>::value)
      return ToJsonList(rec.*m_, M::value_type::Desc());
    else
      return ToJson(rec.*m_, M::Desc());
  }
  bool IsZero(const R& rec) const override {
    if constexpr (IsVector<M>::value)
      return (rec.*m_).empty();
    else
      return false;
  }

 private:
  M R::*m_;
  std::string_view key_;
};
}  // namespace detail

// A field holding a nested record (with its own Desc()) or a list of such records. A list that
// is not sent stays empty; one that is sent must be an array of objects.
template <class R, class B, class M>
Field<R> Nest(std::string_view json, M B::*member) {
  static_assert(std::is_base_of_v<B, R> || std::is_same_v<B, R>);
  return Field<R>{.column = {},
                  .json = json,
                  .member = Nested<R>{detail::MakeForever<detail::NestedMember<R, M>>(
                      static_cast<M R::*>(member), json)}};
}

}  // namespace platform::record
