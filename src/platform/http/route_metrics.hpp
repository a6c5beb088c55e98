// The series of one route template: its answers by HTTP status and envelope code, its latency,
// and the requests in flight of all routes. Made with the router, before serving. Measure()
// counts in the calling thread's own copy of the route's counts (see
// platform/metrics/per_thread.hpp): no lock, no label lookup and no atomic that another thread
// writes, for the usual outcomes; the copies are summed when /metrics is read. Safe from every
// I/O loop at once.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "platform/http/http.hpp"

namespace platform::http {

// Where every request to a path or method outside the route table is counted, so that a caller
// cannot add series.
inline constexpr std::string_view kUnmatchedRoute = "unmatched";

class RouteMetrics {
 public:
  RouteMetrics(std::string_view method, std::string_view route);

  template <class Run>
  Response Measure(Run&& run) {
    const InFlight in_flight;
    const auto start = std::chrono::steady_clock::now();
    Response r = run();
    Count(r, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return r;
  }

  // The outcomes a route usually meets: an envelope code with status 200, or one of a few
  // statuses without an envelope. Others are counted under a lock.
  static constexpr std::array<int, 15> kReplyCodes = {0,   1,   100,  101,  103,  104,  105, 106,
                                                      107, 108, 2000, 2001, 2002, 2003, 2004};
  static constexpr std::array<int, 5> kPlainStatuses = {200, 500, 404, 301, 307};
  static constexpr std::size_t kOutcomes = kReplyCodes.size() + kPlainStatuses.size();
  static constexpr std::array<double, 14> kBounds = {
      0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

  // The counts of every route of one method and template; lives as long as the process.
  struct Series;

 private:
  struct InFlight {
    InFlight();
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    std::size_t slot;
  };
  void Count(const Response& r, double seconds);

  Series* series_;
};

}  // namespace platform::http
