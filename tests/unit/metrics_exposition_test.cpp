// A computed family (series summed by their owner at each exposition) reads exactly as a library
// family of the same kind, labels and values: the request series moved from one to the other
// and scrapers must not see the difference.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/metrics/metrics.hpp"

namespace {

using platform::metrics::Kind;
using platform::metrics::Sample;

// The lines of one family (HELP, TYPE and series), its name replaced by "F", so that two
// families can be compared.
std::string Block(const std::string& exposition, const std::string& name) {
  std::istringstream in(exposition);
  std::string line, out;
  while (std::getline(in, line)) {
    const std::size_t at = line.rfind("# ", 0) == 0 ? 7 : 0;  // after "# HELP " or "# TYPE "
    const std::size_t end = at + name.size();
    if (line.size() <= end || line.compare(at, name.size(), name) != 0) continue;
    if (line[end] != ' ' && line[end] != '{' && line[end] != '_') continue;
    out += line.substr(0, at) + "F" + line.substr(end) + '\n';
  }
  return out;
}

TEST(ComputedFamily, ReadsAsTheLibraryFamilyWithTheSameValues) {
  const std::vector<double> bounds = {0.001, 0.01, 1};
  const std::vector<double> observed = {0.0004, 0.001, 0.003, 0.25, 7};  // 0.001: on a bound
  const platform::metrics::HistogramFamily library_histogram(
      "unit_library_seconds", "Help with \"quotes\" and a \\.", {"route", "method"}, bounds);
  const auto histogram = library_histogram.With({"/a", "GET"});
  for (double v : observed) histogram.Observe(v);
  Sample latency{{"/a", "GET"}, 0, {2, 1, 1, 1}, 0};
  for (double v : observed) latency.sum += v;
  platform::metrics::AddComputedFamily(Kind::kHistogram, "unit_computed_seconds",
                                       "Help with \"quotes\" and a \\.", {"route", "method"},
                                       bounds, [latency] { return std::vector{latency}; });

  // Label names not in order: the exposition sorts them.
  const platform::metrics::CounterFamily library_counter("unit_library_total", "Counted.",
                                                         {"zone", "code"});
  library_counter.With({"north", "7"}).Increment(41);
  platform::metrics::AddComputedFamily(Kind::kCounter, "unit_computed_total", "Counted.",
                                       {"zone", "code"}, {}, [] {
                                         return std::vector<Sample>{{{"north", "7"}, 41, {}, 0}};
                                       });

  const platform::metrics::GaugeFamily library_gauge("unit_library_level", "Level.");
  library_gauge.With().Set(-3);
  platform::metrics::AddComputedFamily(Kind::kGauge, "unit_computed_level", "Level.", {}, {}, [] {
    return std::vector<Sample>{{{}, -3, {}, 0}};
  });

  // A family without series is left out, HELP and TYPE lines too.
  platform::metrics::AddComputedFamily(Kind::kCounter, "unit_computed_empty_total", "None yet.", {},
                                       {}, [] { return std::vector<Sample>{}; });

  const std::string text = platform::metrics::Render();
  struct Case {
    std::string library, computed;
  };
  const Case cases[] = {{"unit_library_seconds", "unit_computed_seconds"},
                        {"unit_library_total", "unit_computed_total"},
                        {"unit_library_level", "unit_computed_level"}};
  for (const auto& c : cases) {
    const std::string expected = Block(text, c.library);
    EXPECT_NE(expected, "") << c.library;
    EXPECT_EQ(Block(text, c.computed), expected) << c.computed;
  }
  EXPECT_EQ(text.find("unit_computed_empty_total"), std::string::npos);
}

}  // namespace
