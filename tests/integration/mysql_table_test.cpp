// The MySQL layer against the private MariaDB of the test run: uniform table operations,
// the insert rule, IN lists, composite and `key` columns, paging with joins, the pool limit,
// the statement log, the start-up step, a missing handle and a server restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <tuple>

#include "config/config_database.hpp"
#include "initialization/databaseinit/database_init.hpp"
#include "models/organization.hpp"
#include "models/personnel.hpp"
#include "overall/overall.hpp"
#include "platform/concurrency/fiber.hpp"
#include "platform/mysql/handle.hpp"
#include "platform/mysql/query.hpp"
#include "support/database.hpp"
#include "support/test_env.hpp"

namespace {

using models::AdministrativeOrganization;
using platform::mysql::ConditionMap;
using platform::mysql::Query;
using platform::mysql::Rows;
using platform::mysql::Value;

config::MasterMysqlSetUp HrEntry(int64_t max_open = 4, bool logsql = false) {
  return config::MasterMysqlSetUp{.UrlPath = "127.0.0.1",
                                  .Port = testenv::MysqlPort(),
                                  .Charset = "utf8mb4",
                                  .Name = testenv::HrSchema(),
                                  .UserName = testenv::MysqlUser(),
                                  .PassWord = testenv::MysqlPassword(),
                                  .MaxIdleConns = 2,
                                  .MaxOpenConns = max_open,
                                  .LogSql = logsql};
}

class MysqlTable : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = HrEntry().OpenSql();
    ASSERT_NE(db_, nullptr) << "cannot reach MariaDB on port " << testenv::MysqlPort();
    overall::CONSTANT_DB_HR = db_;
    for (const char* t : {"administrative_organization", "administrative_organization_type",
                          "job_class", "duties", "position", "emergency_contact", "personnel",
                          "personnel_content", "personnel_education", "personnel_change_record"})
      ASSERT_TRUE(platform::mysql::Exec(db_, std::string("TRUNCATE TABLE ") + t).IsOk()) << t;
    for (auto t : testsupport::kStaffListTables)
      ASSERT_TRUE(platform::mysql::Exec(db_, "TRUNCATE TABLE " + std::string(t)).IsOk()) << t;
  }
  void TearDown() override { overall::CONSTANT_DB_HR = nullptr; }

  int64_t AddOrg(std::string name, int64_t superior = 0, int64_t type = 3) {
    AdministrativeOrganization o{
        .Name = std::move(name), .Superior = superior, .OrganizationType = type};
    EXPECT_TRUE(models::Insert(o).IsOk());
    return o.Id;
  }

  std::shared_ptr<platform::mysql::Handle> db_;
};

TEST_F(MysqlTable, InsertRuleStoresDefaultsAndWritesThemBack) {
  AdministrativeOrganization o{.Number = "G01", .Name = "集团"};
  ASSERT_TRUE(models::Insert(o).IsOk());
  EXPECT_GT(o.Id, 0);
  EXPECT_EQ(o.IsPower, 2);  // declared default, not the zero sent
  EXPECT_EQ(o.State, 1);

  Rows rows;
  ASSERT_TRUE(platform::mysql::Select(db_, rows,
                                      "SELECT ispower, state, superior_sun IS NULL AS n "
                                      "FROM administrative_organization WHERE id = ?",
                                      o.Id)
                  .IsOk());
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(*rows.Get(0, "ispower"), Value{uint64_t{2}});
  EXPECT_EQ(*rows.Get(0, "state"), Value{uint64_t{1}});
  EXPECT_EQ(*rows.Get(0, "n"), Value{int64_t{0}});  // '' written, not NULL

  models::Position p{.Number = "P1", .Name = "岗位"};
  ASSERT_TRUE(models::Insert(p).IsOk());
  EXPECT_EQ(p.PersonInCharge, 2);
  // A NULL permission column reads as the empty text.
  ASSERT_TRUE(platform::mysql::Exec(db_, "UPDATE position SET menu_permit = NULL").IsOk());
  models::Position read;
  read.MenuPermit = "stale";
  ASSERT_TRUE(read.GetCont({{"id", p.Id}}).IsOk());
  EXPECT_EQ(read.MenuPermit, "");
  EXPECT_EQ(read.Name, "岗位");
}

TEST_F(MysqlTable, GetContReadsOnlyListedColumnsAndTheSmallestKey) {
  int64_t first = AddOrg("甲", 9);
  AddOrg("乙", 9);
  AdministrativeOrganization o;
  ASSERT_TRUE(o.GetCont({{"superior", 9}}, "id", "name").IsOk());
  EXPECT_EQ(o.Id, first);
  EXPECT_EQ(o.Name, "甲");
  EXPECT_EQ(o.Superior, 0);  // not selected
  EXPECT_EQ(o.State, 0);

  AdministrativeOrganization missing;
  auto st = missing.GetCont({{"name", "无"}});
  EXPECT_TRUE(st.IsNotFound());
  EXPECT_EQ(st.Message(), "record not found");
}

TEST_F(MysqlTable, EiteContRules) {
  int64_t a = AddOrg("A");
  int64_t b = AddOrg("B");
  // No matching row is success.
  EXPECT_TRUE(AdministrativeOrganization{}.EiteCont({{"id", 999}}, {{"state", 2}}).IsOk());
  // An empty condition is refused and nothing changes.
  EXPECT_TRUE(AdministrativeOrganization{}.EiteCont({}, {{"state", 2}}).IsError());
  EXPECT_EQ(*AdministrativeOrganization{}.CountCont({{"state", 2}}), 0);
  // A read row also requires its own key: only A changes.
  AdministrativeOrganization row;
  ASSERT_TRUE(row.GetCont({{"id", a}}).IsOk());
  ASSERT_TRUE(row.EiteCont({{"state", 1}}, {{"state", 2}, {"time", 0}}).IsOk());
  EXPECT_EQ(*row.CountCont({{"state", 2}}), 1);
  AdministrativeOrganization other;
  ASSERT_TRUE(other.GetCont({{"id", b}}).IsOk());
  EXPECT_EQ(other.State, 1);
  // A record as values sets only its non-zero fields.
  ASSERT_TRUE(AdministrativeOrganization{}
                  .EiteCont({{"id", b}}, AdministrativeOrganization{.Abbreviation = "BB"})
                  .IsOk());
  ASSERT_TRUE(other.GetCont({{"id", b}}).IsOk());
  EXPECT_EQ(other.Abbreviation, "BB");
  EXPECT_EQ(other.Name, "B");
  // JobClass names its update EiteJobClassCont.
  models::JobClass jc{.Name = "管理"};
  ASSERT_TRUE(models::Insert(jc).IsOk());
  ASSERT_TRUE(models::JobClass{}.EiteJobClassCont({{"id", jc.Id}}, {{"name", "技术"}}).IsOk());
  models::JobClass jc2;
  ASSERT_TRUE(jc2.GetCont({{"id", jc.Id}}).IsOk());
  EXPECT_EQ(jc2.Name, "技术");
}

// A count or list that fails says so: it is never 0 rows or the empty list.
TEST_F(MysqlTable, CountAndListReportFailures) {
  AddOrg("A");
  AddOrg("B");
  EXPECT_EQ(*AdministrativeOrganization{}.CountCont({}), 2);
  EXPECT_EQ(AdministrativeOrganization{}.ContMap({{"name", "B"}})->size(), 1u);
  EXPECT_EQ(*AdministrativeOrganization{}.CountCont({{"name", "C"}}), 0);
  EXPECT_TRUE(AdministrativeOrganization{}.ContMap({{"name", "C"}})->empty());
  EXPECT_TRUE(models::Position{}.CountCont({{"no_such_column", 1}}).status().IsError());
  EXPECT_TRUE(AdministrativeOrganization{}.ContMap({{"no_such_column", 1}}).status().IsError());
  // A map key that is not an identifier never reaches the server.
  EXPECT_TRUE(AdministrativeOrganization{}.CountCont({{"1=1 OR name", "A"}}).status().IsError());
}

TEST_F(MysqlTable, InListsAndPagingWithJoins) {
  models::AdministrativeOrganizationType company{.Name = "公司", .Level = 2};
  ASSERT_TRUE(models::Insert(company).IsOk());
  std::vector<AdministrativeOrganization> orgs;
  for (int i = 0; i < 5; ++i)
    orgs.push_back({.Name = "单位" + std::to_string(i), .OrganizationType = company.Id});
  ASSERT_TRUE(models::InsertMany(orgs).IsOk());
  for (size_t i = 1; i < orgs.size(); ++i) EXPECT_EQ(orgs[i].Id, orgs[0].Id + int64_t(i));

  auto base = models::QueryOf<AdministrativeOrganization>()
                  .Joins(
                      "left join administrative_organization_type as aot on aot.id = "
                      "administrative_organization.organization_type")
                  .Where("administrative_organization.state IN ?", std::vector<int>{1, 2});
  int64_t total = 0;
  ASSERT_TRUE(base.Count(total).IsOk());
  EXPECT_EQ(total, 5);

  struct OrgWithClass : AdministrativeOrganization {
    std::string ClassName;
    int64_t Level = 0;
  };
  auto desc = AdministrativeOrganization::Desc().Extend<OrgWithClass>(
      {models::BareCol("classname", "classname", &OrgWithClass::ClassName),
       models::BareCol("level", "level", &OrgWithClass::Level)});
  std::vector<OrgWithClass> page;
  ASSERT_TRUE(Query(base)
                  .Select("administrative_organization.*,aot.name as classname,aot.level")
                  .Order("administrative_organization.id desc")
                  .Limit(2)
                  .Offset(2)
                  .Find(page, desc)
                  .IsOk());
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].Id, orgs[2].Id);
  EXPECT_EQ(page[0].ClassName, "公司");
  EXPECT_EQ(page[0].Level, 2);

  std::vector<AdministrativeOrganization> none;
  ASSERT_TRUE(models::QueryOf<AdministrativeOrganization>()
                  .Where("id IN ?", std::vector<int64_t>{})
                  .Find(none)
                  .IsOk());
  EXPECT_TRUE(none.empty());
  std::vector<int64_t> ids;
  ASSERT_TRUE(
      models::QueryOf<AdministrativeOrganization>()
          .Where("id IN ? AND name <> ?", std::vector<int64_t>{orgs[1].Id, orgs[3].Id}, "单位3")
          .Pluck("id", ids)
          .IsOk());
  EXPECT_EQ(ids, std::vector<int64_t>{orgs[1].Id});

  int64_t deleted = 0;
  ASSERT_TRUE(models::QueryOf<AdministrativeOrganization>()
                  .Where(ConditionMap{{"id", orgs[0].Id}})
                  .Delete(&deleted)
                  .IsOk());
  EXPECT_EQ(deleted, 1);
  EXPECT_TRUE(models::QueryOf<AdministrativeOrganization>().Delete().IsError());
}

TEST_F(MysqlTable, CompositeKeyViewReadsFirstByBothKeys) {
  models::JobClass c1{.Name = "类一"}, c2{.Name = "类二"};
  ASSERT_TRUE(models::Insert(c1).IsOk());
  ASSERT_TRUE(models::Insert(c2).IsOk());
  models::Duties d2{.Name = "职务二", .JobType = c2.Id, .KingdeeId = "K2"};
  models::Duties d1{.Name = "职务一", .JobType = c1.Id, .KingdeeId = "K1"};
  ASSERT_TRUE(models::Insert(d2).IsOk());
  ASSERT_TRUE(models::Insert(d1).IsOk());
  EXPECT_EQ(d1.Weight, 1);

  models::DutiesClassLeve first;
  ASSERT_TRUE(first.GetCont({}).IsOk());
  EXPECT_EQ(first.Id, d2.Id);
  EXPECT_EQ(first.ClassName, "类二");

  models::DutiesClassLeve byKing;
  ASSERT_TRUE(byKing.GetCont({{"d_king", "K1"}}).IsOk());
  EXPECT_EQ(byKing.Id, d1.Id);
  EXPECT_EQ(byKing.ClassId, c1.Id);
  EXPECT_EQ(byKing.Name, "职务一");
  EXPECT_EQ(byKing.Weight, 1);
}

TEST_F(MysqlTable, KeyColumnRoundTrips) {
  const uint64_t key = 18000000000000000001ull;  // beyond the signed range
  models::EmergencyContact c{.Number = "S001", .Name = "张三", .Key = key};
  ASSERT_TRUE(models::Insert(c).IsOk());
  EXPECT_GT(c.Id, 0);
  EXPECT_EQ(c.State, 1);
  ASSERT_TRUE(models::EmergencyContact{}.EiteCont({{"key", key}}, {{"tel", "123"}}).IsOk());
  models::EmergencyContact read;
  ASSERT_TRUE(read.GetCont({{"key", key}, {"number", "S001"}}).IsOk());
  EXPECT_EQ(read.Key, key);
  EXPECT_EQ(read.Tel, "123");
  EXPECT_EQ(*models::EmergencyContact{}.CountCont({{"key", key}}), 1);
  std::vector<models::EmergencyContact> viaFragment;
  ASSERT_TRUE(
      models::QueryOf<models::EmergencyContact>().Where("`key` = ?", key).Find(viaFragment).IsOk());
  EXPECT_EQ(viaFragment.size(), 1u);
}

// Zero values of columns with a default take the default, in the row and in the record.
TEST_F(MysqlTable, PersonnelTablesTakeTheirDefaults) {
  models::Personnel p{.Number = "P1", .JobClass = 0, .State = 0, .IsAdmin = 0};
  ASSERT_TRUE(models::Insert(p).IsOk());
  EXPECT_EQ(std::tie(p.JobClass, p.State, p.IsAdmin, p.HireClass, p.EmpType),
            std::make_tuple(int64_t{2}, int64_t{1}, int64_t{1}, int64_t{1}, int64_t{1}));
  models::Personnel stored;
  ASSERT_TRUE(stored.GetCont({{"number", "P1"}}).IsOk());
  EXPECT_EQ(std::tie(stored.JobClass, stored.State, stored.IsAdmin),
            std::make_tuple(int64_t{2}, int64_t{1}, int64_t{1}));

  models::PersonnelEducation e{.Number = "P1", .Education = 9};
  ASSERT_TRUE(models::Insert(e).IsOk());
  EXPECT_EQ(std::tie(e.Level, e.AcademicDegree), std::make_tuple(int64_t{1}, int64_t{1}));

  models::PersonnelChangeRecord c{.Number = "P1"};
  ASSERT_TRUE(models::Insert(c).IsOk());
  models::PersonnelChangeRecord cr;
  ASSERT_TRUE(models::QueryOf<models::PersonnelChangeRecord>()
                  .Where("`id` = ?", c.Id)
                  .First(cr, models::PersonnelChangeRecord::Desc())
                  .IsOk());
  EXPECT_EQ(cr.Department, "0");
  EXPECT_EQ(cr.JobLevel, 0);
  EXPECT_EQ(cr.Type, 1);

  models::PersonnelContent pc{.Number = "P1"};
  ASSERT_TRUE(models::Insert(pc).IsOk());
  models::PersonnelContent again{.Number = "P1"};
  EXPECT_FALSE(models::Insert(again).IsOk());  // one row per staff number

  models::Personnel missing;
  const auto s = missing.GetCont({{"number", "nobody"}});
  EXPECT_EQ(s.Message(), "record not found");
  EXPECT_EQ(missing.JobClass, 0);
  EXPECT_EQ(models::ChangeReason(2), "再入职");
  EXPECT_EQ(models::ChangeReason(9), "");
}

TEST_F(MysqlTable, PoolNeverOpensMoreThanTheLimit) {
  auto small = HrEntry(2).OpenSql();
  ASSERT_NE(small, nullptr);
  std::atomic<int> ok{0};
  std::atomic<int> peak{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        Rows rows;
        if (platform::mysql::Select(small, rows, "SELECT SLEEP(0.01) AS s").IsOk()) ++ok;
        int now = small->OpenConnections();
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 80);
  EXPECT_LE(peak, 2);
  EXPECT_LE(small->IdleConnections(), 2);
}

// Fibers of one thread beyond the pool's limit wait for a connection without holding the thread
// (the fibers holding the connections could never finish otherwise), and two statements run at
// once on that one thread.
TEST_F(MysqlTable, FibersBeyondThePoolLimitWaitWithoutHoldingTheirThread) {
  auto small = HrEntry(2).OpenSql();
  ASSERT_NE(small, nullptr);
  std::atomic<int> ok{0};
  std::atomic<int> peak{0};
  const auto start = std::chrono::steady_clock::now();
  {
    platform::concurrency::FiberThread loop;
    for (int i = 0; i < 8; ++i)
      loop.Spawn([&] {
        Rows rows;
        if (platform::mysql::Select(small, rows, "SELECT SLEEP(0.2) AS s").IsOk()) ++ok;
        peak = std::max(peak.load(), small->OpenConnections());
      });
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ok, 8);
  EXPECT_LE(peak, 2);
  // Eight sleeps of 0.2 s over two connections; one at a time would take 1.6 s.
  EXPECT_GE(took, std::chrono::milliseconds(790));
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

// Stand-in record whose name column is marked secret, to watch the statement log.
struct SecretProbe {
  int64_t Id = 0;
  std::string Name;
  static const platform::record::Descriptor<SecretProbe>& Desc() {
    static const platform::record::Descriptor<SecretProbe> d{
        "job_class",
        {models::KeyCol("id", "id", &SecretProbe::Id),
         models::SecretCol("name", "name", &SecretProbe::Name)}};
    return d;
  }
};

TEST_F(MysqlTable, StatementLogMasksSecretsAndReportsFailures) {
  auto logged = HrEntry(2, true).OpenSql();
  ASSERT_NE(logged, nullptr);
  testing::internal::CaptureStdout();
  SecretProbe p{.Name = "hunter2-digest"};
  ASSERT_TRUE(Query(logged, "job_class").Insert(p).IsOk());
  std::string with_log = testing::internal::GetCapturedStdout();
  EXPECT_NE(with_log.find("INSERT INTO `job_class`"), std::string::npos) << with_log;
  EXPECT_NE(with_log.find("'***'"), std::string::npos) << with_log;
  EXPECT_NE(with_log.find("[rows:1]"), std::string::npos) << with_log;
  EXPECT_EQ(with_log.find("hunter2"), std::string::npos) << with_log;

  // Without the switch only failures are written; a password compared in a fragment is masked.
  testing::internal::CaptureStdout();
  int64_t n = 0;
  ASSERT_TRUE(Query(db_, "job_class").Where("name = ?", "quiet").Count(n).IsOk());
  auto bad = Query(db_, "job_class").Where("password = ?", "hunter3").Count(n);
  std::string quiet = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(bad.IsError());
  EXPECT_EQ(quiet.find("quiet"), std::string::npos) << quiet;
  EXPECT_NE(quiet.find("[error]"), std::string::npos) << quiet;
  EXPECT_EQ(quiet.find("hunter3"), std::string::npos) << quiet;
}

TEST(MysqlNoHandle, EveryCallAnswersADatabaseError) {
  overall::CONSTANT_DB_HR = nullptr;
  AdministrativeOrganization o{.Name = "x"};
  EXPECT_TRUE(o.GetCont({{"id", 1}}).IsError());
  EXPECT_TRUE(o.EiteCont({{"id", 1}}, {{"state", 2}}).IsError());
  EXPECT_TRUE(o.CountCont({}).status().IsError());
  EXPECT_TRUE(o.ContMap({}).status().IsError());
  EXPECT_TRUE(models::Insert(o).IsError());
  std::vector<AdministrativeOrganization> many(2);
  EXPECT_TRUE(models::InsertMany(many).IsError());
  auto q = models::QueryOf<AdministrativeOrganization>().Where("id = ?", 1);
  EXPECT_TRUE(q.Find(many).IsError());
  EXPECT_TRUE(q.Update({{"state", 2}}).IsError());
  EXPECT_TRUE(q.Delete().IsError());
  EXPECT_TRUE(platform::mysql::Exec(nullptr, "SELECT 1").IsError());
}

TEST(LoadDatabase, ARejectedLoginIsReportedAndTheRestStillOpen) {
  config::MysqlSetUp setup;
  setup.MasterMysql = HrEntry();
  setup.MasterMysql.Name = testenv::MasterSchema();
  setup.WechatMysql = HrEntry();
  setup.WechatMysql.Name = testenv::WechatSchema();
  setup.WechatMysql.PassWord = "wrong";
  setup.HrMysql = HrEntry();
  setup.HrMysqlJin = HrEntry();
  setup.HrMysqlJin.Name = testenv::HrJinSchema();
  testing::internal::CaptureStdout();
  initialization::LoadDatabase(setup);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, testenv::MasterSchema() + "数据库开启成功！\n" + testenv::WechatSchema() +
                     "数据库开启失败！\n" + testenv::HrSchema() + "数据库开启成功！\n" +
                     testenv::HrJinSchema() + "数据库开启成功！\n");
  EXPECT_NE(overall::CONSTANT_DB_Master, nullptr);
  EXPECT_NE(overall::CONSTANT_DB_HR, nullptr);
  EXPECT_NE(overall::CONSTANT_DB_HR_Jin, nullptr);
  // The refused handle is kept, to connect once its login works; until then every call fails.
  ASSERT_NE(overall::CONSTANT_DB_Wechat, nullptr);
  EXPECT_TRUE(platform::mysql::Exec(overall::CONSTANT_DB_Wechat, "SELECT 1").IsError());
  overall::CONSTANT_DB_Master = overall::CONSTANT_DB_HR = overall::CONSTANT_DB_HR_Jin =
      overall::CONSTANT_DB_Wechat = nullptr;
}

TEST_F(MysqlTable, KilledConnectionIsReplacedOnTheNextCall) {
  auto single = HrEntry(1).OpenSql();
  ASSERT_NE(single, nullptr);
  Rows rows;
  ASSERT_TRUE(platform::mysql::Select(single, rows, "SELECT CONNECTION_ID() AS c").IsOk());
  Value id = rows.rows.at(0).at(0);
  Rows killed;
  ASSERT_TRUE(platform::mysql::Exec(db_, "KILL ?", id).IsOk());
  ASSERT_TRUE(platform::mysql::Select(single, rows, "SELECT CONNECTION_ID() AS c").IsOk());
  EXPECT_NE(rows.rows.at(0).at(0), id);
}

// A write right after its pooled connection was killed lands once, on a fresh connection.
TEST_F(MysqlTable, WriteAfterItsConnectionWasKilledLandsOnce) {
  auto single = HrEntry(1).OpenSql();
  ASSERT_NE(single, nullptr);
  Rows rows;
  ASSERT_TRUE(platform::mysql::Select(single, rows, "SELECT CONNECTION_ID() AS c").IsOk());
  ASSERT_TRUE(platform::mysql::Exec(db_, "KILL ?", rows.rows.at(0).at(0)).IsOk());
  AdministrativeOrganization o{.Number = "K1", .Name = "杀后写入"};
  ASSERT_TRUE(Query(single, "administrative_organization").Insert(o).IsOk());
  EXPECT_EQ(testsupport::Scalar("SELECT COUNT(*) FROM administrative_organization WHERE "
                                "number = 'K1'"),
            "1");
}

// A write whose connection is killed while it runs may have partly executed: it is reported
// as failed and never sent again, so no row is written twice.
TEST_F(MysqlTable, WriteKilledWhileRunningIsNotSentAgain) {
  ASSERT_TRUE(platform::mysql::Exec(db_, "DROP TABLE IF EXISTS kill_probe").IsOk());
  // Not transactional: rows written before the kill stay, as a resent statement's would.
  ASSERT_TRUE(platform::mysql::Exec(db_,
                                    "CREATE TABLE kill_probe (id INT AUTO_INCREMENT PRIMARY KEY, "
                                    "v INT NOT NULL) ENGINE=MyISAM")
                  .IsOk());
  auto single = HrEntry(1).OpenSql();
  ASSERT_NE(single, nullptr);
  std::thread killer([&] {
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Rows r;
      // A failed look leaves r empty: the next round looks again.
      (void)platform::mysql::Select(db_, r,
                                    "SELECT id FROM information_schema.processlist WHERE info LIKE "
                                    "'INSERT INTO kill_probe%' AND time >= 0");
      if (!r.rows.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // The statement may have ended first; the test checks the row either way.
        (void)platform::mysql::Exec(db_, "KILL ?", r.rows[0][0]);
        return;
      }
    }
  });
  auto st = platform::mysql::Exec(
      single, "INSERT INTO kill_probe (v) SELECT seq FROM seq_1_to_6 WHERE SLEEP(0.25) = 0");
  killer.join();
  EXPECT_FALSE(st.IsOk());
  const std::string rows_written = testsupport::Scalar("SELECT COUNT(*) FROM kill_probe");
  EXPECT_EQ(testsupport::Scalar("SELECT COUNT(DISTINCT v) FROM kill_probe"), rows_written);
  EXPECT_NE(rows_written, "6");
  ASSERT_TRUE(platform::mysql::Exec(db_, "DROP TABLE kill_probe").IsOk());
}

// A write chosen as a deadlock's victim was rolled back whole: it is sent again and lands
// once. The same answer comes from a cluster whose certification refused a write.
TEST_F(MysqlTable, DeadlockVictimIsSentAgainAndLandsOnce) {
  ASSERT_TRUE(platform::mysql::Exec(db_, "DROP TABLE IF EXISTS deadlock_probe").IsOk());
  ASSERT_TRUE(platform::mysql::Exec(db_,
                                    "CREATE TABLE deadlock_probe (id INT PRIMARY KEY, v INT NOT "
                                    "NULL) ENGINE=InnoDB")
                  .IsOk());
  ASSERT_TRUE(
      platform::mysql::Exec(db_, "INSERT INTO deadlock_probe SELECT seq, 0 FROM seq_1_to_200")
          .IsOk());
  // The other side of the cycle: a transaction that locks rows 2 and up (a range: row 1 stays
  // free; many rows, so that it weighs more and the handle's statement is the victim), waits,
  // then wants row 1.
  const std::string other =
      "mariadb --no-defaults -h127.0.0.1 -P" + std::to_string(testenv::MysqlPort()) + " -u" +
      testenv::MysqlUser() + " -p" + testenv::MysqlPassword() + " " + testenv::HrSchema() +
      " -e 'BEGIN; UPDATE deadlock_probe SET v = v + 1 WHERE id >= 2; SELECT SLEEP(1); "
      "UPDATE deadlock_probe SET v = v + 1 WHERE id = 1; COMMIT' >/dev/null";
  // The server counts the deadlocks it resolved: without one, the test proved nothing.
  const auto deadlocks = [] {
    return std::stoll(testsupport::Scalar(
        "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = "
        "'INNODB_DEADLOCKS'"));
  };
  const long long deadlocks_before = deadlocks();
  std::atomic<int> other_status{-1};
  std::thread locker([&] { other_status = std::system(other.c_str()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Row 1 first, then row 2, which the other transaction holds.
  auto st = platform::mysql::Exec(db_, "UPDATE deadlock_probe SET v = v + 10 WHERE id IN (1, 2)");
  locker.join();
  EXPECT_TRUE(st.IsOk()) << st.Message();
  EXPECT_EQ(other_status, 0);
  EXPECT_EQ(testsupport::Scalar("SELECT GROUP_CONCAT(v ORDER BY id) FROM deadlock_probe WHERE "
                                "id <= 3"),
            "11,11,1");
  EXPECT_GT(deadlocks(), deadlocks_before);
  ASSERT_TRUE(platform::mysql::Exec(db_, "DROP TABLE deadlock_probe").IsOk());
}

// The other side of a lock conflict: a transaction of the command-line client that runs sql.
std::thread OtherClient(const std::string& sql, std::atomic<int>& status) {
  const std::string cmd = "mariadb --no-defaults -h127.0.0.1 -P" +
                          std::to_string(testenv::MysqlPort()) + " -u" + testenv::MysqlUser() +
                          " -p" + testenv::MysqlPassword() + " " + testenv::HrSchema() + " -e '" +
                          sql + "' >/dev/null";
  return std::thread([cmd, &status] { status = std::system(cmd.c_str()); });
}

// A transaction chosen as a deadlock's victim was rolled back whole by the server: it runs again
// from its start, and each of its writes lands once.
TEST_F(MysqlTable, TransactionLostToADeadlockRunsAgainWhole) {
  ASSERT_TRUE(platform::mysql::Exec(db_, "DROP TABLE IF EXISTS deadlock_probe").IsOk());
  ASSERT_TRUE(platform::mysql::Exec(db_,
                                    "CREATE TABLE deadlock_probe (id INT PRIMARY KEY, v INT NOT "
                                    "NULL) ENGINE=InnoDB")
                  .IsOk());
  ASSERT_TRUE(
      platform::mysql::Exec(db_, "INSERT INTO deadlock_probe SELECT seq, 0 FROM seq_1_to_200")
          .IsOk());
  // Locks rows 2 and up (many: the other side is the lighter victim), waits, then wants row 1.
  std::atomic<int> other_status{-1};
  std::thread other = OtherClient(
      "BEGIN; UPDATE deadlock_probe SET v = v + 1 WHERE id >= 2; SELECT SLEEP(1); "
      "UPDATE deadlock_probe SET v = v + 1 WHERE id = 1; COMMIT",
      other_status);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  int runs = 0;
  const auto st = platform::mysql::RunTransaction(db_, [&](platform::mysql::Transaction& tx) {
    ++runs;
    if (auto s = platform::mysql::Exec(tx, "UPDATE deadlock_probe SET v = v + 10 WHERE id = 1");
        !s.IsOk())
      return s;
    return platform::mysql::Exec(tx, "UPDATE deadlock_probe SET v = v + 10 WHERE id = 2");
  });
  other.join();
  EXPECT_TRUE(st.IsOk()) << st.Message();
  EXPECT_EQ(other_status, 0);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(testsupport::Scalar("SELECT GROUP_CONCAT(v ORDER BY id) FROM deadlock_probe WHERE "
                                "id <= 3"),
            "11,11,1");
  ASSERT_TRUE(platform::mysql::Exec(db_, "DROP TABLE deadlock_probe").IsOk());
}

// A lock wait that times out is not a conflict the server resolved: the run fails once, and what
// it wrote before is rolled back.
TEST_F(MysqlTable, TransactionThatTimesOutOnALockFailsOnceAndStoresNothing) {
  ASSERT_TRUE(platform::mysql::Exec(db_, "DROP TABLE IF EXISTS wait_probe").IsOk());
  ASSERT_TRUE(platform::mysql::Exec(
                  db_, "CREATE TABLE wait_probe (id INT PRIMARY KEY, v INT NOT NULL) ENGINE=InnoDB")
                  .IsOk());
  ASSERT_TRUE(platform::mysql::Exec(db_, "INSERT INTO wait_probe VALUES (1, 0)").IsOk());
  std::atomic<int> other_status{-1};
  std::thread other = OtherClient(
      "BEGIN; UPDATE wait_probe SET v = 1 WHERE id = 1; SELECT SLEEP(3); COMMIT", other_status);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  int runs = 0;
  const auto st = platform::mysql::RunTransaction(db_, [&](platform::mysql::Transaction& tx) {
    ++runs;
    if (auto s = platform::mysql::Exec(tx, "SET SESSION innodb_lock_wait_timeout = 1"); !s.IsOk())
      return s;
    if (auto s = platform::mysql::Exec(tx, "INSERT INTO wait_probe VALUES (2, 2)"); !s.IsOk())
      return s;
    return platform::mysql::Exec(tx, "UPDATE wait_probe SET v = 5 WHERE id = 1");
  });
  other.join();
  EXPECT_FALSE(st.IsOk());
  EXPECT_NE(st.Message().find("Lock wait timeout"), std::string::npos) << st.Message();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(testsupport::Scalar("SELECT GROUP_CONCAT(v ORDER BY id) FROM wait_probe"), "1");
  ASSERT_TRUE(platform::mysql::Exec(db_, "DROP TABLE wait_probe").IsOk());
}

// The cluster's read-after-write setting is accepted, or skipped, by a server of any kind.
TEST_F(MysqlTable, SyncWaitSettingServesOnAPlainServer) {
  platform::mysql::Options o = HrEntry().HandleOptions();
  o.wsrep_sync_wait = 1;
  std::string error;
  auto handle = platform::mysql::Handle::Open(o, &error);
  ASSERT_NE(handle, nullptr) << error;
  Rows rows;
  ASSERT_TRUE(platform::mysql::Select(handle, rows, "SELECT 7 AS n").IsOk());
  EXPECT_EQ(rows.rows.at(0).at(0), Value{int64_t{7}});
}

TEST_F(MysqlTable, NextCallAfterAServerRestartSucceeds) {
  AddOrg("重启前");
  std::string dir = testenv::ServicesDir();
  std::string script = std::string(HR_SOURCE_DIR) + "/scripts/services";
  ASSERT_EQ(std::system((script + " stop-mysql " + dir + " >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((script + " start-mysql " + dir + " >/dev/null").c_str()), 0);
  AdministrativeOrganization o;
  auto st = o.GetCont({{"name", "重启前"}});
  EXPECT_TRUE(st.IsOk()) << st.Message();
}

}  // namespace
