// JSON in and out for descriptor records. Binding: the body must be one JSON object; keys match
// the record's JSON keys without regard to case (an exact match wins); unknown keys are ignored;
// null leaves the zero value; a value of the wrong JSON type fails the binding while the other
// fields are still decoded. Output: record fields in descriptor order.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "platform/record/record.hpp"

namespace platform::http {

using Json = nlohmann::ordered_json;

// Parses a request body that must be one JSON object; nullopt (with the reason) otherwise.
std::optional<Json> ParseObject(std::string_view body, std::string& error);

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
  } else {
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
  }
}
}  // namespace detail

// Decodes obj into rec; returns an empty text on success, else the first failure's reason.
template <class T>
std::string BindObject(const Json& obj, T& rec, const record::Descriptor<T>& desc) {
  std::string error;
  for (const auto& f : desc.fields) {
    if (f.json.empty()) continue;
    const Json* v = FindKey(obj, f.json);
    if (v == nullptr || v->is_null()) continue;
    bool ok = std::visit([&](auto p) { return detail::Assign(*v, rec.*p); }, f.member);
    if (!ok && error.empty())
      error = "json: cannot decode " + std::string(v->type_name()) + " into field " +
              std::string(f.json);
  }
  return error;
}

template <class T>
std::string Bind(std::string_view body, T& rec, const record::Descriptor<T>& desc) {
  std::string error;
  auto obj = ParseObject(body, error);
  if (!obj) return error;
  return BindObject(*obj, rec, desc);
}

// Appends the record's fields to an object. Keys of one descriptor are distinct, so they are
// appended without the per-key search that operator[] makes.
template <class T>
void AppendFields(Json& out, const T& rec, const record::Descriptor<T>& desc) {
  if (!out.is_object()) out = Json::object();
  auto& obj = out.get_ref<Json::object_t&>();
  obj.reserve(obj.size() + desc.fields.size());
  for (const auto& f : desc.fields) {
    if (f.json.empty()) continue;
    std::visit([&](auto p) { obj.emplace_back(std::string(f.json), Json(rec.*p)); }, f.member);
  }
}

template <class T>
Json ToJson(const T& rec, const record::Descriptor<T>& desc) {
  Json out = Json::object();
  AppendFields(out, rec, desc);
  return out;
}

}  // namespace platform::http
