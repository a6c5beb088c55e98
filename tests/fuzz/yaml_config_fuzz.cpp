// Decodes arbitrary bytes as each of the three configuration files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/decode.hpp"
#include "platform/yaml/node.hpp"

// Parses the input as YAML once and, if that succeeds, decodes the same node into three fresh
// structures, each with its own key list. Results are discarded, so a document that is refused is
// an ordinary outcome and returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  platform::yaml::Node node;
  std::string error;
  if (!platform::yaml::ParseText(text, node, error)) return 0;
  config::Server app;
  (void)platform::yaml::Decode(node, app, config::KeysOf<config::Server>());
  config::MysqlSetUp databases;
  (void)platform::yaml::Decode(node, databases, config::KeysOf<config::MysqlSetUp>());
  config::RedisSetUp redis;
  (void)platform::yaml::Decode(node, redis, config::KeysOf<config::RedisSetUp>());
  return 0;
}
