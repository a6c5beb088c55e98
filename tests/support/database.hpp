// Direct access to the test schemas for seeding rows and checking what handlers wrote.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/mysql/handle.hpp"
#include "platform/mysql/query.hpp"

namespace testsupport {

// A shared handle on a test schema (hrdb by default). Throws when it cannot be opened.
std::shared_ptr<platform::mysql::Handle> Db(const std::string& schema = "");

// TRUNCATE each table of the schema; throws on failure.
void Truncate(std::initializer_list<std::string_view> tables, const std::string& schema = "");

// Runs a statement and throws on failure (for fixtures).
template <class... A>
void MustExec(std::string_view sql, const A&... args) {
  auto s = platform::mysql::Exec(Db(), sql, args...);
  if (!s.IsOk()) throw std::runtime_error("fixture statement failed: " + s.Message());
}

// The single value of a one-row, one-column query, as text ("" for NULL or no row).
template <class... A>
std::string Scalar(std::string_view sql, const A&... args) {
  platform::mysql::Rows rows;
  auto s = platform::mysql::Select(Db(), rows, sql, args...);
  if (!s.IsOk()) throw std::runtime_error("fixture query failed: " + s.Message());
  if (rows.rows.empty() || rows.rows[0].empty()) return "";
  return platform::record::detail::Convert<std::string>(rows.rows[0][0]);
}

}  // namespace testsupport
