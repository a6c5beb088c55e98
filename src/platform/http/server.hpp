// The HTTP server: a few event loops, one thread each, that parse, write and run every request
// as a fiber; a request waiting on its database or Redis socket yields its loop to others.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/address.hpp"
#include "platform/http/http.hpp"

namespace platform::http {

struct ServerSettings {
  uint16_t port = 8080;
  // The one address to listen on (IPv4 or IPv6). Empty: every interface, IPv6 and IPv4 on one
  // socket, or IPv4 alone on a host without IPv6.
  std::string address;
  std::size_t io_threads = 2;
  // A connection whose request head is not complete this long after the connection opened, or
  // after the first byte of its next request, is closed. The read time-out bounds the rest.
  std::chrono::milliseconds header_timeout{10000};
  // Connections accepted while this many are open are closed at once.
  std::size_t max_connections = 10000;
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
  // The reverse proxies whose forwarded address (X-Real-IP, X-Forwarded-For) names a request's
  // caller; asked per forwarded request, so that a reload takes effect. Unset: none.
  std::function<std::shared_ptr<const std::vector<AddressRange>>()> trusted_proxies;
};

// Serves until StopServing or a failure. Returns the listener's error text when serving fails,
// empty once stopped.
std::string Serve(const Engine& engine, const ServerSettings& settings);

// Stops what Serve serves: no connection is accepted any more, requests already taken run to
// their end and are answered with "Connection: close", then Serve returns; when drain has
// passed first, Serve returns without them. Blocks until then: call it from a thread of its
// own (a signal watcher), never from a loop. Only the first call does anything; none before
// serving has started.
void StopServing(std::chrono::milliseconds drain);

// True from the first StopServing on.
bool Stopping();

}  // namespace platform::http
