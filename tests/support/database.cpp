/*
 * Opens the test schemas on demand and empties their tables. Db keeps one handle per schema name
 * in a static map for the whole process, and Truncate runs each statement through it, throwing at
 * the first that fails.
 */
#include "support/database.hpp"

#include <map>
#include <mutex>
#include <stdexcept>

#include "support/test_env.hpp"

namespace testsupport {

std::shared_ptr<platform::mysql::Handle> Db(const std::string& schema) {
  static std::mutex mu;
  static std::map<std::string, std::shared_ptr<platform::mysql::Handle>> handles;
  // Resolved before the lookup, so "" and the default schema's own name share one handle.
  const std::string name = schema.empty() ? testenv::HrSchema() : schema;
  std::lock_guard lock(mu);
  // A new name starts as a null entry. If opening fails it stays null, and the next call tries
  // again.
  auto& h = handles[name];
  if (!h) {
    platform::mysql::Options o;
    o.port = testenv::MysqlPort();
    o.user = testenv::MysqlUser();
    o.password = testenv::MysqlPassword();
    o.schema = name;
    o.max_open_conns = 4;
    std::string error;
    h = platform::mysql::Handle::Open(o, &error);
    if (!h) throw std::runtime_error("cannot open test schema " + name + ": " + error);
  }
  return h;
}

void Truncate(std::initializer_list<std::string_view> tables, const std::string& schema) {
  auto truncate = [&](std::string_view t) {
    auto s = platform::mysql::Exec(Db(schema), "TRUNCATE TABLE " + std::string(t));
    if (!s.IsOk()) throw std::runtime_error("truncate failed: " + s.Message());
  };
  for (auto t : tables) {
    truncate(t);
    // TRUNCATE fires no trigger: the staff list's side tables are emptied with their table.
    if (t == "personnel")
      for (auto side : kStaffListTables) truncate(side);
  }
}

}  // namespace testsupport
