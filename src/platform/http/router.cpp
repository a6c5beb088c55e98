/*
 * Matches requests to handlers and runs them through nested middleware. A group joins paths and
 * copies its chain into each route it adds; Dispatch then finds the route by path and method and
 * runs the global chain, inside it the route's chain, and innermost the handler. A request with no
 * route still enters the global chain, with Unrouted in the handler's place. Adding routes changes
 * the tables without a lock, so it must be finished before requests are dispatched.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/console.hpp"
#include "platform/http/http.hpp"
#include "platform/http/route_metrics.hpp"
#include "platform/text.hpp"

namespace platform::http {

std::string_view Request::Header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (EqualsNoCase(k, name)) return v;
  return {};
}

Response Response::Json(std::string body, int status) {
  return Response{status, "application/json; charset=utf-8", std::move(body), {}};
}
Response Response::Text(int status, std::string body) {
  return Response{status, "text/plain", std::move(body), {}};
}
Response Response::Empty(int status) { return Response{status, "", "", {}}; }

// Joins with a single slash: "/api" with "users" and "/api/" with "/users" both give "/api/users".
// An empty relative returns base unchanged, while "/" adds a closing slash: "/api/".
std::string JoinPaths(std::string_view base, std::string_view relative) {
  if (relative.empty()) return std::string(base);
  std::string out(base);
  bool slash_end = !out.empty() && out.back() == '/';
  bool slash_start = relative.front() == '/';
  if (slash_end && slash_start)
    out.append(relative.substr(1));
  else if (!slash_end && !slash_start)
    out.append("/").append(relative);
  else
    out.append(relative);
  return out;
}

RouterGroup RouterGroup::Group(std::string_view relative,
                               std::vector<Middleware> middleware) const {
  // A copy, the parent's steps first, so they run outside the new ones; a later Use on the parent
  // does not reach this group.
  auto chain = chain_;
  for (auto& m : middleware) chain.push_back(std::move(m));
  return RouterGroup(engine_, JoinPaths(base_, relative), std::move(chain));
}

// Covers only routes and groups made from this handle afterwards, since both copy the chain as it
// stands.
void RouterGroup::Use(Middleware mw) { chain_.push_back(std::move(mw)); }
void RouterGroup::GET(std::string_view relative, Handler h) const { Handle("GET", relative, h); }
void RouterGroup::POST(std::string_view relative, Handler h) const { Handle("POST", relative, h); }
void RouterGroup::Handle(std::string_view method, std::string_view relative, Handler h) const {
  engine_->Add(std::string(method), JoinPaths(base_, relative), {chain_, std::move(h), nullptr});
}

Engine::Engine(std::vector<Middleware> global, bool measure)
    : global_(std::move(global)), measure_(measure) {
  // The method label is fixed too: one taken from the request would make a series per invented
  // method.
  if (measure_) unmatched_ = std::make_unique<RouteMetrics>(kUnmatchedRoute, kUnmatchedRoute);
}

Engine::~Engine() = default;

RouterGroup Engine::Group(std::string_view base, std::vector<Middleware> middleware) {
  // The global chain is left out here because Dispatch already runs it around each request.
  return RouterGroup(this, std::string(base.empty() ? "/" : base), std::move(middleware));
}

void Engine::Add(std::string method, std::string path, Route route) {
  // Looked up here, once per route, so that a request only bumps its series.
  if (measure_) route.metrics = std::make_unique<RouteMetrics>(method, path);
  // A template with several methods is listed once. This must come before path is moved from
  // below.
  if (path.find('{') != std::string::npos &&
      std::find(templates_.begin(), templates_.end(), path) == templates_.end())
    templates_.push_back(path);
  // Adding the same method and path again replaces the earlier route.
  routes_[std::move(path)][std::move(method)] = std::move(route);
}

std::vector<std::pair<std::string, std::string>> Engine::Routes() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [path, methods] : routes_)
    for (const auto& [method, route] : methods) out.emplace_back(method, path);
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

Response RunChain(const std::vector<Middleware>& chain, size_t i, const Request& req,
                  const std::function<Response()>& last);

// Where the rest of a chain resumes. Next captures only its address: a callable of one
// pointer lives inside the std::function, where four references cost an allocation per step.
struct ChainRest {
  const std::vector<Middleware>& chain;
  size_t i;
  const Request& req;
  const std::function<Response()>& last;
};

// Runs chain[i..] then the handler.
Response RunChain(const std::vector<Middleware>& chain, size_t i, const Request& req,
                  const std::function<Response()>& last) {
  if (i == chain.size()) return last();
  // rest lives in this frame, so next is valid only until chain[i] returns; a middleware must not
  // keep it for later. Calling next() twice runs the remaining steps twice.
  const ChainRest rest{chain, i + 1, req, last};
  Next next = [&rest]() { return RunChain(rest.chain, rest.i, rest.req, rest.last); };
  return chain[i](req, next);
}

}  // namespace

Response Engine::RunRoute(const Route& route, const Request& req) const {
  return RunChain(route.chain, 0, req, [&]() { return route.handler(req); });
}

namespace {

// Whether path fits pattern segment by segment, a "{name}" segment fitting any non-empty one.
bool FitsTemplate(std::string_view pattern, std::string_view path) {
  for (;;) {
    const auto p_end = pattern.find('/');
    const auto s_end = path.find('/');
    const auto p_seg = pattern.substr(0, p_end);
    const auto s_seg = path.substr(0, s_end);
    // "{}" has no name and is compared as plain text.
    const bool any = p_seg.size() > 2 && p_seg.front() == '{' && p_seg.back() == '}';
    if (any ? s_seg.empty() : p_seg != s_seg) return false;
    // Both must run out at the same segment: "/a/{id}" fits "/a/7" but not "/a/7/b", where only
    // the pattern has ended.
    if (p_end == std::string_view::npos || s_end == std::string_view::npos) return p_end == s_end;
    pattern.remove_prefix(p_end + 1);
    path.remove_prefix(s_end + 1);
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41+b" gives "A b"; a broken escape such as "%4" or "%zz" is kept as written.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> QueryParam(std::string_view target, std::string_view name) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(q + 1);
  rest = rest.substr(0, rest.find('#'));
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const auto pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    // Splitting comes before decoding, so an encoded "%26" stays part of its value. The name is
    // decoded too: "%61=1" matches "a".
    if (PercentDecoded(pair.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : PercentDecoded(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

const Engine::Route* Engine::Find(const Request& req) const {
  auto path_it = routes_.find(req.path);
  if (path_it == routes_.end()) {
    // Tried in the order added. The first that fits decides, and a method it lacks is not sought
    // in later templates.
    for (const auto& pattern : templates_)
      if (FitsTemplate(pattern, req.path)) {
        path_it = routes_.find(pattern);
        break;
      }
  }
  if (path_it == routes_.end()) return nullptr;
  auto m = path_it->second.find(req.method);
  return m == path_it->second.end() ? nullptr : &m->second;
}

// A request outside the table: 404, or a redirect to the trailing-slash twin of a route.
Response Engine::Unrouted(const Request& req) const {
  // The path exists but not for this method, so no redirect is considered.
  if (routes_.count(req.path) != 0) return Response::Text(404, "404 page not found");
  std::string twin = req.path;
  // The size test keeps "/" from becoming an empty path.
  if (twin.size() > 1 && twin.back() == '/')
    twin.pop_back();
  else
    twin.push_back('/');
  auto twin_it = routes_.find(twin);
  if (twin_it != routes_.end() && twin_it->second.count(req.method) != 0) {
    // 307 obliges the client to repeat the method and body; after a 301 many clients turn a POST
    // into a GET.
    Response r = Response::Empty(req.method == "GET" ? 301 : 307);
    std::string location = twin;
    auto q = req.target.find('?');
    // Keeps the query: "/users/?page=2" goes to "/users?page=2".
    if (q != std::string::npos) location += req.target.substr(q);
    r.headers.emplace_back("Location", location);
    return r;
  }
  return Response::Text(404, "404 page not found");
}

Response Engine::Dispatch(const Request& req) const {
  const Route* route = Find(req);
  auto inner = [&]() -> Response { return route ? RunRoute(*route, req) : Unrouted(req); };
  auto run = [&]() { return RunChain(global_, 0, req, inner); };
  if (!measure_) return run();
  // Neither pointer is null here: with measure_ set, the constructor made unmatched_ and Add gave
  // each route its metrics. The lookup above is outside the measured time.
  return (route ? *route->metrics : *unmatched_).Measure(run);
}

namespace {

// The access line; fmt keeps it cheap next to the request itself. The path is the one part a
// client sizes at will.
std::string AccessLine(std::string_view stamp, int status, long long micros,
                       std::string_view remote, std::string_view method, std::string_view path,
                       std::string_view request_id) {
  std::string line;
  line.reserve(80 + stamp.size() + remote.size() + method.size() + request_id.size() +
               std::min(path.size(), platform::kLogValueLimit + 32));
  fmt::format_to(std::back_inserter(line),
                 "[HTTP] {} | {:3d} | {:9.3f}ms | {:>15} | {:<7} {} | request_id={}\n", stamp,
                 status, static_cast<double>(micros) / 1000.0, remote, method,
                 platform::LogValue{path}, request_id);
  return line;
}

}  // namespace

Middleware RequestLogger() {
  return [](const Request& req, const Next& next) {
    // The steady clock times the request, as a change of the wall clock would spoil the
    // difference; the stamp is wall time taken after the answer.
    auto start = std::chrono::steady_clock::now();
    // An exception passes through here and leaves no line, so Recovery must come after
    // RequestLogger in the chain for failed requests to be logged.
    Response r = next();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d - %H:%M:%S", &tm);
    // One write per line so lines of concurrent requests never interleave.
    const std::string line = AccessLine(stamp, r.status, static_cast<long long>(micros), req.remote,
                                        req.method, req.path, req.request_id);
    platform::ConsoleWrite(line);
    return r;
  };
}

Middleware Recovery() {
  return [](const Request& req, const Next& next) {
    try {
      return next();
    } catch (const std::exception& e) {
      platform::ConsoleLine("[Recovery] panic recovered on {} {}: {}", req.method,
                            platform::LogValue{req.path}, platform::LogValue{e.what()});
    } catch (...) {
      platform::ConsoleLine("[Recovery] panic recovered on {} {}: unknown failure", req.method,
                            platform::LogValue{req.path});
    }
    // Reached only after a catch. Whatever answer was being built is lost, and steps outside this
    // one see an ordinary 500.
    return Response::Empty(500);
  };
}

}  // namespace platform::http
