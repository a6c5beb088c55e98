// Redis configuration (config/configNosql/redis.yaml): six clients, opened in field order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace config {

struct RedisConfitSetUp {
  std::string UrlPath;   // yaml key "url_path": host name or address
  int64_t Port = 0;      // yaml key "port"
  int64_t Name = 0;      // yaml key "name": database number to select
  std::string PassWord;  // yaml key "password": empty for none
  // yaml key "sentinels": Sentinels ("host:port") that name the master; empty (default) for the
  // server at url_path and port.
  std::vector<std::string> Sentinels;
  std::string MasterName;  // yaml key "mastername": the master's name at the Sentinels
};

struct RedisSetUp {
  RedisConfitSetUp MasterRedis;   // yaml key "master"
  RedisConfitSetUp MasterRedis1;  // yaml key "master1"
  RedisConfitSetUp MasterRedis2;  // yaml key "master2"
  RedisConfitSetUp MasterRedis3;  // yaml key "master3": the token store
  RedisConfitSetUp MasterRedis4;  // yaml key "master4"
  RedisConfitSetUp MasterRedis5;  // yaml key "master5"
};

}  // namespace config
