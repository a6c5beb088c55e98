// A small blocking HTTP/1.1 client for tests: one connection per call.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpAnswer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string Header(const std::string& name) const;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Throws std::runtime_error when the server cannot be reached. An answer to a route that
// docs/openapi.yaml documents must match it, or the calling test fails.
HttpAnswer Call(int port, const std::string& method, const std::string& path,
                const std::string& body = "", const Headers& headers = {});

// Call without the check against the reference, for servers other than the service.
HttpAnswer Exchange(int port, const std::string& method, const std::string& path,
                    const std::string& body = "", const Headers& headers = {});

// Sends bytes as they are on one connection, then reads until the server closes it or wait
// has passed since the last byte arrived; returns what was read. A server that stops reading
// and closes early only ends the sending.
std::string RawExchange(int port, const std::string& bytes,
                        std::chrono::milliseconds wait = std::chrono::seconds(5));

// The answers one after another in what a connection read, framed by their Content-Length.
std::vector<HttpAnswer> SplitAnswers(const std::string& raw);

inline HttpAnswer Post(int port, const std::string& path, const std::string& body,
                       const Headers& headers = {}) {
  return Call(port, "POST", path, body, headers);
}

}  // namespace testsupport

#include <nlohmann/json.hpp>

namespace testsupport {

using Json = nlohmann::ordered_json;

// POSTs a body and parses the envelope it answers; throws when the answer is not JSON.
inline Json PostJson(int port, const std::string& path, const std::string& body,
                     const Headers& headers = {}) {
  auto r = Post(port, path, body, headers);
  if (r.status != 200)
    throw std::runtime_error(path + " answered status " + std::to_string(r.status));
  return Json::parse(r.body);
}

}  // namespace testsupport
