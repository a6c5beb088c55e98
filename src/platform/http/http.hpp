// HTTP vocabulary of the service: requests, answers, handlers, middleware, and the router
// engine with route groups. Independent of the server library; the engine is built once
// before serving and is read-only afterwards, so every I/O loop may dispatch at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::http {

struct Request {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path with the query, as sent
  std::string body;
  // The caller: the connection's peer, or the address a trusted proxy forwards for it. The
  // access line and the limits on failed token requests go by this one.
  std::string remote;
  std::string peer;  // the connection's other end
  // Ties the answer (header X-Request-Id), the access line and the change records together.
  std::string request_id;
  std::vector<std::pair<std::string, std::string>> headers;

  // Header value by name without regard to case; empty when absent. Valid while the request is.
  std::string_view Header(std::string_view name) const;
};

// The value of the first parameter called name in the query of target, percent-decoded ('+' as a
// space); nullopt when there is none. "a" and "a=" both give the empty text.
std::optional<std::string> QueryParam(std::string_view target, std::string_view name);

// reply_code of an answer that is not an envelope.
inline constexpr int kNoReplyCode = -1;

struct Response {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  int reply_code = kNoReplyCode;  // the envelope's code, for the request counts

  static Response Json(std::string body, int status = 200);
  static Response Text(int status, std::string body);
  static Response Empty(int status);
};

using Handler = std::function<Response(const Request&)>;
using Next = std::function<Response()>;
// A step before the handler: answers itself, or calls next() and returns (or amends) its answer.
using Middleware = std::function<Response(const Request&, const Next&)>;

class Engine;
class RouteMetrics;

// A path prefix with its own middleware. Groups are cheap handles onto their engine.
class RouterGroup {
 public:
  RouterGroup Group(std::string_view relative, std::vector<Middleware> middleware = {}) const;
  void Use(Middleware mw);
  void GET(std::string_view relative, Handler h) const;
  void POST(std::string_view relative, Handler h) const;
  void Handle(std::string_view method, std::string_view relative, Handler h) const;
  const std::string& BasePath() const { return base_; }

 private:
  friend class Engine;
  class RouteMetrics;
  RouterGroup(Engine* engine, std::string base, std::vector<Middleware> chain)
      : engine_(engine), base_(std::move(base)), chain_(std::move(chain)) {}
  Engine* engine_;
  std::string base_;
  std::vector<Middleware> chain_;
};

// Exact-path router; a path segment written "{name}" matches any one non-empty segment, for
// routes that carry an id in the path (the handler reads it from the request's path), and is
// tried only when no exact path matches. Unknown paths or methods answer 404 in plain text; a path
// that differs from a registered one only by a trailing slash is redirected (301 for GET, 307
// otherwise). With measure set, every request is counted and timed under its route template, and
// every request outside the table under kUnmatchedRoute.
class Engine {
 public:
  explicit Engine(std::vector<Middleware> global = {}, bool measure = false);
  ~Engine();
  RouterGroup Group(std::string_view base, std::vector<Middleware> middleware = {});
  Response Dispatch(const Request& req) const;
  // Every registered (method, path), sorted.
  std::vector<std::pair<std::string, std::string>> Routes() const;

 private:
  friend class RouterGroup;
  struct Route {
    std::vector<Middleware> chain;
    Handler handler;
    std::unique_ptr<RouteMetrics> metrics;  // null unless measured
  };
  void Add(std::string method, std::string path, Route route);
  const Route* Find(const Request& req) const;
  Response RunRoute(const Route& route, const Request& req) const;
  Response Unrouted(const Request& req) const;

  std::vector<Middleware> global_;
  bool measure_;
  std::unique_ptr<RouteMetrics> unmatched_;
  // path -> method -> route
  std::unordered_map<std::string, std::unordered_map<std::string, Route>> routes_;
  std::vector<std::string> templates_;  // the paths of routes_ with a "{name}" segment
};

std::string JoinPaths(std::string_view base, std::string_view relative);

// Engine-wide middleware.
Middleware RequestLogger();
Middleware Recovery();

}  // namespace platform::http
