// YAML key tables of the three configuration records. KeysOf<T>() is what the configuration
// loader decodes T with; the tables are built once and are read-only afterwards.
#pragma once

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

}  // namespace config
