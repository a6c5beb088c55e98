// Statement composition without a server: connection strings, placeholder expansion,
// identifier checks, the statement log's masking, and the SQL the builder writes.
#include <gtest/gtest.h>

#include "config/config_database.hpp"
#include "models/organization.hpp"
#include "models/personnel.hpp"
#include "platform/console.hpp"
#include "platform/mysql/query.hpp"

namespace {

using platform::mysql::Arg;
using platform::mysql::Query;
using platform::mysql::Statement;
using platform::mysql::Value;

// The charset parameter is written in both cases, while parseTime and loc come and go together:
// Loc is "Local" from the start, yet the first string leaves it out because ParseTime is false.
// The password's own @ goes in unescaped, so the string holds two of them.
TEST(SqlDsn, WithAndWithoutParseTime) {
  config::MasterMysqlSetUp s{.UrlPath = "db.local",
                             .Port = 3306,
                             .Charset = "utf8mb4",
                             .ParseTime = false,
                             .Loc = "Local",
                             .Name = "hr",
                             .UserName = "u",
                             .PassWord = "p@ss"};
  EXPECT_EQ(s.SqlDsn(), "u:p@ss@tcp(db.local:3306)/hr?charset=utf8mb4");
  s.ParseTime = true;
  EXPECT_EQ(s.SqlDsn(), "u:p@ss@tcp(db.local:3306)/hr?charset=utf8mb4&parseTime=true&loc=Local");
}

TEST(Placeholders, ListsExpandAndEmptyListMatchesNothing) {
  struct Case {
    std::string fragment;
    std::vector<Arg> args;
    std::string sql;
    size_t params;
  };
  // The last member marks a list. Without it an empty list such as none could not be told from a
  // single value that is empty.
  Arg two{{}, {Value{int64_t{1}}, Value{int64_t{2}}}, true};
  Arg none{{}, {}, true};
  Arg one{Value{std::string("x")}, {}, false};
  // The first case binds two parameters, not three or more: the list of two gives "(?,?)", while
  // the empty one becomes a literal NULL and binds nothing. Comparing with NULL is never true in
  // SQL, so no row matches and the statement stays valid. In the third case the question mark
  // inside quotes is text, so the one argument goes to id.
  std::vector<Case> cases = {
      {"state IN ? AND id IN ?", {two, none}, "state IN (?,?) AND id IN (NULL)", 2},
      {"name = ?", {one}, "name = ?", 1},
      {"name = '?' AND id = ?", {one}, "name = '?' AND id = ?", 1},
  };
  for (const auto& c : cases) {
    std::string sql, error;
    std::vector<Value> params;
    ASSERT_TRUE(
        platform::mysql::ExpandPlaceholders(c.fragment, c.args, &sql, &params, nullptr, &error))
        << c.fragment << ": " << error;
    EXPECT_EQ(sql, c.sql);
    EXPECT_EQ(params.size(), c.params);
  }
  // The counts must agree both ways: two placeholders with one argument are refused, and so is an
  // argument that no placeholder takes.
  std::string sql, error;
  std::vector<Value> params;
  EXPECT_FALSE(platform::mysql::ExpandPlaceholders("a = ? AND b = ?", std::vector<Arg>{one}, &sql,
                                                   &params, nullptr, &error));
  EXPECT_FALSE(platform::mysql::ExpandPlaceholders("a = 1", std::vector<Arg>{one}, &sql, &params,
                                                   nullptr, &error));
}

// A dot is allowed only between two non-empty names, which is why ".a", "a." and "a..b" fail. Map
// keys become part of the SQL text and cannot be bound, so this check decides what may be written
// there.
TEST(Identifiers, OnlyPlainNamesPass) {
  for (std::string_view ok : {"id", "key", "administrative_organization.state", "aot.level"})
    EXPECT_TRUE(platform::mysql::IsIdentifier(ok)) << ok;
  for (std::string_view bad : {"", "id = 1 OR 1", "a`b", "a;", ".a", "a.", "a..b", "id-1"})
    EXPECT_FALSE(platform::mysql::IsIdentifier(bad)) << bad;
  // Each part gets its own backquotes. One pair around the whole would name a single column with a
  // dot in it.
  EXPECT_EQ(platform::mysql::QuoteIdentifier("aot.level"), "`aot`.`level`");
}

// A null handle is enough here because SelectStatement only composes. Parameters follow the order
// of the placeholders: 7, "A1", 1, 2, then the limit 20 at index 4 and the offset 40 at index 5.
TEST(QueryBuilder, MapConditionsAreBackquotedAndBound) {
  auto st = Query(nullptr, "emergency_contact")
                .Where(platform::mysql::ConditionMap{{"key", uint64_t{7}}, {"number", "A1"}})
                .Where("state IN ?", std::vector<int64_t>{1, 2})
                .Order("id desc")
                .Limit(20)
                .Offset(40)
                .SelectStatement();
  EXPECT_EQ(st.sql,
            "SELECT * FROM `emergency_contact` WHERE (`key` = ?) AND (`number` = ?) AND "
            "(state IN (?,?)) ORDER BY id desc LIMIT ? OFFSET ?");
  ASSERT_EQ(st.params.size(), 6u);
  EXPECT_EQ(st.params[4], Value{uint64_t{20}});
  EXPECT_EQ(st.params[5], Value{uint64_t{40}});
}

TEST(QueryBuilder, BadMapKeyAndMissingHandleFailWithoutSql) {
  models::Position p;
  auto st = Query(nullptr, "position")
                .Where(platform::mysql::ConditionMap{{"id = 1 OR 1", int64_t{1}}})
                .First(p);
  EXPECT_TRUE(st.IsError());
  // Starts at 5 so that the zero checked below can only come from Count, which clears its output
  // even when it fails.
  int64_t n = 5;
  EXPECT_TRUE(Query(nullptr, "position").Count(n).IsError());
  EXPECT_EQ(n, 0);
}

TEST(StatementLog, SecretValuesAreMasked) {
  // The third list runs parallel to the parameters, and true hides the value behind '***'. Other
  // strings are quoted with inner quotes doubled, and integers stand bare.
  Statement st{"UPDATE `empoweruser` SET `password` = ?, `name` = ? WHERE `id` = ?",
               {Value{std::string("digest")}, Value{std::string("o'k")}, Value{int64_t{3}}},
               {true, false, false}};
  EXPECT_EQ(platform::mysql::RenderForLog(st),
            "UPDATE `empoweruser` SET `password` = '***', `name` = 'o''k' WHERE `id` = 3");
}

// A 50 MB filter must not become a 50 MB line: each value and the statement text are cut.
TEST(StatementLog, LongValuesAndLongStatementsAreCut) {
  const size_t limit = platform::kLogValueLimit;
  const std::string huge(limit + 10, 'x');
  // With no secret flags given, nothing is masked. The cut value keeps its closing quote, and the
  // mark after it gives the full size, limit + 10, rather than the number of bytes dropped.
  Statement value{"SELECT 1 WHERE `name` LIKE ? AND `number` = ?",
                  {Value{huge}, Value{std::string("n'1")}},
                  {}};
  EXPECT_EQ(platform::mysql::RenderForLog(value),
            "SELECT 1 WHERE `name` LIKE '" + std::string(limit, 'x') + "'…(" +
                std::to_string(huge.size()) + " bytes) AND `number` = 'n''1'");

  // An IN list of thousands of placeholders: past the cut, none is rendered.
  std::string sql = "SELECT 1 WHERE `id` IN (?";
  std::vector<Value> ids{Value{int64_t{1}}};
  // Each pass adds one placeholder and one id, so their numbers stay equal while the text grows
  // past the limit.
  while (sql.size() < limit + 100) {
    sql += ",?";
    ids.emplace_back(int64_t{7});
  }
  sql += ")";
  const std::string logged = platform::mysql::RenderForLog(Statement{sql, ids, {}});
  // The size in the mark is that of the statement with its placeholders, before values are filled
  // in.
  const std::string mark = "…(" + std::to_string(sql.size()) + " bytes)";
  ASSERT_GE(logged.size(), mark.size());
  EXPECT_EQ(logged.substr(logged.size() - mark.size()), mark);
  EXPECT_EQ(logged.rfind("SELECT 1 WHERE `id` IN (1,7,7,", 0), 0u) << logged.substr(0, 80);
  // The bound holds because 1 and 7 are as long as the "?" they replace. Ids of more digits would
  // need a wider bound.
  EXPECT_LE(logged.size(), limit + mark.size());  // one digit in place of each "?"
}

}  // namespace
