#include "platform/record/json.hpp"

#include "platform/text.hpp"

namespace platform::record {

Result<Json> ParseObject(std::string_view body) {
  if (body.empty()) return Status::Error("EOF");
  Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
  if (parsed.is_discarded()) return Status::Error("invalid JSON");
  if (!parsed.is_object())
    return Status::Error("json: cannot decode " + std::string(parsed.type_name()) +
                         " into an object");
  return parsed;
}

const Json* FindKey(const Json& obj, std::string_view key) {
  const auto& members = obj.get_ref<const Json::object_t&>();
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  for (const auto& [k, v] : members)
    if (EqualsNoCase(k, key)) return &v;
  return nullptr;
}

std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace platform::record
