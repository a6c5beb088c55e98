// Test helpers shared by the personnel suites (staff creation, the Kingdee push).
#pragma once

#include <string>

#include "support/database.hpp"

namespace personneltest {

// While alive, every read of table that can reach the rows whose column equals value fails,
// while inserts still succeed: the table is swapped for an insertable view whose filter raises
// an error ("Subquery returns more than 1 row") when it meets such a row. value is a fixture
// literal without quotes.
class RefusedReads {
 public:
  RefusedReads(std::string schema, std::string table, const std::string& column,
               const std::string& value)
      : schema_(std::move(schema)), table_(std::move(table)) {
    Run("RENAME TABLE `" + table_ + "` TO `" + table_ + "_held`", true);
    Run("CREATE VIEW `" + table_ + "` AS SELECT * FROM `" + table_ + "_held` WHERE `" + column +
            "` <> '" + value + "' OR (SELECT 1 UNION SELECT 2) = 1",
        true);
  }
  RefusedReads(const RefusedReads&) = delete;
  RefusedReads& operator=(const RefusedReads&) = delete;
  ~RefusedReads() {
    Run("DROP VIEW IF EXISTS `" + table_ + "`", false);
    Run("RENAME TABLE `" + table_ + "_held` TO `" + table_ + "`", false);
  }

 private:
  void Run(const std::string& sql, bool must) const {
    auto s = platform::mysql::Exec(testsupport::Db(schema_), sql);
    if (!s.IsOk() && must) throw std::runtime_error("fixture statement failed: " + s.Message());
  }
  std::string schema_;
  std::string table_;
};

}  // namespace personneltest
