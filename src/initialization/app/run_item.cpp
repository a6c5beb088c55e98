#include "initialization/app/run_item.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "initialization/route/initial_router.hpp"
#include "initialization/run_config.hpp"
#include "overall/overall.hpp"
#include "platform/console.hpp"
#include "platform/http/server.hpp"
#include "platform/stop_signals.hpp"
#include "scheduledtask/time_task.hpp"

namespace initialization {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds OrDefault(int64_t ms, int64_t fallback) {
  return std::chrono::milliseconds(ms > 0 ? ms : fallback);
}

// When the stop began, in steady-clock ticks; set once by the signal thread.
std::atomic<Clock::rep> stop_began{0};

// After serving has stopped: the nightly firings get what is left of the stop time-out to reach
// their next safe point (and release their locks). The operation log is written line by line
// with nothing held back, so it needs no flush; once no step runs no line is half written.
[[noreturn]] void FinishStop(std::chrono::milliseconds stop_timeout) {
  const Clock::time_point began{Clock::duration(stop_began.load())};
  const bool idle = scheduledtask::WaitForRunningJobs(began + stop_timeout);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
  if (idle)
    platform::ConsoleLine("[hr-service] stopped in {} ms", took.count());
  else
    platform::ConsoleLine("[hr-service] stopped in {} ms; a nightly job was still running",
                          took.count());
  std::fflush(stdout);
  // Threads of the watchers and the scheduler still run: leave without tearing down globals
  // they may be reading.
  std::_Exit(0);
}

}  // namespace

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
    settings.address = config->Appsetup.Address;
    settings.header_timeout =
        OrDefault(config->Appsetup.HeaderTimeoutMs, config::kDefaultHeaderTimeoutMs);
    settings.max_connections = static_cast<std::size_t>(config->Appsetup.MaxConnections > 0
                                                            ? config->Appsetup.MaxConnections
                                                            : config::kDefaultMaxConnections);
    const int64_t body_kib =
        config->Appsetup.MaxBodyKib > 0 ? config->Appsetup.MaxBodyKib : config::kDefaultMaxBodyKib;
    // Far beyond any sensible setting, and short of overflowing the byte count.
    settings.max_body_bytes =
        static_cast<uint64_t>(std::min<int64_t>(body_kib, int64_t{1} << 40)) * 1024;
    settings.trusted_proxies = [] {
      auto cfg = overall::CONSTANT_CONFIG.Load();
      // Keeps the snapshot alive for the request: a reload meanwhile does not pull it away.
      return std::shared_ptr<const std::vector<platform::http::AddressRange>>(
          cfg, &cfg->Appsetup.TrustedProxies);
    };
    const auto stop_timeout =
        OrDefault(config->Appsetup.StopTimeoutMs, config::kDefaultStopTimeoutMs);
    platform::WatchStopSignals([stop_timeout] {
      stop_began = Clock::now().time_since_epoch().count();
      platform::ConsoleLine(
          "[hr-service] stopping: no new connections; requests in flight and running "
          "synchronisation steps get up to {} ms",
          stop_timeout.count());
      platform::http::StopServing(stop_timeout);
    });
    error = platform::http::Serve(*engine, settings);
    if (error.empty()) FinishStop(stop_timeout);
  }
  platform::ConsoleLine("{}", error);
  std::exit(1);
}

}  // namespace initialization
