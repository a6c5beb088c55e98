// YAML key tables of the three configuration records. KeysOf<T>() is what the configuration
// loader decodes T with; the tables are built once and are read-only afterwards.
#pragma once

#include <string_view>

#include "config/config_app.hpp"
#include "config/config_database.hpp"
#include "config/config_nosql.hpp"
#include "platform/yaml/decode.hpp"

namespace config {

template <class T>
const platform::yaml::Table<T>& KeysOf();

template <>
const platform::yaml::Table<Server>& KeysOf<Server>();
template <>
const platform::yaml::Table<MysqlSetUp>& KeysOf<MysqlSetUp>();
template <>
const platform::yaml::Table<RedisSetUp>& KeysOf<RedisSetUp>();

// Prefix of the environment variables that override T's keys: HR_ for the application file
// (HR_APPSETUP_APPKEY), HR_DATABASE_ and HR_REDIS_ for the other two (HR_DATABASE_MASTER_PORT).
template <class T>
std::string_view EnvPrefixOf();

template <>
inline std::string_view EnvPrefixOf<Server>() {
  return "HR_";
}
template <>
inline std::string_view EnvPrefixOf<MysqlSetUp>() {
  return "HR_DATABASE_";
}
template <>
inline std::string_view EnvPrefixOf<RedisSetUp>() {
  return "HR_REDIS_";
}

}  // namespace config
