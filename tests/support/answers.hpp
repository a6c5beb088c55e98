// Shapes of the answers the integration suites compare against: the paged list and the ids of
// its rows.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace testsupport {

// The data of a paged answer; count is the length of this page's list unless given.
inline nlohmann::ordered_json Paged(nlohmann::ordered_json list, int64_t page, int64_t page_size,
                                    int64_t total, int64_t count = -1) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["count"] = count < 0 ? static_cast<int64_t>(list.size()) : count;
  j["list"] = std::move(list);
  j["page"] = page;
  j["pageSize"] = page_size;
  j["total"] = total;
  return j;
}

// The ids of a paged answer's rows, in order.
template <class J>
std::vector<int64_t> ListIds(const J& answer) {
  std::vector<int64_t> ids;
  for (const auto& row : answer["data"]["list"]) ids.push_back(row["id"].template get<int64_t>());
  return ids;
}

}  // namespace testsupport
