#include "platform/http/route_metrics.hpp"

#include <chrono>

namespace platform::http {

namespace {

const metrics::CounterFamily& Requests() {
  static const metrics::CounterFamily family(
      "hr_http_requests_total",
      "Requests answered, by route template, HTTP status and envelope code (\"none\" for an "
      "answer that is not an envelope).",
      {"route", "method", "status", "reply_code"});
  return family;
}

const metrics::HistogramFamily& Latency() {
  static const metrics::HistogramFamily family(
      "hr_http_request_duration_seconds", "Time from routing a request to its answer.",
      {"route", "method"},
      {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10});
  return family;
}

const metrics::Gauge& InFlightGauge() {
  static const metrics::Gauge gauge =
      metrics::GaugeFamily("hr_http_requests_in_flight", "Requests being answered.").With();
  return gauge;
}

}  // namespace

RouteMetrics::RouteMetrics(std::string_view method, std::string_view route)
    : method_(method), route_(route), latency_(Latency().With({route_, method_})) {
  InFlightGauge();  // the gauge shows 0 before the first request
}

RouteMetrics::InFlight::InFlight() { InFlightGauge().Increment(); }
RouteMetrics::InFlight::~InFlight() { InFlightGauge().Decrement(); }

double RouteMetrics::Clock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int RouteMetrics::Slot(int status, int reply_code) {
  if (reply_code == kNoReplyCode) {
    for (size_t i = 0; i < kPlainStatuses.size(); ++i)
      if (kPlainStatuses[i] == status) return static_cast<int>(kReplyCodes.size() + i);
    return -1;
  }
  if (status != 200) return -1;
  for (size_t i = 0; i < kReplyCodes.size(); ++i)
    if (kReplyCodes[i] == reply_code) return static_cast<int>(i);
  return -1;
}

metrics::Counter RouteMetrics::Outcome(int status, int reply_code) {
  const int slot = Slot(status, reply_code);
  if (slot >= 0) {
    metrics::Counter kept = slots_[slot].load(std::memory_order_acquire);
    if (kept.Attached()) return kept;
  }
  const std::string status_text = std::to_string(status);
  const std::string code_text = reply_code == kNoReplyCode ? "none" : std::to_string(reply_code);
  metrics::Counter found = Requests().With({route_, method_, status_text, code_text});
  // Two loops may both look it up first; the library gives both the same series.
  if (slot >= 0) slots_[slot].store(found, std::memory_order_release);
  return found;
}

void RouteMetrics::Count(const Response& r, double seconds) {
  Outcome(r.status, r.reply_code).Increment();
  latency_.Observe(seconds);
}

}  // namespace platform::http
