/*
 * Stores string maps as Redis hashes and reads them back, with the prefix and lifetime that
 * RunRedis sets. Without a client both methods report false.
 */
#include "grocerystore/redis_store.hpp"

#include <string>
#include <vector>

#include "overall/overall.hpp"

namespace grocerystore {

// The prefix is fixed when the store is made: with the setting "hr", name "x" becomes key "hr:x",
// and a store kept longer misses a later change.
RedisStoreType RunRedis(std::shared_ptr<platform::redis::Client> client) {
  RedisStoreType store;
  store.Expiration = std::chrono::seconds(300);
  store.PreKey = overall::CONSTANT_CONFIG.Load()->Appsetup.PreFix + ":";
  store.RedisDb = std::move(client);
  return store;
}

bool RedisStoreType::HashMsetAdd(const std::string& name,
                                 const std::map<std::string, std::string>& fields) {
  if (RedisDb == nullptr) return false;
  const std::string key = PreKey + name;
  std::vector<std::string> argv;
  argv.reserve(2 + 2 * fields.size());
  argv.push_back("HMSET");
  argv.push_back(key);
  for (const auto& [field, value] : fields) {
    argv.push_back(field);
    argv.push_back(value);
  }
  if (!RedisDb->Command(argv).IsOk()) return false;
  // HMSET leaves an existing key's lifetime alone, hence PERSIST for 0; the default 300 s is sent
  // as 300000 ms.
  if (Expiration.count() != 0) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Expiration).count();
    // The hash is stored either way: its lifetime failing to change is not the write failing.
    (void)RedisDb->Command({"PEXPIRE", key, std::to_string(ms)});
  } else {
    (void)RedisDb->Command({"PERSIST", key});
  }
  return true;
}

std::pair<std::map<std::string, std::string>, bool> RedisStoreType::HashGetAll(
    const std::string& name) {
  std::map<std::string, std::string> out;
  if (RedisDb == nullptr) return {out, false};
  auto result = RedisDb->Command({"HGETALL", PreKey + name});
  if (!result.IsOk()) return {out, false};
  auto& items = result->elements;
  // The reply alternates field and value; i + 1 keeps the pair in bounds, also for an empty reply.
  for (size_t i = 0; i + 1 < items.size(); i += 2)
    out[std::move(items[i].str)] = std::move(items[i + 1].str);
  // Taken before out is moved from, after which its emptiness says nothing.
  bool found = !out.empty();
  return {std::move(out), found};
}

}  // namespace grocerystore
