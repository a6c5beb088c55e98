#include "platform/http/server.hpp"
#include "platform/console.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <restinio/all.hpp>

#include "platform/concurrency/fiber_loop.hpp"

namespace platform::http {

namespace {

namespace asio = restinio::asio_ns;
using Tcp = asio::ip::tcp;

// How long a refused connection is still read (and what arrives dropped) before it closes.
constexpr std::chrono::seconds kLinger{2};

// Why a request was refused, and the answer's status and text.
struct Refusal {
  int status;
  std::string_view phrase;
  std::string_view text;
};

// What a connection that the server drops for the given reason answers; none for a drop that
// is not the request's fault (a reset, a time-out), which closes without an answer.
const Refusal* RefusalFor(std::string_view why) {
  static constexpr Refusal kBody{413, "Payload Too Large", "request body too large"};
  static constexpr Refusal kTarget{414, "URI Too Long", "request path too long"};
  static constexpr Refusal kHeader{431, "Request Header Fields Too Large",
                                   "request header fields too large"};
  static constexpr Refusal kMalformed{400, "Bad Request", "malformed request"};
  auto has = [why](std::string_view part) { return why.find(part) != std::string_view::npos; };
  if (!has("parser error")) return nullptr;
  if (has("HPE_CB_headers_complete") || has("HPE_CB_body")) return &kBody;
  if (has("HPE_CB_url")) return &kTarget;
  if (has("HPE_CB_header_") || has("HPE_HEADER_OVERFLOW")) return &kHeader;
  return &kMalformed;
}

// The refusal decided for the connection that this loop thread is closing. The server logs
// why it drops a connection and then, at once and on the same thread, shuts the socket down:
// the logger leaves the refusal here and the socket's shutdown takes it.
thread_local const Refusal* pending_refusal = nullptr;

// Connections of this loop thread with requests taken whose answers are not yet written (or
// dropped), and how many. A refusal is answered only on a connection with none: with an
// earlier request still open the client would take the refusal for that request's answer, and
// an answer being written would be cut into. A few at a time: a short list.
thread_local std::vector<std::pair<restinio::connection_id_t, int>> open_requests;

auto FindOpen(restinio::connection_id_t id) {
  return std::find_if(open_requests.begin(), open_requests.end(),
                      [id](const auto& entry) { return entry.first == id; });
}

// Counts a request taken on connection id; returns how many are open there now.
int Taken(restinio::connection_id_t id) {
  auto it = FindOpen(id);
  if (it != open_requests.end()) return ++it->second;
  open_requests.emplace_back(id, 1);
  return 1;
}

void Written(restinio::connection_id_t id) {
  auto it = FindOpen(id);
  if (it != open_requests.end() && --it->second == 0) {
    *it = open_requests.back();
    open_requests.pop_back();
  }
}

// The connection a log line of the server is about ("[connection:12] ..."); 0 when none.
restinio::connection_id_t ConnectionOf(std::string_view why) {
  constexpr std::string_view kTag = "[connection:";
  restinio::connection_id_t id = 0;
  if (why.substr(0, kTag.size()) == kTag)
    std::from_chars(why.data() + kTag.size(), why.data() + why.size(), id);
  return id;
}

// RESTinio's log: silent, except that the reason for dropping a connection is kept for the
// socket's shutdown that follows it.
class RefusalLogger {
 public:
  template <class Builder>
  void trace(Builder&&) const noexcept {}
  template <class Builder>
  void info(Builder&&) const noexcept {}
  template <class Builder>
  void warn(Builder&&) const noexcept {}
  template <class Builder>
  void error(Builder&& why) const noexcept {
    try {
      const std::string text = why();
      const Refusal* refusal = RefusalFor(text);
      if (refusal != nullptr && FindOpen(ConnectionOf(text)) != open_requests.end())
        refusal = nullptr;
      pending_refusal = refusal;
    } catch (...) {
      pending_refusal = nullptr;
    }
  }
};

// Reads and drops what the client still sends, until it closes or kLinger has passed, then
// closes fd: closing with unread bytes would reset the connection, and a reset may destroy
// the answer before the client has read it.
void LingerAndClose(const asio::any_io_executor& executor, int fd) {
  struct Drain {
    asio::posix::stream_descriptor in;
    asio::steady_timer timer;
    char buf[16384];
  };
  auto drain =
      std::make_shared<Drain>(Drain{{executor, fd}, asio::steady_timer(executor, kLinger), {}});
  drain->timer.async_wait([drain](const asio::error_code&) {
    asio::error_code ignored;
    drain->in.cancel(ignored);
  });
  struct Reader {
    std::shared_ptr<Drain> drain;
    void operator()(const asio::error_code& ec, std::size_t) const {
      if (ec) {
        drain->timer.cancel();
        return;
      }
      drain->in.async_read_some(asio::buffer(drain->buf), *this);
    }
  };
  drain->in.async_read_some(asio::buffer(drain->buf), Reader{drain});
}

// A TCP socket that answers a request the parser refused before the connection closes.
class Socket : public Tcp::socket {
 public:
  using Tcp::socket::socket;
  Socket(Socket&&) = default;
  Socket& operator=(Socket&&) = default;

  void shutdown(shutdown_type what, asio::error_code& ec) {
    const Refusal* refusal = std::exchange(pending_refusal, nullptr);
    if (refusal == nullptr || !is_open()) {
      Tcp::socket::shutdown(what, ec);
      return;
    }
    const std::string answer = fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: text/plain\r\nContent-Length: {}\r\n"
        "Connection: close\r\n\r\n{}\n",
        refusal->status, refusal->phrase, refusal->text.size() + 1, refusal->text);
    // Never waits: nothing else is queued on the connection, so the short answer fits its
    // send buffer.
    const int fd = native_handle();
    (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    asio::error_code remote_ec;
    const auto remote = remote_endpoint(remote_ec);
    platform::ConsoleLine("[HTTP] refused | {} | {:>15} | {}", refusal->status,
                          remote_ec ? std::string("-") : remote.address().to_string(),
                          refusal->text);
    // The server closes its descriptor next; a duplicate keeps the connection open meanwhile.
    const int lingering = ::dup(fd);
    if (lingering >= 0) LingerAndClose(get_executor(), lingering);
  }
};

struct Traits : restinio::default_single_thread_traits_t {
  using logger_t = RefusalLogger;
  using stream_socket_t = Socket;
};

Request ToRequest(const restinio::request_handle_t& req) {
  Request out;
  const auto& h = req->header();
  out.method = h.method().c_str();
  out.path = std::string(h.path());
  out.target = h.request_target();
  out.body = req->body();
  out.remote = req->remote_endpoint().address().to_string();
  out.headers.reserve(h.fields_count());
  h.for_each_field([&](const restinio::http_header_field_t& f) {
    out.headers.emplace_back(std::string(f.name()), std::string(f.value()));
  });
  return out;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 307:
      return "Temporary Redirect";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

void Send(const restinio::request_handle_t& req, Response&& r) {
  auto resp = req->create_response(restinio::http_status_line_t{
      restinio::http_status_code_t{static_cast<std::uint16_t>(r.status)}, ReasonPhrase(r.status)});
  if (!r.content_type.empty())
    resp.append_header(restinio::http_field::content_type, r.content_type);
  for (const auto& [k, v] : r.headers) resp.append_header(k, v);
  resp.set_body(std::move(r.body));
  // Called once the answer is written, or dropped with its connection.
  resp.done([id = req->connection_id()](const asio::error_code&) { Written(id); });
}

}  // namespace

std::string Serve(const Engine& engine, const ServerSettings& settings) {
  using Loop = restinio::asio_ns::io_context;
  using Server = restinio::http_server_t<Traits>;
  using ReusePort = restinio::asio_ns::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
  namespace ip = asio::ip;
  // Each loop has its own listener on the shared port: the kernel spreads connections over
  // them. A probe without port sharing first, so that a port held by anyone (another copy of
  // this service included) is still refused; it also turns port 0 into one port for all.
  uint16_t port = settings.port;
  try {
    Loop probe_loop;
    ip::tcp::acceptor probe(probe_loop);
    const ip::tcp::endpoint any(ip::make_address_v4(settings.address), port);
    probe.open(any.protocol());
    probe.set_option(ip::tcp::acceptor::reuse_address(true));
    probe.bind(any);
    port = probe.local_endpoint().port();
  } catch (const std::exception& e) {
    return e.what();
  }
  const std::size_t count = settings.io_threads == 0 ? 1 : settings.io_threads;
  std::vector<std::unique_ptr<Loop>> loops;
  std::vector<std::unique_ptr<Server>> servers;
  for (std::size_t i = 0; i < count; ++i) {
    // One thread per loop: a fiber resumes on the thread it started on.
    Loop& loop = *loops.emplace_back(std::make_unique<Loop>(1));
    auto handler = [&engine, &loop](restinio::request_handle_t req) {
      const bool behind_another = Taken(req->connection_id()) > 1;
      auto run = [&engine, req = std::move(req)]() {
        Response r;
        try {
          r = engine.Dispatch(ToRequest(req));
        } catch (...) {
          r = Response::Empty(500);
        }
        try {
          Send(req, std::move(r));
        } catch (const std::exception& e) {
          Written(req->connection_id());
          platform::ConsoleLine("[HTTP] failed to send an answer: {}",
                                platform::LogValue{e.what()});
        }
      };
      // An answer finished inside this call while the connection's pipeline is full makes
      // RESTinio resume reading twice and drop the connection; so a request behind another
      // whose answer is not yet written starts only after this call has returned. A lone
      // request starts at once.
      if (behind_another)
        asio::post(loop, [&loop, run = std::move(run)]() mutable {
          concurrency::SpawnFiber(loop, std::move(run));
        });
      else
        concurrency::SpawnFiber(loop, std::move(run));
      return restinio::request_accepted();
    };
    servers.push_back(std::make_unique<Server>(restinio::external_io_context(loop), [&](auto& s) {
      s.port(port)
          .address(settings.address)
          .read_next_http_message_timelimit(settings.read_timeout)
          .write_http_response_timelimit(settings.write_timeout)
          .handle_request_timeout(settings.write_timeout)
          // Answers leave in the order of their requests whatever order the fibers finish in.
          .max_pipelined_requests(settings.max_pipelined)
          // Checked as the bytes arrive: a body over the limit is refused on its declared
          // length, before any of it is read.
          .incoming_http_msg_limits(restinio::incoming_http_msg_limits_t{}
                                        .max_url_size(settings.max_target_bytes)
                                        .max_field_name_size(settings.max_field_bytes)
                                        .max_field_value_size(settings.max_field_bytes)
                                        .max_field_count(settings.max_fields)
                                        .max_body_size(settings.max_body_bytes))
          .acceptor_options_setter([](restinio::acceptor_options_t& options) {
            options.set_option(ip::tcp::acceptor::reuse_address(true));
            options.set_option(ReusePort(true));
          })
          .request_handler(handler);
    }));
    // Bound and listening before any loop thread starts, so a failed listen is reported here
    // rather than racing the start of the threads.
    try {
      servers.back()->open_sync();
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < count; ++i)
    threads.emplace_back([&loop = *loops[i]] { concurrency::RunLoop(loop); });
  concurrency::RunLoop(*loops[0]);
  for (auto& t : threads) t.join();
  concurrency::SettleWakes();
  return "server stopped";
}

}  // namespace platform::http
