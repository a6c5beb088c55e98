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
  // A request over one of these limits is refused with 413, 414 or 431 and its connection
  // closed, before more of it is read.
  std::uint64_t max_body_bytes = 4 << 20;
  std::size_t max_target_bytes = 8 << 10;  // path and query
  std::size_t max_field_bytes = 16 << 10;  // one header's name or value
  std::size_t max_fields = 100;
  // Requests of one connection taken before the first is answered; their answers keep order.
  std::size_t max_pipelined = 8;
};

// Serves until the process ends. Returns only when serving fails, with the listener's
// error text.
std::string Serve(const Engine& engine, const ServerSettings& settings);

}  // namespace platform::http
