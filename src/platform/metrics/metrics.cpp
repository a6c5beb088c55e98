/*
 * Keeps the process's metric families in one Prometheus registry and writes them out as text.
 * Constructing a family registers it and notes its place in the order; With() then turns label
 * values into a small handle that points at one series. Computed families stay outside the
 * registry: only their callback is kept, and it is called at each exposition. Render() runs the
 * scrape hooks first, so that what they set is in the same text, then collects both sorts of
 * family, orders them together and serializes them. The hooks, the order and the computed list are
 * made on first use and have a mutex each.
 */
#include "platform/metrics/metrics.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

namespace platform::metrics {

namespace {

prometheus::Registry& TheRegistry() {
  // Never destroyed: series are updated from threads that may outlive static destruction.
  static auto* registry = new prometheus::Registry();
  return *registry;
}

struct Hooks {
  std::mutex mu;
  std::vector<std::function<void()>> list;
};

Hooks& TheHooks() {
  static auto* hooks = new Hooks();
  return *hooks;
}

// The order families are exposed in: the library's, by kind (counters, gauges, histograms),
// each kind in the order its families were made; computed families take their place among them.
struct Order {
  std::mutex mu;
  std::map<std::string, int> made;  // family name -> when it was made
};

Order& TheOrder() {
  static auto* order = new Order();
  return *order;
}

// Notes when a family was made and hands the same name back, so that it can stand inside a builder
// call. The reference is to the caller's own string and lives no longer than that.
const std::string& Made(const std::string& name) {
  Order& order = TheOrder();
  std::lock_guard lock(order.mu);
  // The size is read before the insertion, so the first name gets 0 and the second 1. A name
  // already present keeps its first number, since emplace does not overwrite.
  order.made.emplace(name, static_cast<int>(order.made.size()));
  return name;
}

int RankOf(prometheus::MetricType type) {
  switch (type) {
    case prometheus::MetricType::Counter:
      return 0;
    case prometheus::MetricType::Gauge:
      return 1;
    case prometheus::MetricType::Summary:
      return 2;
    case prometheus::MetricType::Histogram:
      return 3;
    default:
      return 4;
  }
}

struct Computed {
  prometheus::MetricType type;
  std::string name, help;
  std::vector<std::string> label_names;
  std::vector<double> bounds;
  // Called without any lock of this code held; it returns one Sample per series.
  std::function<std::vector<Sample>()> collect;
};

struct ComputedList {
  std::mutex mu;
  std::vector<std::shared_ptr<const Computed>> list;
};

ComputedList& TheComputed() {
  static auto* computed = new ComputedList();
  return *computed;
}

// One computed family as the library's own Collect would give it.
prometheus::MetricFamily CollectComputed(const Computed& c) {
  prometheus::MetricFamily family{c.name, c.help, c.type, {}};
  for (Sample& s : c.collect()) {
    // Checked before the loop below, which indexes the sample's values by the position of the
    // label names.
    if (s.label_values.size() != c.label_names.size())
      throw std::logic_error("metrics: wrong number of labels");
    prometheus::ClientMetric m;
    for (size_t i = 0; i < c.label_names.size(); ++i)
      m.label.push_back({c.label_names[i], std::move(s.label_values[i])});
    // The library keeps labels in a map: ascending by name.
    std::sort(m.label.begin(), m.label.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    switch (c.type) {
      case prometheus::MetricType::Counter:
        m.counter.value = s.value;
        break;
      case prometheus::MetricType::Gauge:
        m.gauge.value = s.value;
        break;
      default: {
        // One count more than there are bounds: the last is for observations above the highest
        // bound.
        if (s.bucket_counts.size() != c.bounds.size() + 1)
          throw std::logic_error("metrics: wrong number of buckets");
        uint64_t cumulative = 0;
        for (size_t i = 0; i < s.bucket_counts.size(); ++i) {
          // The exposition wants running totals. With bounds {1, 5} and counts {2, 3, 1} the
          // buckets become 2 up to 1, 5 up to 5 and 6 up to infinity, and the sample count is 6.
          cumulative += s.bucket_counts[i];
          m.histogram.bucket.push_back({cumulative, i < c.bounds.size()
                                                        ? c.bounds[i]
                                                        : std::numeric_limits<double>::infinity()});
        }
        m.histogram.sample_count = cumulative;
        m.histogram.sample_sum = s.sum;
      }
    }
    family.metric.push_back(std::move(m));
  }
  return family;
}

prometheus::Labels LabelsOf(const std::vector<std::string>& names, LabelValues values) {
  // A mismatch is a fault of the caller's fixed code, found by its first run.
  if (names.size() != values.size()) throw std::logic_error("metrics: wrong number of labels");
  // Names and values are paired by position, but the map sorts by name, so equal values give an
  // equal key and With() finds the same series again.
  prometheus::Labels labels;
  auto value = values.begin();
  for (const auto& name : names) labels.emplace(name, std::string(*value++));
  return labels;
}

}  // namespace

void Counter::Increment(double by) const {
  if (series_) series_->Increment(by);
}
double Counter::Value() const { return series_ ? series_->Value() : 0; }

void Gauge::Set(double value) const {
  if (series_) series_->Set(value);
}
void Gauge::Increment(double by) const {
  if (series_) series_->Increment(by);
}
void Gauge::Decrement(double by) const {
  if (series_) series_->Decrement(by);
}
double Gauge::Value() const { return series_ ? series_->Value() : 0; }

void Histogram::Observe(double value) const {
  if (series_) series_->Observe(value);
}

CounterFamily::CounterFamily(std::string name, std::string help,
                             std::vector<std::string> label_names)
    : family_(&prometheus::BuildCounter().Name(Made(name)).Help(help).Register(TheRegistry())),
      label_names_(std::move(label_names)) {}

Counter CounterFamily::With(LabelValues values) const {
  // Add returns the series already there for these labels or makes it. The handle keeps a bare
  // pointer, which stays good because the registry is never destroyed and nothing here removes a
  // series.
  return Counter(&family_->Add(LabelsOf(label_names_, values)));
}

GaugeFamily::GaugeFamily(std::string name, std::string help, std::vector<std::string> label_names)
    : family_(&prometheus::BuildGauge().Name(Made(name)).Help(help).Register(TheRegistry())),
      label_names_(std::move(label_names)) {}

Gauge GaugeFamily::With(LabelValues values) const {
  return Gauge(&family_->Add(LabelsOf(label_names_, values)));
}

HistogramFamily::HistogramFamily(std::string name, std::string help,
                                 std::vector<std::string> label_names, std::vector<double> bounds)
    : family_(&prometheus::BuildHistogram().Name(Made(name)).Help(help).Register(TheRegistry())),
      label_names_(std::move(label_names)),
      bounds_(std::move(bounds)) {}

Histogram HistogramFamily::With(LabelValues values) const {
  // The family holds the bounds because the library wants them with each new series; this way its
  // series share the same buckets.
  return Histogram(&family_->Add(LabelsOf(label_names_, values), bounds_));
}

void OnScrape(std::function<void()> hook) {
  Hooks& hooks = TheHooks();
  std::lock_guard lock(hooks.mu);
  hooks.list.push_back(std::move(hook));
}

std::string Render() {
  {
    Hooks& hooks = TheHooks();
    std::lock_guard lock(hooks.mu);
    // Hooks run with the list locked, which keeps them one at a time. A hook must therefore not
    // call OnScrape or Render, as either would lock the same mutex again.
    for (const auto& hook : hooks.list) hook();
  }
  std::vector<std::shared_ptr<const Computed>> computed;
  {
    ComputedList& all = TheComputed();
    std::lock_guard lock(all.mu);
    // Only the pointers are copied, so the callbacks run after the lock is released and a slow one
    // does not hold up AddComputedFamily.
    computed = all.list;
  }
  std::vector<prometheus::MetricFamily> families = TheRegistry().Collect();
  for (const auto& c : computed) {
    prometheus::MetricFamily family = CollectComputed(*c);
    if (!family.metric.empty()) families.push_back(std::move(family));
  }
  {
    Order& order = TheOrder();
    std::lock_guard lock(order.mu);
    auto key = [&order](const prometheus::MetricFamily& f) {
      const auto it = order.made.find(f.name);
      // Kind decides first, then age. A name that was never noted sorts last within its kind, and
      // the stable sort leaves such families in the order they came.
      return std::pair(RankOf(f.type),
                       it == order.made.end() ? std::numeric_limits<int>::max() : it->second);
    };
    std::stable_sort(families.begin(), families.end(),
                     [&key](const auto& a, const auto& b) { return key(a) < key(b); });
  }
  std::ostringstream out;
  prometheus::TextSerializer().Serialize(out, families);
  return std::move(out).str();
}

void AddComputedFamily(Kind kind, std::string name, std::string help,
                       std::vector<std::string> label_names, std::vector<double> bounds,
                       std::function<std::vector<Sample>()> collect) {
  const prometheus::MetricType type = kind == Kind::kCounter ? prometheus::MetricType::Counter
                                      : kind == Kind::kGauge ? prometheus::MetricType::Gauge
                                                             : prometheus::MetricType::Histogram;
  // Made returns a reference, so the name is copied here and not moved. The family takes its place
  // in the order now, before it has given any sample.
  auto c = std::make_shared<const Computed>(Computed{type, Made(name), std::move(help),
                                                     std::move(label_names), std::move(bounds),
                                                     std::move(collect)});
  ComputedList& all = TheComputed();
  std::lock_guard lock(all.mu);
  all.list.push_back(std::move(c));
}

void SetSchemaVersion(int64_t version) {
  // Made at the first call and not at start-up: until then the registry does not know the family,
  // which keeps it out of the exposition.
  static const GaugeFamily family("hr_schema_version",
                                  "Number of the last schema migration applied.");
  family.With().Set(static_cast<double>(version));
}

void SetSchemaPending(int64_t scripts) {
  static const GaugeFamily family("hr_schema_pending_scripts",
                                  "Schema scripts the binary carries that have not run yet.");
  family.With().Set(static_cast<double>(scripts));
}

}  // namespace platform::metrics
