#include "initialization/app/run_item.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "initialization/route/initial_router.hpp"
#include "initialization/run_config.hpp"
#include "overall/overall.hpp"
#include "platform/http/server.hpp"

namespace initialization {

void RunItem() {
  RunConfig(overall::CONSTANT_CONFIG);
  auto engine = InitialRouter();
  auto port = overall::CONSTANT_CONFIG.Load()->Appsetup.Port;
  std::string address = ":" + std::to_string(port);
  std::printf("\n\n默认API运行地址:http://127.0.0.1%s\n", address.c_str());
  std::fflush(stdout);
  std::string error;
  if (port < 0 || port > 65535) {
    error = "listen tcp: address " + address + ": invalid port";
  } else {
    platform::http::ServerSettings settings;
    settings.port = static_cast<uint16_t>(port);
    error = platform::http::Serve(*engine, settings);
  }
  std::printf("%s\n", error.c_str());
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace initialization
