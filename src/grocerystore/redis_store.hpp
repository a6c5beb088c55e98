// Reads and writes Redis hashes under the configured key prefix. One short-lived instance per
// operation; it owns nothing but a share of the client, which is safe for concurrent use.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/redis/client.hpp"

namespace grocerystore {

struct RedisStoreType {
  std::chrono::seconds Expiration{0};  // lifetime given to a key after a write; 0: none
  std::string PreKey;                  // put in front of every key
  std::shared_ptr<platform::redis::Client> RedisDb;

  void SetRedisTime(int64_t seconds) { Expiration = std::chrono::seconds(seconds); }

  // HMSET of all fields under PreKey + name, then PEXPIRE with Expiration, or PERSIST when it
  // is 0. False only when HMSET failed; the lifetime command's answer is not examined.
  bool HashMsetAdd(const std::string& name, const std::map<std::string, std::string>& fields);

  // HGETALL of PreKey + name. The flag is true only when the read succeeded and the hash has
  // at least one field; a missing key and a failed read both give false.
  std::pair<std::map<std::string, std::string>, bool> HashGetAll(const std::string& name);
};

// A store on `client` with the defaults: 300 s lifetime and the current `prefix` setting
// followed by ":" as key prefix (read anew on every call).
RedisStoreType RunRedis(std::shared_ptr<platform::redis::Client> client);

}  // namespace grocerystore
