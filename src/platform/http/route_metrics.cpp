#include "platform/http/route_metrics.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/metrics/metrics.hpp"
#include "platform/metrics/per_thread.hpp"

namespace platform::http {

struct RouteMetrics::Series {
  // One thread slot's counts.
  struct Counts {
    std::array<metrics::SlotCount, kOutcomes> outcomes;
    std::array<metrics::SlotCount, kBounds.size() + 1> buckets;  // +Inf last
    metrics::SlotSum sum;
  };

  std::string route, method;
  metrics::PerThread<Counts> counts;
  // The outcomes outside kReplyCodes and kPlainStatuses, by status and reply code: rare.
  std::mutex rare_mu;
  std::map<std::pair<int, int>, uint64_t> rare;
};

namespace {

struct AllSeries {
  std::mutex mu;
  std::vector<std::unique_ptr<RouteMetrics::Series>> list;  // in the order made
};

AllSeries& TheSeries() {
  // Never destroyed: the loops may still count while the process ends.
  static auto* all = new AllSeries();
  return *all;
}

metrics::PerThread<metrics::SlotLevel>& InFlightLevels() {
  static auto* levels = new metrics::PerThread<metrics::SlotLevel>();
  return *levels;
}

std::pair<int, int> OutcomeOf(std::size_t slot) {
  constexpr auto& codes = RouteMetrics::kReplyCodes;
  if (slot < codes.size()) return {200, codes[slot]};
  return {RouteMetrics::kPlainStatuses[slot - codes.size()], kNoReplyCode};
}

int OutcomeSlot(int status, int reply_code) {
  constexpr auto& codes = RouteMetrics::kReplyCodes;
  constexpr auto& plain = RouteMetrics::kPlainStatuses;
  if (reply_code == kNoReplyCode) {
    for (std::size_t i = 0; i < plain.size(); ++i)
      if (plain[i] == status) return static_cast<int>(codes.size() + i);
    return -1;
  }
  if (status != 200) return -1;
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == reply_code) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> RequestLabels(const RouteMetrics::Series& s, std::pair<int, int> outcome) {
  const auto [status, reply_code] = outcome;
  return {s.route, s.method, std::to_string(status),
          reply_code == kNoReplyCode ? "none" : std::to_string(reply_code)};
}

// A series appears with its first count, as a library counter made on first use would.
std::vector<metrics::Sample> CollectRequests() {
  std::vector<metrics::Sample> out;
  AllSeries& all = TheSeries();
  std::lock_guard lock(all.mu);
  for (const auto& s : all.list) {
    for (std::size_t o = 0; o < RouteMetrics::kOutcomes; ++o) {
      uint64_t n = 0;
      for (std::size_t t = 0; t < s->counts.Slots(); ++t) n += s->counts.At(t).outcomes[o].Get();
      if (n != 0) out.push_back({RequestLabels(*s, OutcomeOf(o)), static_cast<double>(n), {}, 0});
    }
    std::lock_guard rare_lock(s->rare_mu);
    for (const auto& [outcome, n] : s->rare)
      out.push_back({RequestLabels(*s, outcome), static_cast<double>(n), {}, 0});
  }
  return out;
}

// Every route has its latency series from the start, empty until its first request.
std::vector<metrics::Sample> CollectLatency() {
  std::vector<metrics::Sample> out;
  AllSeries& all = TheSeries();
  std::lock_guard lock(all.mu);
  for (const auto& s : all.list) {
    metrics::Sample sample{
        {s->route, s->method}, 0, std::vector<uint64_t>(RouteMetrics::kBounds.size() + 1), 0};
    for (std::size_t t = 0; t < s->counts.Slots(); ++t) {
      const auto& c = s->counts.At(t);
      for (std::size_t b = 0; b < c.buckets.size(); ++b)
        sample.bucket_counts[b] += c.buckets[b].Get();
      sample.sum += c.sum.Get();
    }
    out.push_back(std::move(sample));
  }
  return out;
}

std::vector<metrics::Sample> CollectInFlight() {
  int64_t n = 0;
  const auto& levels = InFlightLevels();
  for (std::size_t t = 0; t < levels.Slots(); ++t) n += levels.At(t).Get();
  return {{{}, static_cast<double>(n), {}, 0}};
}

void RegisterFamilies() {
  metrics::AddComputedFamily(
      metrics::Kind::kCounter, "hr_http_requests_total",
      "Requests answered, by route template, HTTP status and envelope code (\"none\" for an "
      "answer that is not an envelope).",
      {"route", "method", "status", "reply_code"}, {}, CollectRequests);
  metrics::AddComputedFamily(metrics::Kind::kHistogram, "hr_http_request_duration_seconds",
                             "Time from routing a request to its answer.", {"route", "method"},
                             {RouteMetrics::kBounds.begin(), RouteMetrics::kBounds.end()},
                             CollectLatency);
  metrics::AddComputedFamily(metrics::Kind::kGauge, "hr_http_requests_in_flight",
                             "Requests being answered.", {}, {}, CollectInFlight);
}

// The series of one method and template, made at its first route: two engines with the same
// route count in one series, which outlives them.
RouteMetrics::Series* SeriesOf(std::string_view method, std::string_view route) {
  static std::once_flag registered;
  std::call_once(registered, RegisterFamilies);
  AllSeries& all = TheSeries();
  std::lock_guard lock(all.mu);
  for (const auto& s : all.list)
    if (s->method == method && s->route == route) return s.get();
  all.list.push_back(std::make_unique<RouteMetrics::Series>());
  all.list.back()->route = route;
  all.list.back()->method = method;
  return all.list.back().get();
}

}  // namespace

RouteMetrics::RouteMetrics(std::string_view method, std::string_view route)
    : series_(SeriesOf(method, route)) {}

RouteMetrics::InFlight::InFlight() : slot(metrics::ThreadSlot().index) {
  InFlightLevels().At(slot).Add(1);
}
// The slot it was raised in, even if the request ends on another thread.
RouteMetrics::InFlight::~InFlight() { InFlightLevels().At(slot).Add(-1); }

void RouteMetrics::Count(const Response& r, double seconds) {
  const metrics::Slot mine = metrics::ThreadSlot();
  Series::Counts& c = series_->counts.At(mine.index);
  const int slot = OutcomeSlot(r.status, r.reply_code);
  if (slot >= 0) {
    c.outcomes[static_cast<std::size_t>(slot)].Add(1, mine.owned);
  } else {
    std::lock_guard lock(series_->rare_mu);
    ++series_->rare[{r.status, r.reply_code}];
  }
  // The first bound at or above the value, as the library's histogram picks it.
  const auto bucket = std::lower_bound(kBounds.begin(), kBounds.end(), seconds) - kBounds.begin();
  c.buckets[static_cast<std::size_t>(bucket)].Add(1, mine.owned);
  c.sum.Add(seconds, mine.owned);
}

}  // namespace platform::http
