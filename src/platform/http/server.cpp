#include "platform/http/server.hpp"
#include "platform/console.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <restinio/all.hpp>

#include "platform/concurrency/fiber_loop.hpp"

namespace platform::http {

namespace {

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
  resp.done();
}

}  // namespace

std::string Serve(const Engine& engine, const ServerSettings& settings) {
  using Loop = restinio::asio_ns::io_context;
  using Server = restinio::http_server_t<restinio::default_single_thread_traits_t>;
  using ReusePort = restinio::asio_ns::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
  namespace ip = restinio::asio_ns::ip;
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
      concurrency::SpawnFiber(loop, [&engine, req = std::move(req)]() {
        Response r;
        try {
          r = engine.Dispatch(ToRequest(req));
        } catch (...) {
          r = Response::Empty(500);
        }
        try {
          Send(req, std::move(r));
        } catch (const std::exception& e) {
          platform::ConsoleLine("[HTTP] failed to send an answer: {}", e.what());
        }
      });
      return restinio::request_accepted();
    };
    servers.push_back(std::make_unique<Server>(restinio::external_io_context(loop), [&](auto& s) {
      s.port(port)
          .address(settings.address)
          .read_next_http_message_timelimit(settings.read_timeout)
          .write_http_response_timelimit(settings.write_timeout)
          .handle_request_timeout(settings.write_timeout)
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
