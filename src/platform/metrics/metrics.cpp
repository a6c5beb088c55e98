#include "platform/metrics/metrics.hpp"

#include <mutex>
#include <sstream>
#include <stdexcept>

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

prometheus::Labels LabelsOf(const std::vector<std::string>& names, LabelValues values) {
  // A mismatch is a fault of the caller's fixed code, found by its first run.
  if (names.size() != values.size()) throw std::logic_error("metrics: wrong number of labels");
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
    : family_(&prometheus::BuildCounter().Name(name).Help(help).Register(TheRegistry())),
      label_names_(std::move(label_names)) {}

Counter CounterFamily::With(LabelValues values) const {
  return Counter(&family_->Add(LabelsOf(label_names_, values)));
}

GaugeFamily::GaugeFamily(std::string name, std::string help, std::vector<std::string> label_names)
    : family_(&prometheus::BuildGauge().Name(name).Help(help).Register(TheRegistry())),
      label_names_(std::move(label_names)) {}

Gauge GaugeFamily::With(LabelValues values) const {
  return Gauge(&family_->Add(LabelsOf(label_names_, values)));
}

HistogramFamily::HistogramFamily(std::string name, std::string help,
                                 std::vector<std::string> label_names, std::vector<double> bounds)
    : family_(&prometheus::BuildHistogram().Name(name).Help(help).Register(TheRegistry())),
      label_names_(std::move(label_names)),
      bounds_(std::move(bounds)) {}

Histogram HistogramFamily::With(LabelValues values) const {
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
    for (const auto& hook : hooks.list) hook();
  }
  std::ostringstream out;
  prometheus::TextSerializer().Serialize(out, TheRegistry().Collect());
  return std::move(out).str();
}

void SetSchemaVersion(int64_t version) {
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
