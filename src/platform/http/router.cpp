#include <strings.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>

#include "platform/http/http.hpp"

namespace platform::http {

std::string Request::Header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  return {};
}

Response Response::Json(std::string body, int status) {
  return Response{status, "application/json; charset=utf-8", std::move(body), {}};
}
Response Response::Text(int status, std::string body) {
  return Response{status, "text/plain", std::move(body), {}};
}
Response Response::Empty(int status) { return Response{status, "", "", {}}; }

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
  auto chain = chain_;
  for (auto& m : middleware) chain.push_back(std::move(m));
  return RouterGroup(engine_, JoinPaths(base_, relative), std::move(chain));
}

void RouterGroup::Use(Middleware mw) { chain_.push_back(std::move(mw)); }
void RouterGroup::GET(std::string_view relative, Handler h) const { Handle("GET", relative, h); }
void RouterGroup::POST(std::string_view relative, Handler h) const { Handle("POST", relative, h); }
void RouterGroup::Handle(std::string_view method, std::string_view relative, Handler h) const {
  engine_->Add(std::string(method), JoinPaths(base_, relative), {chain_, std::move(h)});
}

Engine::Engine(std::vector<Middleware> global) : global_(std::move(global)) {}

RouterGroup Engine::Group(std::string_view base, std::vector<Middleware> middleware) {
  return RouterGroup(this, std::string(base.empty() ? "/" : base), std::move(middleware));
}

void Engine::Add(std::string method, std::string path, Route route) {
  routes_[std::move(path)][std::move(method)] = std::move(route);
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
  const ChainRest rest{chain, i + 1, req, last};
  Next next = [&rest]() { return RunChain(rest.chain, rest.i, rest.req, rest.last); };
  return chain[i](req, next);
}

}  // namespace

Response Engine::RunRoute(const Route& route, const Request& req) const {
  return RunChain(route.chain, 0, req, [&]() { return route.handler(req); });
}

Response Engine::Dispatch(const Request& req) const {
  auto inner = [&]() -> Response {
    auto path_it = routes_.find(req.path);
    if (path_it != routes_.end()) {
      auto m = path_it->second.find(req.method);
      if (m != path_it->second.end()) return RunRoute(m->second, req);
      return Response::Text(404, "404 page not found");
    }
    // Trailing-slash twin of a registered route for this method.
    std::string twin = req.path;
    if (twin.size() > 1 && twin.back() == '/')
      twin.pop_back();
    else
      twin.push_back('/');
    auto twin_it = routes_.find(twin);
    if (twin_it != routes_.end() && twin_it->second.count(req.method) != 0) {
      Response r = Response::Empty(req.method == "GET" ? 301 : 307);
      std::string location = twin;
      auto q = req.target.find('?');
      if (q != std::string::npos) location += req.target.substr(q);
      r.headers.emplace_back("Location", location);
      return r;
    }
    return Response::Text(404, "404 page not found");
  };
  return RunChain(global_, 0, req, inner);
}

namespace {

// printf's %Ns (right-aligned) or %-Ns (left-aligned): padded to width, never cut.
void AppendPadded(std::string& out, std::string_view text, size_t width, bool left) {
  size_t pad = text.size() < width ? width - text.size() : 0;
  if (!left) out.append(pad, ' ');
  out.append(text);
  if (left) out.append(pad, ' ');
}

// The access line, byte for byte what
// "[HTTP] %s | %3d | %9.3fms | %15s | %-7s %s\n" gives, cut to 1023 bytes like the former
// 1024-byte buffer; written by hand because formatting was most of the logger's cost.
std::string AccessLine(std::string_view stamp, int status, long long micros,
                       std::string_view remote, std::string_view method, std::string_view path) {
  std::string line;
  line.reserve(64 + stamp.size() + remote.size() + method.size() + path.size());
  line += "[HTTP] ";
  line += stamp;
  line += " | ";
  char num[32];
  auto end = std::to_chars(num, num + sizeof num, status).ptr;
  AppendPadded(line, std::string_view(num, end - num), 3, false);
  line += " | ";
  if (micros >= 0) {
    // micros / 1000.0 printed with three decimals is the exact quotient below 2^43 ms.
    end = std::to_chars(num, num + sizeof num, micros / 1000).ptr;
    *end++ = '.';
    long long frac = micros % 1000;
    *end++ = static_cast<char>('0' + frac / 100);
    *end++ = static_cast<char>('0' + frac / 10 % 10);
    *end++ = static_cast<char>('0' + frac % 10);
  } else {
    end = num + std::snprintf(num, sizeof num, "%.3f", static_cast<double>(micros) / 1000.0);
  }
  AppendPadded(line, std::string_view(num, end - num), 9, false);
  line += "ms | ";
  AppendPadded(line, remote, 15, false);
  line += " | ";
  AppendPadded(line, method, 7, true);
  line += ' ';
  line += path;
  line += '\n';
  if (line.size() > 1023) line.resize(1023);
  return line;
}

}  // namespace

Middleware RequestLogger() {
  return [](const Request& req, const Next& next) {
    auto start = std::chrono::steady_clock::now();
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
    const std::string line = AccessLine(stamp, r.status, static_cast<long long>(micros),
                                        req.remote.c_str(), req.method.c_str(), req.path.c_str());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return r;
  };
}

Middleware Recovery() {
  return [](const Request& req, const Next& next) {
    try {
      return next();
    } catch (const std::exception& e) {
      std::fprintf(stdout, "[Recovery] panic recovered on %s %s: %s\n", req.method.c_str(),
                   req.path.c_str(), e.what());
    } catch (...) {
      std::fprintf(stdout, "[Recovery] panic recovered on %s %s: unknown failure\n",
                   req.method.c_str(), req.path.c_str());
    }
    std::fflush(stdout);
    return Response::Empty(500);
  };
}

}  // namespace platform::http
