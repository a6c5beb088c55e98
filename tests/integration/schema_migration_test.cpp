// The upgrade statements of db/migrations run on every shape a deployed table may have, and
// again without harm. They run through the command-line client, as an operator runs them, on the
// earlier HR schema (which the tests otherwise leave alone).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/database.hpp"
#include "support/test_env.hpp"

namespace {

std::string Jin() { return testenv::HrJinSchema(); }

void JinExec(const std::string& sql) {
  auto s = platform::mysql::Exec(testsupport::Db(Jin()), sql);
  if (!s.IsOk()) throw std::runtime_error("fixture statement failed: " + s.Message());
}

// Exit status of the client running the file on schema.
int RunFile(const std::string& file, const std::string& schema) {
  const std::string cmd = "mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P " +
                          std::to_string(testenv::MysqlPort()) + " -u" + testenv::MysqlUser() +
                          " -p" + testenv::MysqlPassword() + " " + schema + " < " +
                          testenv::SourceDir() + "/" + file;
  return std::system(cmd.c_str());
}

// "name:non_unique:columns" of every index of the table but the primary key.
std::vector<std::string> Indexes(const std::string& schema) {
  platform::mysql::Rows rows;
  auto s = platform::mysql::Select(
      testsupport::Db(schema), rows,
      "SELECT CONCAT(INDEX_NAME, ':', NON_UNIQUE, ':', "
      "GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX)) FROM information_schema.STATISTICS "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'empoweruser' AND INDEX_NAME <> 'PRIMARY' "
      "GROUP BY INDEX_NAME, NON_UNIQUE ORDER BY INDEX_NAME");
  if (!s.IsOk()) throw std::runtime_error("index query failed: " + s.Message());
  std::vector<std::string> out;
  for (const auto& r : rows.rows) out.push_back(platform::record::ValueAs<std::string>(r[0]));
  return out;
}

TEST(SchemaMigration, EmpowerUserIndexOnEveryShapeAndTwice) {
  const std::string columns =
      "`id` bigint(20) unsigned NOT NULL AUTO_INCREMENT, `userkey` varchar(255) NOT NULL, "
      "`password` varchar(255) NOT NULL DEFAULT '', `name` varchar(255) NOT NULL DEFAULT '', "
      "`state` tinyint(1) unsigned NOT NULL DEFAULT 1, "
      "`addtime` bigint(20) unsigned NOT NULL DEFAULT 0, "
      "`eitetime` bigint(20) unsigned NOT NULL DEFAULT 0, "
      "`verification_code` mediumtext DEFAULT NULL, PRIMARY KEY (`id`)";
  struct Shape {
    const char* name;
    std::string extra;
  } shapes[] = {
      {"no secondary index", ""},
      {"the unique key of earlier versions",
       ", UNIQUE KEY `uq_userkey_password` (`userkey`, `password`)"},
      {"the older index on the account", ", KEY `idx_userkey` (`userkey`)"},
      {"already migrated", ", KEY `idx_userkey_password` (`userkey`, `password`)"},
  };
  const std::vector<std::string> migrated{"idx_userkey_password:1:userkey,password"};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    JinExec("DROP TABLE IF EXISTS empoweruser");
    JinExec("CREATE TABLE empoweruser (" + columns + shape.extra + ") DEFAULT CHARSET=utf8mb4");
    JinExec("INSERT INTO empoweruser (userkey, password) VALUES ('a', 'd'), ('b', 'd')");
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(RunFile("db/migrations/0001_empoweruser_index.sql", Jin()), 0) << run;
      EXPECT_EQ(Indexes(Jin()), migrated) << run;
    }
    // Rows are kept, and one account may now have two rows of one password.
    JinExec("INSERT INTO empoweruser (userkey, password) VALUES ('a', 'd')");
    EXPECT_EQ(testsupport::Scalar("SELECT COUNT(*) FROM " + Jin() + ".empoweruser"), "3");
  }
  // The schema file builds the same table.
  EXPECT_EQ(Indexes(testenv::HrSchema()), migrated);
}

}  // namespace
