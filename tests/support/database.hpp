// Direct access to the test schemas for seeding rows and checking what handlers wrote.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/mysql/handle.hpp"
#include "platform/mysql/query.hpp"

namespace testsupport {

// A shared handle on a test schema (hrdb by default). Throws when it cannot be opened.
std::shared_ptr<platform::mysql::Handle> Db(const std::string& schema = "");

// The staff list's side tables, which triggers on `personnel` keep.
inline constexpr std::string_view kStaffListTables[] = {
    "staff_order", "staff_department", "staff_name_char", "staff_count", "staff_name_count"};

// TRUNCATE each table of the schema (with personnel, its side tables); throws on failure.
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
  return platform::record::ValueAs<std::string>(rows.rows[0][0]);
}

// An organization row; fields left out take the values most suites want.
struct OrgSeed {
  int64_t id = 0;
  std::string number = "";
  std::string name;
  int64_t superior = 0;
  int64_t type = 0;
  std::string abbreviation = "";
  int64_t state = 1;
  int64_t wechat = 0;
  int64_t time = 1000;
};

inline void SeedOrg(const OrgSeed& o) {
  MustExec(
      "INSERT INTO administrative_organization (id, number, name, superior, organization_type, "
      "abbreviation, time, state, wechat_organization_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      o.id, o.number, o.name, o.superior, o.type, o.abbreviation, o.time, o.state, o.wechat);
}

}  // namespace testsupport
