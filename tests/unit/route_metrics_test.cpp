// Requests counted by route template: each outcome of a route in its own series (the usual ones
// kept per route, the rare ones looked up), and every request outside the table in one series.
#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http.hpp"
#include "platform/metrics/metrics.hpp"
#include "platform/metrics/per_thread.hpp"
#include "support/metrics_text.hpp"

namespace {

using platform::http::Request;
using platform::http::Response;

// Answers what the body asks for: "throw", "status N" or an envelope code.
Response Answer(const Request& req) {
  if (req.body == "throw") throw std::runtime_error("boom");
  if (req.body.rfind("status ", 0) == 0) return Response::Text(std::stoi(req.body.substr(7)), "");
  Response r = Response::Json("{}");
  r.reply_code = std::stoi(req.body);
  return r;
}

Request Make(const std::string& method, const std::string& path, const std::string& body = "") {
  Request req;
  req.method = method;
  req.path = path;
  req.target = path;
  req.body = body;
  return req;
}

std::string Requests(const std::string& route, const std::string& method, const std::string& status,
                     const std::string& reply_code) {
  return testsupport::SeriesKey(
      "hr_http_requests_total",
      {{"route", route}, {"method", method}, {"status", status}, {"reply_code", reply_code}});
}

TEST(RouteMetrics, EachOutcomeOfARouteCountsInItsOwnSeries) {
  platform::http::Engine engine({platform::http::Recovery()}, true);
  engine.Group("/").POST("unit/answer", Answer);
  constexpr const char* kRoute = "/unit/answer";

  struct Case {
    std::string body;
    std::string status;
    std::string reply_code;
    int times;
  };
  const Case cases[] = {
      {"0", "200", "0", 3},        {"2001", "200", "2001", 2},  // kept per route, beside code 0
      {"7", "200", "7", 2},  // a code of no handler's: looked up each time
      {"throw", "500", "none", 1}, {"status 418", "418", "none", 2},
  };
  // Interleaved, so that a series kept for one outcome cannot take another's counts.
  int total = 0;
  for (int round = 0; round < 3; ++round)
    for (const auto& c : cases)
      if (round < c.times) {
        (void)engine.Dispatch(Make("POST", kRoute, c.body));
        ++total;
      }

  const std::string text = platform::metrics::Render();
  for (const auto& c : cases)
    EXPECT_EQ(testsupport::SeriesValue(text, Requests(kRoute, "POST", c.status, c.reply_code)),
              c.times)
        << c.body;
  EXPECT_EQ(testsupport::SeriesValue(
                text, testsupport::SeriesKey("hr_http_request_duration_seconds_count",
                                             {{"route", kRoute}, {"method", "POST"}})),
            total);
  EXPECT_EQ(testsupport::SeriesValue(text, "hr_http_requests_in_flight"), 0);
}

TEST(RouteMetrics, RequestsOutsideTheTableShareOneSeries) {
  platform::http::Engine engine({}, true);
  engine.Group("/").POST("unit/known", Answer);
  auto unmatched = [](const std::string& status) {
    return Requests("unmatched", "unmatched", status, "none");
  };
  const std::string before = platform::metrics::Render();

  struct Case {
    std::string method;
    std::string path;
  };
  const Case not_found[] = {{"POST", "/unit/unknown-1"},
                            {"POST", "/unit/unknown-2"},
                            {"GET", "/unit/known"},  // a method the route does not take
                            {"BREW", "/unit/unknown-3"}};
  for (const auto& c : not_found) (void)engine.Dispatch(Make(c.method, c.path));
  // The trailing-slash twin of a route is redirected, and counted outside the table too.
  (void)engine.Dispatch(Make("POST", "/unit/known/"));

  const std::string after = platform::metrics::Render();
  EXPECT_EQ(testsupport::SeriesValue(after, unmatched("404")) -
                testsupport::SeriesValue(before, unmatched("404")),
            4);
  EXPECT_EQ(testsupport::SeriesValue(after, unmatched("307")) -
                testsupport::SeriesValue(before, unmatched("307")),
            1);
  EXPECT_EQ(after.find("/unit/unknown"), std::string::npos);
  EXPECT_EQ(after.find("BREW"), std::string::npos);
}

// Each thread counts in its own copy. A second wave of threads, all alive at once and more than
// there are copies, takes back the copies the first wave freed and then shares: no count is lost
// either way.
TEST(RouteMetrics, CountsFromManyThreadsAddUp) {
  platform::http::Engine engine({platform::http::Recovery()}, true);
  engine.Group("/").POST("unit/threads", Answer);
  constexpr const char* kRoute = "/unit/threads";
  const std::string bodies[] = {"0", "status 404", "9"};  // kept, kept, rare
  constexpr int kEach = 200;

  auto work = [&engine, &bodies] {
    for (int i = 0; i < kEach; ++i)
      for (const auto& body : bodies) (void)engine.Dispatch(Make("POST", kRoute, body));
  };
  const std::size_t waves[] = {platform::metrics::ThreadSlots() / 2,
                               platform::metrics::ThreadSlots() + 3};
  std::size_t threads = 0;
  for (std::size_t wave : waves) {
    std::latch alive(static_cast<std::ptrdiff_t>(wave));
    std::vector<std::thread> running;
    for (std::size_t t = 0; t < wave; ++t)
      running.emplace_back([&] {
        alive.arrive_and_wait();
        work();
      });
    for (auto& t : running) t.join();
    threads += wave;
  }

  const std::string text = platform::metrics::Render();
  const double each = static_cast<double>(threads) * kEach;
  EXPECT_EQ(testsupport::SeriesValue(text, Requests(kRoute, "POST", "200", "0")), each);
  EXPECT_EQ(testsupport::SeriesValue(text, Requests(kRoute, "POST", "404", "none")), each);
  EXPECT_EQ(testsupport::SeriesValue(text, Requests(kRoute, "POST", "200", "9")), each);
  // The exposition puts le last, after the labels in order.
  const auto latency = [&](const std::string& suffix, const std::string& le = "") {
    std::string key = testsupport::SeriesKey("hr_http_request_duration_seconds" + suffix,
                                             {{"route", kRoute}, {"method", "POST"}});
    if (!le.empty()) key.insert(key.size() - 1, ",le=\"" + le + "\"");
    return testsupport::SeriesValue(text, key);
  };
  EXPECT_EQ(latency("_count"), 3 * each);
  EXPECT_EQ(latency("_bucket", "+Inf"), 3 * each);
  EXPECT_EQ(testsupport::SeriesValue(text, "hr_http_requests_in_flight"), 0);
}

}  // namespace
