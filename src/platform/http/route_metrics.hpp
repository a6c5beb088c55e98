// The series of one route template: its answers by HTTP status and envelope code, its latency,
// and the requests in flight of all routes. Made with the router, before serving; Measure() is
// lock-free once each outcome of the route has been seen (the latency histogram takes the
// metrics library's own lock). Safe from every I/O loop at once.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <string_view>

#include "platform/http/http.hpp"
#include "platform/metrics/metrics.hpp"

namespace platform::http {

// Where every request to a path or method outside the route table is counted, so that a caller
// cannot add series.
inline constexpr std::string_view kUnmatchedRoute = "unmatched";

class RouteMetrics {
 public:
  RouteMetrics(std::string_view method, std::string_view route);

  template <class Run>
  Response Measure(Run&& run) {
    InFlight in_flight;
    const auto start = Clock();
    Response r = run();
    Count(r, Clock() - start);
    return r;
  }

  // The counter of one outcome; exposed for tests.
  metrics::Counter Outcome(int status, int reply_code);

 private:
  struct InFlight {
    InFlight();
    ~InFlight();
  };
  static double Clock();
  void Count(const Response& r, double seconds);

  // The outcomes a route usually meets: an envelope code with status 200, or one of a few
  // statuses without an envelope. Others are looked up per request.
  static constexpr std::array<int, 15> kReplyCodes = {0,   1,   100,  101,  103,  104,  105, 106,
                                                      107, 108, 2000, 2001, 2002, 2003, 2004};
  static constexpr std::array<int, 5> kPlainStatuses = {200, 500, 404, 301, 307};
  static int Slot(int status, int reply_code);

  std::string method_;
  std::string route_;
  metrics::Histogram latency_;
  std::array<std::atomic<metrics::Counter>, kReplyCodes.size() + kPlainStatuses.size()> slots_{};
};

}  // namespace platform::http
