// A name or code check whose read fails answers 105 and writes nothing: a read that failed is
// never taken for "the name is free". The read is made to fail by renaming a column that the
// check reads, through a direct connection, and restoring it afterwards.
#include <string>

#include "org_fixture.hpp"

namespace {

using orgtest::Envelope;
using orgtest::Json;
using testsupport::MustExec;
using testsupport::Scalar;

// Renames table.column away for its lifetime; the column's definition is kept.
class ColumnAway {
 public:
  ColumnAway(std::string table, std::string column)
      : table_(std::move(table)), column_(std::move(column)) {
    MustExec("ALTER TABLE `" + table_ + "` RENAME COLUMN `" + column_ + "` TO `away`");
  }
  ~ColumnAway() {
    MustExec("ALTER TABLE `" + table_ + "` RENAME COLUMN `away` TO `" + column_ + "`");
  }

 private:
  std::string table_, column_;
};

class OrgFailedRead : public orgtest::OrgApiTest {
 protected:
  void SetUp() override {
    OrgApiTest::SetUp();
    testsupport::Truncate({"position"});
  }
};

TEST_F(OrgFailedRead, ChecksWhoseReadFailsAnswer105AndWriteNothing) {
  struct Case {
    const char* route;
    const char* body;
    const char* table;
    const char* column;  // read by the check
  } cases[] = {
      {"addgovclass", R"({"name":"新类","level":3})", "administrative_organization_type", "name"},
      {"eitegovclasscont", R"({"id":1,"name":"新类"})", "administrative_organization_type", "name"},
      {"adddutiesclass", R"({"name":"新类"})", "job_class", "name"},
      {"eiteutiesclassinfo", R"({"id":1,"name":"新类"})", "job_class", "name"},
      {"addgovcont", R"({"name":"新组织","superior":"0","govclass":"1","number":"X1"})",
       "administrative_organization", "name"},
      {"adddutiescont", R"({"name":"新职务","jobtype":"1","number":"Z1"})", "duties", "name"},
      {"eitedutiescont", R"({"id":1,"name":"新职务"})", "duties", "name"},
      // Code check, then (with the code free) the name check within department and organization.
      {"addpositioncont",
       R"({"number":"N9","name":"岗","duties":"1","organization":"1","department":"1"})",
       "position", "number"},
      {"addpositioncont",
       R"({"number":"N9","name":"岗","duties":"1","organization":"1","department":"1"})",
       "position", "administrative_organization"},
      {"eitepositioncont", R"({"id":1,"number":"N9"})", "position", "number"},
      {"eitepositioncont", R"({"id":1,"department":"7","name":"新岗"})", "position", "department"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " " + c.column);
    SetUp();
    const std::string table = c.table;
    MustExec("INSERT INTO `" + table + "` (id, name, time) VALUES (1, '旧', 1000)");
    std::string answer;
    {
      ColumnAway away(table, c.column);
      answer = Raw(c.route, c.body);
    }
    EXPECT_EQ(answer, Envelope(105, orgtest::kQueryFailed, Json::object()));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM `" + table + "`"), "1");
    EXPECT_EQ(Scalar("SELECT CONCAT(name, '|', time) FROM `" + table + "`"), "旧|1000");
  }
}

// A generated organization code whose reads fail (the class level, the count of the
// superior's children) answers 105 and writes nothing: a failed read is not level 0 or "no
// children yet".
TEST_F(OrgFailedRead, NumberingWhoseReadFailsAnswers105AndWritesNothing) {
  struct Case {
    const char* route;
    const char* body;
    const char* table;
    const char* column;  // read by the numbering
  } cases[] = {
      {"addgovcont", R"({"name":"新部门","superior":"1","govclass":"2"})",
       "administrative_organization_type", "level"},
      {"addgovcont", R"({"name":"新部门","superior":"1","govclass":"3"})",
       "administrative_organization", "superior"},
      {"eitegovcont", R"({"id":2,"superior":"1","number":"X"})", "administrative_organization_type",
       "level"},
      {"eitegovcont", R"({"id":2,"superior":"1","number":"X"})", "administrative_organization",
       "superior"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " " + c.table + "." + c.column);
    SetUp();
    MustExec(
        "INSERT INTO administrative_organization_type (id, name, level) VALUES (2, '公司', 2), "
        "(3, '部门', 3)");
    MustExec(
        "INSERT INTO administrative_organization (id, name, number, superior, organization_type, "
        "time) VALUES (1, '华北公司', 'HB', 0, 2, 1000), (2, '旧部', 'D', 0, 3, 1000)");
    std::string answer;
    {
      ColumnAway away(c.table, c.column);
      answer = Raw(c.route, c.body);
    }
    EXPECT_EQ(answer, Envelope(105, orgtest::kQueryFailed, Json::object()));
    EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(CONCAT_WS('|', id, number, superior, time) ORDER BY id) "
                     "FROM administrative_organization"),
              "1|HB|0|1000,2|D|0|1000");
  }
}

}  // namespace
