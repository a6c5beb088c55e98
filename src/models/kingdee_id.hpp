// The one condition on a Kingdee id column (kingdeeid, or d_king of duties_class_leve). Kingdee
// ids match byte for byte, yet the column's collation would also take "K1" or "k1 " for "k1";
// BINARY alone keeps the column from its index. So the collation's comparison finds the
// candidates through the index and the binary one keeps the exact ones. Stateless.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mysql/query.hpp"

namespace models {

// Rows whose column holds exactly id.
inline platform::mysql::Query& WhereKingdeeId(platform::mysql::Query& q, std::string_view column,
                                              const std::string& id) {
  const std::string c = "`" + std::string(column) + "`";
  return q.Where(c + " = ? AND BINARY " + c + " = ?", id, id);
}

// Rows whose column holds exactly one of ids; an empty list matches nothing.
inline platform::mysql::Query& WhereKingdeeIdIn(platform::mysql::Query& q, std::string_view column,
                                                const std::vector<std::string>& ids) {
  const std::string c = "`" + std::string(column) + "`";
  return q.Where(c + " IN ? AND BINARY " + c + " IN ?", ids, ids);
}

inline platform::mysql::Query WhereKingdeeId(platform::mysql::Query&& q, std::string_view column,
                                             const std::string& id) {
  WhereKingdeeId(q, column, id);
  return std::move(q);
}
inline platform::mysql::Query WhereKingdeeIdIn(platform::mysql::Query&& q, std::string_view column,
                                               const std::vector<std::string>& ids) {
  WhereKingdeeIdIn(q, column, ids);
  return std::move(q);
}

}  // namespace models
