// The HTTP server: a few event loops, one thread each, that parse, write and run every request
// as a fiber; a request waiting on its database or Redis socket yields its loop to others.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/http/http.hpp"

namespace platform::http {

struct ServerSettings {
  uint16_t port = 8080;
  std::string address = "0.0.0.0";  // IPv4 address to listen on; the service takes every one
  std::size_t io_threads = 2;
  std::chrono::seconds read_timeout{3600};
  std::chrono::seconds write_timeout{3600};
};

// Serves until the process ends. Returns only when serving fails, with the listener's
// error text.
std::string Serve(const Engine& engine, const ServerSettings& settings);

}  // namespace platform::http
