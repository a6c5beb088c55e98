// Organization codes and the walks over the organization tree against the private MariaDB of
// the test run: CreateNumber, GetGroupOrDepartPower, GetCompany, GetGroupFramework and
// GetGovFirstWords, looping superior chains and failed reads included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_database.hpp"
#include "models/organization.hpp"
#include "models/organization_rules.hpp"
#include "overall/overall.hpp"
#include "platform/mysql/query.hpp"
#include "support/test_env.hpp"

namespace {

using models::AdministrativeOrganization;
using models::CreateNumber;
using models::GetCompany;
using models::GetGovFirstWords;
using models::GetGroupFramework;
using models::GetGroupOrDepartPower;

// The value of a result that must have succeeded.
template <class T>
T Ok(const platform::Result<T>& r) {
  EXPECT_TRUE(r.IsOk()) << r.Message();
  return r.IsOk() ? *r : T{};
}

// Class ids, equal to their levels.
constexpr int64_t kGroup = 1, kCompany = 2, kDepartment = 3, kTeam = 4;

class Hierarchy : public ::testing::Test {
 protected:
  void SetUp() override {
    config::MasterMysqlSetUp entry{.UrlPath = "127.0.0.1",
                                   .Port = testenv::MysqlPort(),
                                   .Charset = "utf8mb4",
                                   .Name = testenv::HrSchema(),
                                   .UserName = testenv::MysqlUser(),
                                   .PassWord = testenv::MysqlPassword(),
                                   .MaxIdleConns = 2,
                                   .MaxOpenConns = 4};
    db_ = entry.OpenSql();
    ASSERT_NE(db_, nullptr) << "cannot reach MariaDB on port " << testenv::MysqlPort();
    overall::CONSTANT_DB_HR = db_;
    for (const char* t : {"administrative_organization", "administrative_organization_type"})
      ASSERT_TRUE(platform::mysql::Exec(db_, std::string("TRUNCATE TABLE ") + t).IsOk()) << t;
    for (auto [id, name] :
         {std::pair{kGroup, "集团"}, {kCompany, "公司"}, {kDepartment, "部门"}, {kTeam, "小组"}}) {
      models::AdministrativeOrganizationType c{.Id = id, .Name = name, .Level = id};
      ASSERT_TRUE(models::Insert(c).IsOk());
    }
  }
  void TearDown() override { overall::CONSTANT_DB_HR = nullptr; }

  static int64_t Seed(AdministrativeOrganization o) {
    EXPECT_TRUE(models::Insert(o).IsOk()) << o.Name;
    return o.Id;
  }

  // 1 group 中国集团 ─ 2 company 华北公司 (华北) ─ 3 department (real power) ─ 4 team.
  void SeedChain() {
    Seed({.Id = 1, .Number = "ZG", .Name = "中国集团", .OrganizationType = kGroup});
    Seed({.Id = 2,
          .Number = "HB",
          .Name = "华北公司",
          .Superior = 1,
          .OrganizationType = kCompany,
          .Abbreviation = "华北"});
    Seed({.Id = 3,
          .Number = "HB01",
          .Name = "人事部",
          .Superior = 2,
          .OrganizationType = kDepartment,
          .IsPower = 1});
    Seed({.Id = 4, .Number = "HB0101", .Name = "招聘组", .Superior = 3, .OrganizationType = kTeam});
  }
  // Departments 10 and 11 that are each other's superior.
  void SeedLoop() {
    Seed({.Id = 10, .Name = "甲部", .Superior = 11, .OrganizationType = kDepartment});
    Seed({.Id = 11, .Name = "乙部", .Superior = 10, .OrganizationType = kDepartment});
  }

  std::shared_ptr<platform::mysql::Handle> db_;
};

TEST_F(Hierarchy, CreateNumber) {
  SeedChain();
  for (int i = 0; i < 8; ++i)  // with the department, nine children of the company; one deleted
    Seed({.Name = "部" + std::to_string(i), .Superior = 2, .State = i == 0 ? 3 : 1});
  Seed({.Id = 50, .Number = "X9", .Name = "无类单位", .OrganizationType = 77});
  Seed({.Name = "无类下级", .Superior = 50});

  struct Case {
    const char* parent;
    std::string code;
  };
  const Case cases[] = {
      {"2", "HB10"},      // company level: its number + (9 + 1)
      {"3", "HB0102"},    // below company level too: the department's number + (1 + 1)
      {"4", "HB010101"},  // no children yet
      {"1", "XY01"},      // group level: initials + the count (one company)
      {"999", "XY00"},    // missing parent
      {"50", "XY01"},     // missing class reads as level 0
  };
  for (const auto& c : cases) EXPECT_EQ(Ok(CreateNumber("XY", c.parent)), c.code) << c.parent;
}

// The count names a code already held, by a removed sibling's successor or by a code given by
// hand: the next free one is taken.
TEST_F(Hierarchy, CreateNumberSkipsCodesAlreadyHeld) {
  SeedChain();
  Seed({.Id = 5, .Number = "HD", .Name = "华东公司", .Superior = 1, .OrganizationType = kCompany});
  Seed({.Number = "HD02", .Name = "二部", .Superior = 5, .OrganizationType = kDepartment});
  Seed({.Number = "HD03", .Name = "三部", .Superior = 5, .OrganizationType = kDepartment});
  Seed({.Number = "HD04", .Name = "别处", .Superior = 3, .OrganizationType = kTeam});
  Seed({.Number = "xy02", .Name = "手编", .Superior = 3, .OrganizationType = kTeam});
  struct Case {
    const char* parent;
    std::string code;
  };
  const Case cases[] = {
      {"5", "HD05"},  // two children: HD03 and HD04 are held
      {"1", "XY03"},  // two children: XY02 is held (the database ignores case)
  };
  for (const auto& c : cases) EXPECT_EQ(Ok(CreateNumber("XY", c.parent)), c.code) << c.parent;
}

// Renames table.column away for its lifetime.
class ColumnAway {
 public:
  ColumnAway(std::shared_ptr<platform::mysql::Handle> db, std::string table, std::string column)
      : db_(std::move(db)), table_(std::move(table)), column_(std::move(column)) {
    EXPECT_TRUE(Rename(column_, "away").IsOk());
  }
  ~ColumnAway() { EXPECT_TRUE(Rename("away", column_).IsOk()); }

 private:
  platform::Status Rename(const std::string& from, const std::string& to) {
    return platform::mysql::Exec(
        db_, "ALTER TABLE `" + table_ + "` RENAME COLUMN `" + from + "` TO `" + to + "`");
  }
  std::shared_ptr<platform::mysql::Handle> db_;
  std::string table_, column_;
};

// A read that fails is an error, never a missing row or an empty answer.
TEST_F(Hierarchy, FailedReadsAreErrors) {
  SeedChain();
  {
    ColumnAway away(db_, "administrative_organization", "superior");
    EXPECT_TRUE(CreateNumber("XY", "2").status().IsError());
    EXPECT_TRUE(GetGroupOrDepartPower(4, true).status().IsError());
    EXPECT_TRUE(GetGroupFramework("4", {}).status().IsError());
    EXPECT_TRUE(GetGovFirstWords("财务科", "", "4", "3").status().IsError());
  }
  {
    ColumnAway away(db_, "administrative_organization", "abbreviation");
    EXPECT_TRUE(GetCompany({1, 2}).status().IsError());
  }
  {
    ColumnAway away(db_, "administrative_organization_type", "level");
    EXPECT_TRUE(CreateNumber("XY", "2").status().IsError());
    EXPECT_TRUE(GetGovFirstWords("华东公司", "", "2", "1").status().IsError());
  }
  {
    ColumnAway away(db_, "administrative_organization", "number");
    EXPECT_TRUE(CreateNumber("XY", "2").status().IsError());
  }
  EXPECT_EQ(Ok(CreateNumber("XY", "2")), "HB02");
}

TEST_F(Hierarchy, GetGroupOrDepartPower) {
  SeedChain();
  SeedLoop();
  struct Case {
    int64_t start;
    bool flag;
    int64_t found;
  };
  const Case cases[] = {
      {4, false, 2},      // first class id of 2 or less above the team: the company
      {1, false, 1},      // the group itself
      {4, true, 3},       // the department with real power
      {3, true, 3},       // a real-power start is its own answer
      {2, true, 0},       // none above: the walk passes the top
      {999, false, 999},  // a missing start comes back unchanged
      {999, true, 999},  {10, false, 10},  // a loop ends at the first id read twice
      {11, true, 11},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Ok(GetGroupOrDepartPower(c.start, c.flag)), c.found)
        << c.start << (c.flag ? " with" : " without") << " the flag";
  EXPECT_EQ(Ok(GetGroupOrDepartPower(4)), 2);  // the flag defaults to the company search
}

TEST_F(Hierarchy, GetCompanyPicksTheCompanyWhateverTheRowOrder) {
  // The company is stored before the group here, after it in SeedChain's rows.
  Seed({.Id = 20, .Name = "华南公司", .OrganizationType = kCompany});
  Seed({.Id = 21, .Name = "中国集团", .OrganizationType = kGroup});
  Seed({.Id = 22, .Name = "华东公司", .OrganizationType = kCompany, .State = 3});
  Seed({.Id = 23, .Name = "东方集团", .OrganizationType = kGroup, .State = 2});
  SeedChain();

  struct Case {
    std::vector<int64_t> ids;
    std::string initials;
  };
  const Case cases[] = {
      {{1, 2}, "HB"},                          // abbreviation, group stored first
      {{2, 1}, "HB"},     {{21, 20}, "HNGS"},  // no abbreviation: the name; company stored first
      {{1}, "ZGJT"},                           // a group alone
      {{21, 23}, "DFJT"},                      // of two groups the later row
      {{1, 22}, "ZGJT"},                       // a deleted company does not count
      {{3, 4}, ""},                            // no group or company
      {{}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Ok(GetCompany(c.ids)), c.initials) << ::testing::PrintToString(c.ids);
}

TEST_F(Hierarchy, GetGroupFrameworkGathersTheSuperiorsUpToGroupOrCompany) {
  SeedChain();
  SeedLoop();
  Seed({.Id = 30, .Name = "直属部", .Superior = 1, .OrganizationType = kDepartment});
  using Ids = std::vector<int64_t>;
  EXPECT_EQ(Ok(GetGroupFramework("4", {})), (Ids{4, 3, 2}));
  EXPECT_EQ(Ok(GetGroupFramework("2", {})), (Ids{2}));
  EXPECT_EQ(Ok(GetGroupFramework("30", {})), (Ids{30, 1}));
  EXPECT_EQ(Ok(GetGroupFramework("3", {7})), (Ids{7, 3, 2}));
  EXPECT_EQ(Ok(GetGroupFramework("10", {})), (Ids{10, 11}));
  EXPECT_EQ(Ok(GetGroupFramework("999", {})), Ids{});
  EXPECT_EQ(Ok(GetGroupFramework("x", {})), Ids{});
}

TEST_F(Hierarchy, GetGovFirstWords) {
  SeedChain();
  SeedLoop();
  Seed({.Id = 30, .Name = "直属部", .Superior = 1, .OrganizationType = kDepartment});
  struct Case {
    const char* name;
    const char* abbreviation;
    const char* class_id;
    const char* parent;
    std::string initials;
  };
  const Case cases[] = {
      // Below company level: the company above the parent, however deep.
      {"财务科", "", "4", "3", "HB"},
      {"财务部", "财务", "3", "2", "HB"},
      // A department straight under the group takes the group's initials.
      {"小组", "", "4", "30", "ZGJT"},
      {"小组", "", "4", "999", ""},  // missing parent
      {"小组", "", "4", "10", ""},   // a looping chain without a company
      // Company level and above: its own abbreviation, or its name.
      {"华东公司", "华东", "2", "1", "HD"},
      {"华东公司", "", "2", "1", "HDGS"},
      {"东方集团", "", "1", "0", "DFJT"},
      {"西部中心", "", "99", "3", "XBZX"},  // missing class: level 0
  };
  for (const auto& c : cases)
    EXPECT_EQ(Ok(GetGovFirstWords(c.name, c.abbreviation, c.class_id, c.parent)), c.initials)
        << c.name << " class " << c.class_id << " under " << c.parent;
}

}  // namespace
