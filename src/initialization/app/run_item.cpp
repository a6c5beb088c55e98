#include "initialization/app/run_item.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "initialization/route/initial_router.hpp"
#include "initialization/run_config.hpp"
#include "overall/overall.hpp"
#include "platform/console.hpp"
#include "platform/http/server.hpp"

namespace initialization {

void RunItem() {
  RunConfig(overall::CONSTANT_CONFIG);
  auto engine = InitialRouter();
  const auto config = overall::CONSTANT_CONFIG.Load();
  const auto port = config->Appsetup.Port;
  const std::string address = fmt::format(":{}", port);
  platform::ConsoleLine("\n\n默认API运行地址:http://127.0.0.1{}", address);
  std::string error;
  if (port < 0 || port > 65535) {
    error = "listen tcp: address " + address + ": invalid port";
  } else {
    platform::http::ServerSettings settings;
    settings.port = static_cast<uint16_t>(port);
    const int64_t body_kib =
        config->Appsetup.MaxBodyKib > 0 ? config->Appsetup.MaxBodyKib : config::kDefaultMaxBodyKib;
    // Far beyond any sensible setting, and short of overflowing the byte count.
    settings.max_body_bytes =
        static_cast<uint64_t>(std::min<int64_t>(body_kib, int64_t{1} << 40)) * 1024;
    error = platform::http::Serve(*engine, settings);
  }
  platform::ConsoleLine("{}", error);
  std::exit(1);
}

}  // namespace initialization
