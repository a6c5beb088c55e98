/*
 * Parses a body into a JSON object and looks up its keys; bad input is reported through error, not
 * thrown. Bind feeds the parsed object to BindObject, which asks FindKey for each named field.
 */
#include "platform/http/binding.hpp"

#include <strings.h>

namespace platform::http {

std::optional<Json> ParseObject(std::string_view body, std::string& error) {
  if (body.empty()) {
    error = "EOF";
    return std::nullopt;
  }
  Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
  if (parsed.is_discarded()) {
    error = "invalid JSON";
    return std::nullopt;
  }
  if (!parsed.is_object()) {
    error = "json: cannot decode " + std::string(parsed.type_name()) + " into an object";
    return std::nullopt;
  }
  return parsed;
}

const Json* FindKey(const Json& obj, std::string_view key) {
  auto exact = obj.find(std::string(key));
  if (exact != obj.end()) return &*exact;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& k = it.key();
    // Sizes are compared first because key need not end in a null byte.
    if (k.size() == key.size() && strncasecmp(k.data(), key.data(), k.size()) == 0) return &*it;
  }
  return nullptr;
}

std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace platform::http
