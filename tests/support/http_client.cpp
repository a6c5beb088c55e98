/*
 * A small blocking HTTP/1.1 client over loopback sockets. Exchange opens a connection per request,
 * reads until the server closes it and parses the one answer; Call does the same and then holds
 * the answer against the API contract. RawExchange sends bytes as given and returns whatever comes
 * back, which SplitAnswers can cut into separate answers when several share a connection.
 */
#include "support/http_client.hpp"

#include "support/api_contract.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testsupport {

// Names match without regard to case and the first match wins; an absent header and an empty one
// both give "".
std::string HttpAnswer::Header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return {};
}

namespace {

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("connect to port " + std::to_string(port) + " failed");
  }
  return fd;
}

// Sends bytes whole, or as much as the peer takes before it closes.
void SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end the
    // test process.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

HttpAnswer Call(int port, const std::string& method, const std::string& path,
                const std::string& body, const Headers& headers) {
  HttpAnswer answer = Exchange(port, method, path, body, headers);
  CheckAnswer(method, path, answer.status, answer.Header("Content-Type"), answer.body);
  return answer;
}

HttpAnswer Exchange(int port, const std::string& method, const std::string& path,
                    const std::string& body, const Headers& headers) {
  const int fd = Connect(port);
  // A server silent for 30 seconds makes recv fail, which ends the read loop; what has arrived by
  // then is parsed.
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // The read loop takes the closing of the connection as the end of the answer, so the server is
  // asked to close.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  // A POST without a body still states a length of 0.
  if (!body.empty() || method == "POST")
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  SendAll(fd, req);
  std::string raw;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A child process of the test ending (a command-line client) must not cut the answer short.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  HttpAnswer out;
  auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) throw std::runtime_error("malformed answer: " + raw);
  std::string head = raw.substr(0, head_end);
  out.body = raw.substr(head_end + 4);
  auto line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  // The three characters after the first space: "HTTP/1.1 200 OK" gives 200.
  out.status = std::stoi(status_line.substr(status_line.find(' ') + 1, 3));
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string v = line.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      out.headers.emplace_back(line.substr(0, colon), v);
    }
    pos = e + 2;
  }
  if (out.Header("Transfer-Encoding") == "chunked") {
    std::string decoded;
    size_t p = 0;
    // Each turn reads a hexadecimal size line and then that many bytes. For
    // "5\r\nhello\r\n0\r\n\r\n" the line ends at 1, the data starts at 3, and p moves to 1 + 2 + 5
    // + 2 = 10, where size 0 ends the loop.
    while (p < out.body.size()) {
      auto e = out.body.find("\r\n", p);
      size_t len = std::stoul(out.body.substr(p, e - p), nullptr, 16);
      if (len == 0) break;
      decoded += out.body.substr(e + 2, len);
      p = e + 2 + len + 2;
    }
    out.body = decoded;
  }
  return out;
}

// For connections the server may keep open: reading stops at a close, an error, or a silence as
// long as wait. The wait starts afresh after each piece received, so it does not bound the whole
// call.
std::string RawExchange(int port, const std::string& bytes, std::chrono::milliseconds wait) {
  const int fd = Connect(port);
  SendAll(fd, bytes);
  std::string raw;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return raw;
}

std::vector<HttpAnswer> SplitAnswers(const std::string& raw) {
  std::vector<HttpAnswer> out;
  size_t pos = 0;
  while (pos < raw.size()) {
    const auto head_end = raw.find("\r\n\r\n", pos);
    // Each answer must begin exactly where the previous one ended, so a wrong length shows up
    // here.
    if (head_end == std::string::npos || raw.compare(pos, 5, "HTTP/") != 0)
      throw std::runtime_error("malformed answer: " + raw.substr(pos, 200));
    HttpAnswer a;
    a.status = std::stoi(raw.substr(raw.find(' ', pos) + 1, 3));
    size_t line = raw.find("\r\n", pos) + 2;
    while (line < head_end) {
      // Always found, since the last header line is ended by the first half of the blank-line
      // marker at head_end.
      const auto e = raw.find("\r\n", line);
      const std::string field = raw.substr(line, e - line);
      const auto colon = field.find(':');
      if (colon != std::string::npos)
        a.headers.emplace_back(field.substr(0, colon),
                               field.substr(field.find_first_not_of(' ', colon + 1)));
      line = e + 2;
    }
    const std::string length = a.Header("Content-Length");
    // Without Content-Length the body counts as empty and the next answer is expected right after
    // the head. Chunked bodies are not decoded here.
    const size_t size = length.empty() ? 0 : std::stoul(length);
    // If the bytes run out early, substr returns what there is and pos passes the end, so the last
    // answer has a short body.
    a.body = raw.substr(head_end + 4, size);
    pos = head_end + 4 + size;
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace testsupport
