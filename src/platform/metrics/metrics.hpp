// Process-wide metrics: families of counters, gauges and histograms, registered once, and the
// text exposition of them all. A series is looked up by its label values once (that takes the
// library's lock) and then kept: updating a counter or gauge is a lock-free atomic, observing a
// histogram takes the library's own short lock. Series updated on every request are kept by
// their owner instead (per thread, see per_thread.hpp) and handed over as computed families,
// summed at each exposition. Every call is safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace prometheus {
class Counter;
class Gauge;
class Histogram;
template <typename T>
class Family;
}  // namespace prometheus

namespace platform::metrics {

// One series of a family. A default-made one is detached: its updates do nothing.
class Counter {
 public:
  Counter() = default;
  void Increment(double by = 1) const;
  double Value() const;
  bool Attached() const { return series_ != nullptr; }

 private:
  friend class CounterFamily;
  explicit Counter(prometheus::Counter* series) : series_(series) {}
  prometheus::Counter* series_ = nullptr;
};

class Gauge {
 public:
  Gauge() = default;
  void Set(double value) const;
  void Increment(double by = 1) const;
  void Decrement(double by = 1) const;
  double Value() const;

 private:
  friend class GaugeFamily;
  explicit Gauge(prometheus::Gauge* series) : series_(series) {}
  prometheus::Gauge* series_ = nullptr;
};

class Histogram {
 public:
  Histogram() = default;
  void Observe(double value) const;

 private:
  friend class HistogramFamily;
  explicit Histogram(prometheus::Histogram* series) : series_(series) {}
  prometheus::Histogram* series_ = nullptr;
};

// Label values in the order of the family's label names.
using LabelValues = std::initializer_list<std::string_view>;

// A family lives as long as the process; With() of equal values gives the same series.
class CounterFamily {
 public:
  CounterFamily(std::string name, std::string help, std::vector<std::string> label_names = {});
  Counter With(LabelValues values = {}) const;

 private:
  prometheus::Family<prometheus::Counter>* family_;
  std::vector<std::string> label_names_;
};

class GaugeFamily {
 public:
  GaugeFamily(std::string name, std::string help, std::vector<std::string> label_names = {});
  Gauge With(LabelValues values = {}) const;

 private:
  prometheus::Family<prometheus::Gauge>* family_;
  std::vector<std::string> label_names_;
};

class HistogramFamily {
 public:
  // bounds: the upper bounds of the buckets, ascending (an infinite one is added).
  HistogramFamily(std::string name, std::string help, std::vector<std::string> label_names,
                  std::vector<double> bounds);
  Histogram With(LabelValues values = {}) const;

 private:
  prometheus::Family<prometheus::Histogram>* family_;
  std::vector<std::string> label_names_;
  std::vector<double> bounds_;
};

// One series of a computed family, as its owner sums it when the exposition is read.
struct Sample {
  std::vector<std::string> label_values;  // in the order of the family's label names
  double value = 0;                       // a counter's or gauge's
  std::vector<uint64_t> bucket_counts;    // a histogram's, per bucket (not cumulative), +Inf last
  double sum = 0;                         // a histogram's sum of observations
};

enum class Kind { kCounter, kGauge, kHistogram };

// A family whose series its owner computes at every exposition, exposed exactly as a library
// family of the same kind, labels and bounds would be: a family with no series is left out.
// collect may run on several threads at once.
void AddComputedFamily(Kind kind, std::string name, std::string help,
                       std::vector<std::string> label_names, std::vector<double> bounds,
                       std::function<std::vector<Sample>()> collect);

// Runs before every exposition, to bring gauges that are read rather than updated (pool sizes)
// up to date. Hooks run one at a time, in the order added.
void OnScrape(std::function<void()> hook);

// Every family in the text exposition format.
std::string Render();
inline constexpr std::string_view kContentType = "text/plain; version=0.0.4; charset=utf-8";

// The number of the last schema migration applied. Absent from the exposition until set.
void SetSchemaVersion(int64_t version);
// How many schema scripts the binary carries that have not run yet; the service serves meanwhile.
// Absent from the exposition until set.
void SetSchemaPending(int64_t scripts);

}  // namespace platform::metrics
