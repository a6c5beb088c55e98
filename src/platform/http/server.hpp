// The HTTP server: connections, parsing and writing on a few I/O threads; every request is
// handed to a worker pool so that blocking database calls never stall the I/O threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/http/http.hpp"

namespace platform::http {

struct ServerSettings {
  uint16_t port = 8080;
  std::size_t io_threads = 2;
  std::size_t workers = 64;
  std::chrono::seconds read_timeout{3600};
  std::chrono::seconds write_timeout{3600};
};

// Serves until the process ends. Returns only when serving fails, with the listener's
// error text.
std::string Serve(const Engine& engine, const ServerSettings& settings);

}  // namespace platform::http
