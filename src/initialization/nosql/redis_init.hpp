// Start-up step 2: the six Redis clients. Runs once on the main thread before serving.
#pragma once

#include <memory>

#include "config/config_nosql.hpp"
#include "platform/redis/client.hpp"

namespace initialization::nosql {

// Makes a client for `setup`, pings it and prints the outcome. Always returns a client; one
// whose server did not answer keeps retrying on later commands.
std::shared_ptr<platform::redis::Client> OpenRedis(const config::RedisConfitSetUp& setup);

// Reads overall::ConfigRedisConstant (stopping the process when it cannot be read) and opens
// its six entries into overall::CONSTANT_REDIS0 .. CONSTANT_REDIS5, in that order.
void LoadRedis();

}  // namespace initialization::nosql
