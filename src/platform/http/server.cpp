#include "platform/http/server.hpp"
#include "platform/console.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <restinio/all.hpp>

#include "platform/http/worker_pool.hpp"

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
  WorkerPool pool(settings.workers);
  auto handler = [&engine, &pool](restinio::request_handle_t req) {
    pool.Post([&engine, req = std::move(req)]() {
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
  // Bound and listening before any I/O thread starts, so a failed listen is reported here
  // rather than racing the start of the threads.
  restinio::asio_ns::io_context io;
  restinio::http_server_t<restinio::default_traits_t> server{
      restinio::external_io_context(io), [&](auto& s) {
        s.port(settings.port)
            .address("0.0.0.0")
            .read_next_http_message_timelimit(settings.read_timeout)
            .write_http_response_timelimit(settings.write_timeout)
            .handle_request_timeout(settings.write_timeout)
            .request_handler(handler);
      }};
  try {
    server.open_sync();
  } catch (const std::exception& e) {
    return e.what();
  }
  std::vector<std::thread> io_threads;
  for (std::size_t i = 1; i < settings.io_threads; ++i)
    io_threads.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& t : io_threads) t.join();
  return "server stopped";
}

}  // namespace platform::http
