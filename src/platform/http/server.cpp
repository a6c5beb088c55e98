#include "platform/http/server.hpp"
#include "platform/console.hpp"

#include <http_parser.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <restinio/all.hpp>

#include "platform/concurrency/fiber.hpp"
#include "platform/concurrency/fiber_loop.hpp"
#include "platform/http/request_id.hpp"
#include "platform/work_context.hpp"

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

// A client's address as it connected: an IPv4 client of the dual-stack listener in its own form,
// not as an IPv4-mapped IPv6 address.
std::string PeerText(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  return address.to_string();
}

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

// Set by Serve before any connection is accepted.
std::chrono::milliseconds header_timeout{10000};
std::size_t max_connections = 10000;
std::function<std::shared_ptr<const std::vector<AddressRange>>()> trusted_proxies;

// Open connections of every loop, against max_connections.
std::atomic<std::size_t> open_connections{0};
// Requests taken and not yet answered (or dropped), on every loop: what a stop waits for.
std::atomic<int64_t> in_flight{0};
std::atomic<bool> stopping{false};

// Closes a connection whose request head takes longer than header_timeout. It reads the bytes
// as the server's own parser does, with a parser of its own, to see where each request begins
// and where its head ends; the server's parser offers no such hook.
class HeadWatch {
 public:
  HeadWatch(const asio::any_io_executor& executor, int fd) : timer_(executor), fd_(fd) {
    http_parser_init(&parser_, HTTP_REQUEST);
    parser_.data = this;
  }
  // The connection is open and its first request not yet begun: the client gets the time-out
  // from now.
  void Start(const std::shared_ptr<HeadWatch>& self) { Arm(self); }
  void Feed(const std::shared_ptr<HeadWatch>& self, const char* data, std::size_t size) {
    if (lost_) return;
    self_ = &self;
    const std::size_t used = http_parser_execute(&parser_, &Settings(), data, size);
    self_ = nullptr;
    // What the server's parser refuses it answers itself; this one stops watching.
    if (used != size || HTTP_PARSER_ERRNO(&parser_) != HPE_OK) {
      lost_ = true;
      timer_.cancel();
    }
  }
  void Closed() {
    closed_ = true;
    timer_.cancel();
  }

 private:
  static const http_parser_settings& Settings() {
    static const http_parser_settings settings = [] {
      http_parser_settings s{};
      s.on_message_begin = [](http_parser* p) {
        auto* w = static_cast<HeadWatch*>(p->data);
        if (!w->armed_) w->Arm(*w->self_);
        return 0;
      };
      s.on_headers_complete = [](http_parser* p) {
        auto* w = static_cast<HeadWatch*>(p->data);
        w->armed_ = false;
        w->timer_.cancel();
        return 0;
      };
      return s;
    }();
    return settings;
  }
  void Arm(const std::shared_ptr<HeadWatch>& self) {
    armed_ = true;
    timer_.expires_after(header_timeout);
    timer_.async_wait([self](const asio::error_code& ec) {
      // Cut off: the pending read ends and the server closes the connection as usual.
      if (!ec && self->armed_ && !self->closed_) ::shutdown(self->fd_, SHUT_RDWR);
    });
  }

  http_parser parser_;
  asio::steady_timer timer_;
  int fd_;
  bool armed_ = false;
  bool closed_ = false;
  bool lost_ = false;
  const std::shared_ptr<HeadWatch>* self_ = nullptr;  // during Feed, for on_message_begin
};

// A TCP socket that answers a request the parser refused before the connection closes, and
// watches how long each request head takes.
class Socket : public Tcp::socket {
 public:
  using Tcp::socket::socket;
  Socket(Socket&&) = default;
  Socket& operator=(Socket&&) = default;
  ~Socket() {
    if (watch_) watch_->Closed();
  }

  // The server reads a connection through here only.
  template <class Handler>
  void async_read_some(const asio::mutable_buffer& buffer, Handler&& handler) {
    if (!watch_) {
      // The first read comes right after the connection was accepted.
      watch_ = std::make_shared<HeadWatch>(get_executor(), native_handle());
      watch_->Start(watch_);
    }
    auto executor = asio::get_associated_executor(handler, get_executor());
    Tcp::socket::async_read_some(
        buffer, asio::bind_executor(
                    executor, [watch = watch_, buffer, handler = std::forward<Handler>(handler)](
                                  const asio::error_code& ec, std::size_t n) mutable {
                      if (!ec && n > 0)
                        watch->Feed(watch, static_cast<const char*>(buffer.data()), n);
                      handler(ec, n);
                    }));
  }

  void close() {
    if (watch_) watch_->Closed();
    Tcp::socket::close();
  }
  void close(asio::error_code& ec) {
    if (watch_) watch_->Closed();
    Tcp::socket::close(ec);
  }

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
                          remote_ec ? std::string("-") : PeerText(remote.address()), refusal->text);
    // The server closes its descriptor next; a duplicate keeps the connection open meanwhile.
    const int lingering = ::dup(fd);
    if (lingering >= 0) LingerAndClose(get_executor(), lingering);
  }

 private:
  std::shared_ptr<HeadWatch> watch_;
};

// Closes a connection accepted while max_connections are open; the others go on being served.
struct ConnectionCap {
  restinio::ip_blocker::inspection_result_t inspect(
      const restinio::ip_blocker::incoming_info_t&) const noexcept {
    return open_connections.load() >= max_connections ? restinio::ip_blocker::deny()
                                                      : restinio::ip_blocker::allow();
  }
};

// Counts the open connections for ConnectionCap.
struct ConnectionCount {
  void state_changed(const restinio::connection_state::notice_t& notice) noexcept {
    const auto cause = notice.cause();
    if (restinio::holds_alternative<restinio::connection_state::accepted_t>(cause))
      ++open_connections;
    else if (restinio::holds_alternative<restinio::connection_state::closed_t>(cause))
      --open_connections;
  }
};

struct Traits : restinio::default_single_thread_traits_t {
  using logger_t = RefusalLogger;
  using stream_socket_t = Socket;
  using ip_blocker_t = ConnectionCap;
  using connection_state_listener_t = ConnectionCount;
};

Request ToRequest(const restinio::request_handle_t& req) {
  Request out;
  const auto& h = req->header();
  out.method = h.method().c_str();
  out.path = std::string(h.path());
  out.target = h.request_target();
  out.body = req->body();
  out.peer = PeerText(req->remote_endpoint().address());
  out.headers.reserve(h.fields_count());
  h.for_each_field([&](const restinio::http_header_field_t& f) {
    out.headers.emplace_back(std::string(f.name()), std::string(f.value()));
  });
  // Most requests forward nothing: their caller is the peer, without asking for the proxies.
  if (trusted_proxies && Forwarded(out)) {
    const auto trusted = trusted_proxies();
    if (trusted) out.remote = CallerAddress(out, *trusted);
  }
  if (out.remote.empty()) out.remote = out.peer;
  // Only an id a trusted proxy passes on is kept; the proxies are asked only when one is sent.
  const std::string_view sent_id = out.Header("X-Request-Id");
  std::shared_ptr<const std::vector<AddressRange>> trusted;
  if (!sent_id.empty() && trusted_proxies) trusted = trusted_proxies();
  out.request_id = RequestId(out.peer, sent_id, trusted.get());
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
  // A stopping server takes no further request on this connection.
  if (stopping.load()) resp.connection_close();
  // Called once the answer is written, or dropped with its connection.
  resp.done([id = req->connection_id()](const asio::error_code&) {
    Written(id);
    --in_flight;
  });
}

using Loop = restinio::asio_ns::io_context;
using Server = restinio::http_server_t<Traits>;

// What StopServing reaches: the loops and servers of the running Serve.
struct Running {
  std::mutex mu;
  bool stop_requested = false;
  std::vector<Loop*> loops;
  std::vector<Server*> servers;
};

Running& Current() {
  static Running running;
  return running;
}

// The address to listen on: the one configured, else "::" for IPv6 and IPv4 at once, or
// "0.0.0.0" when this host cannot open an IPv6 socket on the port.
asio::ip::address ListenAddress(const std::string& configured, uint16_t port, bool& dual_stack) {
  dual_stack = false;
  if (!configured.empty()) return asio::ip::make_address(configured);
  Loop probe_loop;
  Tcp::acceptor probe(probe_loop);
  asio::error_code ec;
  const Tcp::endpoint any6(asio::ip::address_v6::any(), port);
  probe.open(any6.protocol(), ec);
  if (!ec) probe.set_option(asio::ip::v6_only(false), ec);
  if (!ec) probe.set_option(Tcp::acceptor::reuse_address(true), ec);
  if (!ec) probe.bind(any6, ec);
  // A port taken is reported by the caller's own probe, on the same address family.
  if (!ec || ec == asio::error::address_in_use) {
    dual_stack = true;
    return asio::ip::address_v6::any();
  }
  return asio::ip::address_v4::any();
}

// Each loop has its own listener on the shared port: the kernel spreads connections over
// them. A probe without port sharing first, so that a port held by anyone (another copy of
// this service included) is still refused; it also turns port 0 into one port for all. The
// listener's error text, or empty with the address and port to listen on.
std::string ProbeListener(const std::string& configured, uint16_t& port, asio::ip::address& address,
                          bool& dual_stack) {
  try {
    address = ListenAddress(configured, port, dual_stack);
    Loop probe_loop;
    Tcp::acceptor probe(probe_loop);
    const Tcp::endpoint any(address, port);
    probe.open(any.protocol());
    if (dual_stack) probe.set_option(asio::ip::v6_only(false));
    probe.set_option(Tcp::acceptor::reuse_address(true));
    probe.bind(any);
    port = probe.local_endpoint().port();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The request handler of one loop: each request runs as a fiber of that loop.
auto RequestHandler(const Engine& engine, Loop& loop) {
  return [&engine, &loop](restinio::request_handle_t req) {
    const bool behind_another = Taken(req->connection_id()) > 1;
    ++in_flight;
    auto run = [&engine, req = std::move(req)]() {
      Response r;
      std::string request_id;
      try {
        const Request in = ToRequest(req);
        request_id = in.request_id;
        // Public until a token check names the client.
        const WorkScope work({"public:" + in.remote, in.request_id});
        r = engine.Dispatch(in);
      } catch (...) {
        r = Response::Empty(500);
      }
      if (request_id.empty()) request_id = NewRequestId();
      r.headers.emplace_back("X-Request-Id", std::move(request_id));
      try {
        Send(req, std::move(r));
      } catch (const std::exception& e) {
        Written(req->connection_id());
        --in_flight;
        platform::ConsoleLine("[HTTP] failed to send an answer: {}", platform::LogValue{e.what()});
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
}

}  // namespace

std::string Serve(const Engine& engine, const ServerSettings& settings) {
  using ReusePort = restinio::asio_ns::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
  namespace ip = asio::ip;
  header_timeout = settings.header_timeout;
  max_connections = settings.max_connections;
  trusted_proxies = settings.trusted_proxies;
  uint16_t port = settings.port;
  ip::address address;
  bool dual_stack = false;
  if (std::string error = ProbeListener(settings.address, port, address, dual_stack);
      !error.empty())
    return error;
  const std::size_t count = settings.io_threads == 0 ? 1 : settings.io_threads;
  std::vector<std::unique_ptr<Loop>> loops;
  std::vector<std::unique_ptr<Server>> servers;
  auto cap = std::make_shared<ConnectionCap>();
  auto counter = std::make_shared<ConnectionCount>();
  for (std::size_t i = 0; i < count; ++i) {
    // One thread per loop: a fiber resumes on the thread it started on.
    Loop& loop = *loops.emplace_back(std::make_unique<Loop>(1));
    auto handler = RequestHandler(engine, loop);
    servers.push_back(std::make_unique<Server>(restinio::external_io_context(loop), [&](auto& s) {
      s.port(port)
          .address(address)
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
          .acceptor_options_setter([dual_stack](restinio::acceptor_options_t& options) {
            if (dual_stack) options.set_option(ip::v6_only(false));
            options.set_option(ip::tcp::acceptor::reuse_address(true));
            options.set_option(ReusePort(true));
          })
          .ip_blocker(cap)
          .connection_state_listener(counter)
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
  {
    Running& running = Current();
    std::lock_guard lock(running.mu);
    if (running.stop_requested) return "";
    for (std::size_t i = 0; i < count; ++i) {
      running.loops.push_back(loops[i].get());
      running.servers.push_back(servers[i].get());
    }
  }
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < count; ++i)
    threads.emplace_back([&loop = *loops[i]] { concurrency::RunLoop(loop); });
  concurrency::RunLoop(*loops[0]);
  for (auto& t : threads) t.join();
  concurrency::SettleWakes();
  if (!stopping.load()) return "server stopped";
  // Stopped with connections and fibers still open on the loops: the process ends next, and
  // taking them down one by one gains nothing.
  for (auto& server : servers) (void)server.release();
  for (auto& loop : loops) (void)loop.release();
  return "";
}

void StopServing(std::chrono::milliseconds drain) {
  concurrency::AssertMayBlock("stopping the server");
  const auto deadline = std::chrono::steady_clock::now() + drain;
  Running& running = Current();
  std::vector<Loop*> loops;
  {
    std::lock_guard lock(running.mu);
    if (running.stop_requested) return;
    running.stop_requested = true;
    stopping = true;
    loops = running.loops;
    for (std::size_t i = 0; i < loops.size(); ++i)
      asio::post(*loops[i], [server = running.servers[i]] {
        try {
          server->close_sync();
        } catch (const std::exception& e) {
          platform::ConsoleLine("[HTTP] closing the listener failed: {}",
                                platform::LogValue{e.what()});
        }
      });
  }
  // A plain thread: polling costs nothing the loops would notice.
  while (in_flight.load() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (Loop* loop : loops) loop->stop();
}

bool Stopping() { return stopping.load(); }

}  // namespace platform::http
