// GovThreeList over 10 000 organizations shaped like a real group (one group, 20 companies,
// 10 departments each, units under the departments), against the plain recursive build that
// scans the whole list at every node; plus the whole answer (build, write the JSON text, free)
// for that group and for a chain of the same size, which should cost the same.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "models/organization_out.hpp"
#include "models/organization_rules.hpp"

namespace {

using models::govThree;
using models::OutGovCont;

constexpr int kOrganizations = 10000;
constexpr int kCompanies = 20;
constexpr int kDepartmentsPerCompany = 10;

OutGovCont Org(int64_t id, int64_t superior, int64_t level) {
  OutGovCont o;
  o.Id = id;
  o.Superior = superior;
  o.Number = "N" + std::to_string(id);
  o.Name = "单位" + std::to_string(id);
  o.OrganizationType = level;
  o.Level = level;
  o.State = 1;
  return o;
}

// In id order, as the list query returns them.
std::vector<OutGovCont> GroupList() {
  std::vector<OutGovCont> list;
  list.reserve(kOrganizations);
  int64_t next = 1;
  list.push_back(Org(next++, 0, 1));
  std::vector<int64_t> departments;
  for (int c = 0; c < kCompanies; ++c) {
    int64_t company = next++;
    list.push_back(Org(company, 1, 2));
    for (int d = 0; d < kDepartmentsPerCompany; ++d) {
      departments.push_back(next);
      list.push_back(Org(next++, company, 3));
    }
  }
  for (size_t u = 0; next <= kOrganizations; ++u)
    list.push_back(Org(next++, departments[u % departments.size()], 4));
  return list;
}

std::vector<govThree> Recursive(int64_t parent, const std::vector<OutGovCont>& list) {
  std::vector<govThree> out;
  for (const auto& item : list)
    if (item.Superior == parent) out.push_back(govThree{item, Recursive(item.Id, list)});
  return out;
}

void BM_GovThreeList(benchmark::State& state) {
  const auto list = GroupList();
  for (auto _ : state) benchmark::DoNotOptimize(models::GovThreeList(0, list));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_GovThreeList)->Unit(benchmark::kMillisecond);

void BM_GovThreeRecursive(benchmark::State& state) {
  const auto list = GroupList();
  for (auto _ : state) benchmark::DoNotOptimize(Recursive(0, list));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_GovThreeRecursive)->Unit(benchmark::kMillisecond);

// One organization under the other, listed deepest first.
std::vector<OutGovCont> ChainList() {
  std::vector<OutGovCont> list;
  list.reserve(kOrganizations);
  for (int64_t id = kOrganizations; id >= 1; --id) list.push_back(Org(id, id - 1, 3));
  return list;
}

template <std::vector<OutGovCont> (*Shape)()>
void BM_GovThreeAnswer(benchmark::State& state) {
  const auto list = Shape();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    models::AppendGovThreeJson(text, models::GovThreeList(0, list));
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK_TEMPLATE(BM_GovThreeAnswer, GroupList)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GovThreeAnswer, ChainList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
