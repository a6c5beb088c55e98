// Outbound HTTP calls on libcurl. Blocking; safe from any number of threads at once. Each thread
// keeps one curl handle, so calls from the same thread to the same host reuse the connection.
// Called on a fiber, the call runs on a thread of the shared offload pool while the fiber waits.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/status.hpp"

namespace platform::httpclient {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  long status = 0;
  std::string body;
  // As the peer sent them, in order; names keep their case.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Any HTTP status that arrives whole is a success, its body included (a 500 is Ok with status 500).
// A transport failure (bad URL, refused, time-out, connection lost mid-body) is Status::Error with
// the method, the URL and curl's explanation. `timeout` bounds the whole exchange, connect
// included. Redirects are answered as they are, not followed; compressed bodies are decoded.
Result<HttpReply> Get(const std::string& url, std::chrono::milliseconds timeout,
                      const Headers& headers = {});

// As Get; `body` is sent as it is (binary safe) with `content_type`, unless `headers` already
// names a Content-Type.
Result<HttpReply> Post(const std::string& url, const std::string& body,
                       const std::string& content_type, std::chrono::milliseconds timeout,
                       const Headers& headers = {});

}  // namespace platform::httpclient
