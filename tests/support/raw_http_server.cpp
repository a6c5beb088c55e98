/*
 * Accepts loopback connections and gives each a thread that parses requests, records them and
 * sends back the bytes the handler returns. Waits for connections and for data are polls of 20 ms
 * that check stop_ in between, which lets the destructor join the threads while clients are still
 * connected. A request is recorded before its handler runs, so a test that has received an answer
 * finds the request in Requests.
 */
#include "support/raw_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

std::string RawRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return value;
  return "";
}

std::string RawReply(int status, std::string_view body, std::string_view extra_headers) {
  // Each extra header line must bring its own CRLF, since the CRLF after them is the blank line
  // that ends the head.
  return "HTTP/1.1 " + std::to_string(status) +
         " Whatever\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         std::string(extra_headers) + "\r\n" + std::string(body);
}

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the kernel picks a free one, and getsockname reads it back into addr.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(listen_fd_);
    throw std::runtime_error("raw test server cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

RawHttpServer::~RawHttpServer() {
  stop_ = true;
  // The acceptor goes first because it adds to workers_; after that the vector no longer changes
  // and can be walked. The listening socket is closed last, when nothing polls it.
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
  close(listen_fd_);
}

std::string RawHttpServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<RawRequest> RawHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawHttpServer::AcceptLoop() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 20) != 1) continue;
    const int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    ++connections_;
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

// False at end of stream, on error or when the server stops.
bool RawHttpServer::ReadMore(int fd, std::string& buffer) {
  while (!stop_) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) != 1) continue;
    char chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    // Zero means that the client closed its side, a negative value an error.
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }
  return false;
}

void RawHttpServer::Serve(int fd) {
  std::string buffer;
  for (;;) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!ReadMore(fd, buffer)) return (void)close(fd);
    }
    RawRequest req;
    // Keeps the CRLF of the last header line, so the loop below finds an end for each line. For
    // "GET / HTTP/1.1", "Host: a" and the blank line, end is 23 and head has 25 characters.
    const std::string head = buffer.substr(0, end + 2);
    // What remains is the start of the body or of the next request.
    buffer.erase(0, end + 4);
    req.line = head.substr(0, head.find("\r\n"));
    for (size_t at = head.find("\r\n") + 2; at < head.size();) {
      const size_t eol = head.find("\r\n", at);
      const std::string field = head.substr(at, eol - at);
      const size_t colon = field.find(':');
      const size_t value = field.find_first_not_of(' ', colon + 1);
      req.headers.emplace_back(field.substr(0, colon),
                               value == std::string::npos ? "" : field.substr(value));
      at = eol + 2;
    }
    const std::string length = req.Header("Content-Length");
    // Without a Content-Length the request counts as having no body.
    const size_t size = length.empty() ? 0 : std::stoul(length);
    while (buffer.size() < size) {
      if (!ReadMore(fd, buffer)) return (void)close(fd);
    }
    req.body = buffer.substr(0, size);
    buffer.erase(0, size);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(req);
    }
    const RawAnswer answer = handler_(req);
    if (answer.silent) {
      while (ReadMore(fd, buffer)) {
      }
      return (void)close(fd);
    }
    for (size_t sent = 0; sent < answer.raw.size();) {
      // Send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a hung-up client
      // into an error instead of a SIGPIPE that would end the test process.
      const ssize_t n = send(fd, answer.raw.data() + sent, answer.raw.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return (void)close(fd);
      sent += static_cast<size_t>(n);
    }
    if (!answer.keep_open) return (void)close(fd);
  }
}

}  // namespace testsupport
