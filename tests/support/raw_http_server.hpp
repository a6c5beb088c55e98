// An HTTP/1.1 peer that answers byte for byte what a test tells it to: well-formed answers,
// answers cut short, silence. For testing clients of flaky endpoints.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct RawRequest {
  std::string line;  // "GET /path HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Value of a header by name without regard to case; "" when absent.
  std::string Header(std::string_view name) const;
};

// What the server does with one request.
struct RawAnswer {
  std::string raw{};       // written back byte for byte
  bool silent = false;     // say nothing and wait for the client to hang up
  bool keep_open = false;  // serve the next request on the same connection
};

// An answer with the status, a Content-Length that fits the body, and the extra header lines.
std::string RawReply(int status, std::string_view body, std::string_view extra_headers = "");

// Listens on 127.0.0.1 and an ephemeral port; one thread per connection. The handler may run on
// several threads at once.
class RawHttpServer {
 public:
  using Handler = std::function<RawAnswer(const RawRequest&)>;

  explicit RawHttpServer(Handler handler);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  std::string Url(std::string_view path = "") const;
  int Connections() const { return connections_; }
  std::vector<RawRequest> Requests() const;

 private:
  void AcceptLoop();
  bool ReadMore(int fd, std::string& buffer);
  void Serve(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // touched by the acceptor only, until it is joined
  mutable std::mutex mutex_;
  std::vector<RawRequest> requests_;
};

}  // namespace testsupport
