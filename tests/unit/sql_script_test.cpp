// Cutting SQL script text into statements as the command-line client does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mysql/script.hpp"

namespace {

TEST(SqlScript, SplitsOutsideQuotesAndComments) {
  struct Case {
    const char* name;
    std::string script;
    // The delimiter word is recognised in either case and sends nothing itself. While $$ is in
    // force, a ';' inside the trigger body does not cut it; "DELIMITER ;" restores the usual rule
    // for the statements after it.
    std::vector<std::string> want;
  } cases[] = {
      {"empty and blank", " \n;\n ; ", {}},
      {"two statements, last without ;",
       "CREATE TABLE a (x int);\nDROP TABLE b",
       {"CREATE TABLE a (x int)", "DROP TABLE b"}},
      {"line comments",
       "-- one; two\nSELECT 1; # three; four\nSELECT 2;",
       {"SELECT 1", "SELECT 2"}},
      {"-- needs a blank after it", "SELECT 1--2;", {"SELECT 1--2"}},
      {"block comment", "SELECT /* ; */ 1;", {"SELECT   1"}},
      {"quotes keep ; and comment marks",
       "INSERT INTO t VALUES ('a;b', \"-- c\", `d;e`);",
       {"INSERT INTO t VALUES ('a;b', \"-- c\", `d;e`)"}},
      {"escaped and doubled quotes",
       "SELECT 'it\\'s;', 'x'';y';SELECT 2",
       {"SELECT 'it\\'s;', 'x'';y'", "SELECT 2"}},
      {"comment holding a question mark",
       "-- why?\nALTER TABLE t ADD c int;",
       {"ALTER TABLE t ADD c int"}},
      {"a delimiter of its own around a body",
       "SELECT 1;\ndelimiter $$\nCREATE TRIGGER t AFTER INSERT ON a FOR EACH ROW BEGIN "
       "SET @x = ';'; DELETE FROM b; END$$\nDELIMITER ;\nSELECT 2;",
       {"SELECT 1",
        "CREATE TRIGGER t AFTER INSERT ON a FOR EACH ROW BEGIN SET @x = ';'; DELETE FROM b; END",
        "SELECT 2"}},
      {"DELIMITER only at the start of a statement",
       "SELECT delimiter $$ FROM t;",
       {"SELECT delimiter $$ FROM t"}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::mysql::SplitScript(c.script), c.want) << c.name;
}

}  // namespace
