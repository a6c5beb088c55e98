#include "initialization/nosql/redis_init.hpp"
#include "platform/console.hpp"

#include <cstdio>
#include <string>

#include "initialization/run_config.hpp"
#include "overall/overall.hpp"

namespace initialization::nosql {
namespace {

void WriteLine(const std::string& line) { platform::ConsoleWrite(line); }

}  // namespace

std::shared_ptr<platform::redis::Client> OpenRedis(const config::RedisConfitSetUp& setup) {
  // Through Sentinels, the master's name and where it is asked for.
  std::string address = setup.UrlPath + ":" + std::to_string(setup.Port);
  if (!setup.Sentinels.empty()) {
    address = setup.MasterName + "@";
    for (size_t i = 0; i < setup.Sentinels.size(); ++i)
      address += (i == 0 ? "" : ",") + setup.Sentinels[i];
  }
  const std::string db = std::to_string(setup.Name);
  WriteLine("开启" + address + " Redis库 " + db + "\n");

  platform::redis::Options options;
  options.host = setup.UrlPath;
  options.port = static_cast<int>(setup.Port);
  options.password = setup.PassWord;
  options.db = setup.Name;
  options.sentinels = setup.Sentinels;
  options.master_name = setup.MasterName;
  auto client = std::make_shared<platform::redis::Client>(std::move(options));

  auto pong = client->Ping();
  if (!pong.IsOk()) {
    WriteLine(db + " Redis链接失败！原因：" + pong.Message() + "\n");
  } else {
    WriteLine(db + " Redis链接成功！=====>" + pong->str + "\n");
  }
  return client;
}

void LoadRedis() {
  // The private copy the file is decoded into; later edits of the file land here only, the
  // clients are not reopened. Never destroyed: its watch thread runs until the process ends.
  static auto* redis_setup = new overall::Published<config::RedisSetUp>();
  RunConfig(*redis_setup, {overall::ConfigRedisConstant});
  auto setup = redis_setup->Load();
  overall::CONSTANT_REDIS0 = OpenRedis(setup->MasterRedis);
  overall::CONSTANT_REDIS1 = OpenRedis(setup->MasterRedis1);
  overall::CONSTANT_REDIS2 = OpenRedis(setup->MasterRedis2);
  overall::CONSTANT_REDIS3 = OpenRedis(setup->MasterRedis3);
  overall::CONSTANT_REDIS4 = OpenRedis(setup->MasterRedis4);
  overall::CONSTANT_REDIS5 = OpenRedis(setup->MasterRedis5);
}

}  // namespace initialization::nosql
