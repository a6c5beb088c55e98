// `hr-service migrate` on throw-away schemas: empty, built from the schema files, run twice, and
// a script that fails; and the start-up line of a service whose schema is behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"
#include "support/test_env.hpp"

namespace {

using testsupport::ServiceProcess;

struct Entry {
  const char* entry;   // key of database.yaml
  const char* schema;  // the throw-away schema standing in for it
  const char* file;    // its schema file
  const char* real;    // the test schema built by scripts/services
};
const Entry kEntries[] = {
    {"MASTER", "hrscratch_master", "master.sql", "hrmaster"},
    {"WECHAT", "hrscratch_wechat", "wechat.sql", "hrwechat"},
    {"HRDATABASE", "hrscratch_hr", "hr.sql", "hrdb"},
    {"HRDATABASEJIN", "hrscratch_jin", "hrjin.sql", "hrjin"},
};

const std::string kHrApplied =
    "0:hr.sql,1:0001_empoweruser_index.sql,2:0002_change_record_department.sql";

void Sql(const std::string& sql) {
  auto s = platform::mysql::Exec(testsupport::Db(), sql);
  if (!s.IsOk()) throw std::runtime_error(sql + ": " + s.Message());
}

std::string Applied(const std::string& schema) {
  return testsupport::Scalar("SELECT GROUP_CONCAT(version, ':', name ORDER BY version) FROM " +
                             schema + ".schema_migrations");
}

// Tables and views of a schema, without the version table.
std::vector<std::string> Tables(const std::string& schema) {
  platform::mysql::Rows rows;
  auto s = platform::mysql::Select(
      testsupport::Db(), rows,
      "SELECT CONCAT(TABLE_NAME, ':', TABLE_TYPE) FROM information_schema.TABLES WHERE "
      "TABLE_SCHEMA = ? AND TABLE_NAME <> 'schema_migrations' ORDER BY TABLE_NAME",
      schema);
  if (!s.IsOk()) throw std::runtime_error("table list: " + s.Message());
  std::vector<std::string> out;
  for (const auto& r : rows.rows) out.push_back(platform::record::ValueAs<std::string>(r[0]));
  return out;
}

// The base tables of the throw-away schemas that have no primary key, comma-separated.
std::string WithoutPrimaryKey() {
  return testsupport::Scalar(
      "SELECT GROUP_CONCAT(t.TABLE_SCHEMA, '.', t.TABLE_NAME) FROM information_schema.TABLES t "
      "WHERE t.TABLE_SCHEMA LIKE 'hrscratch\\_%' AND t.TABLE_TYPE = 'BASE TABLE' AND NOT EXISTS "
      "(SELECT 1 FROM information_schema.TABLE_CONSTRAINTS c WHERE c.TABLE_SCHEMA = "
      "t.TABLE_SCHEMA AND c.TABLE_NAME = t.TABLE_NAME AND c.CONSTRAINT_TYPE = 'PRIMARY KEY')");
}

class MigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& e : kEntries) {
      Sql(std::string("DROP DATABASE IF EXISTS ") + e.schema);
      Sql(std::string("CREATE DATABASE ") + e.schema + " CHARACTER SET utf8mb4");
    }
  }
  void TearDown() override {
    for (const auto& e : kEntries) Sql(std::string("DROP DATABASE IF EXISTS ") + e.schema);
  }

  // A process whose four entries name the throw-away schemas.
  static std::unique_ptr<ServiceProcess> OnScratch(int port = 0) {
    auto p = std::make_unique<ServiceProcess>(
        testsupport::AppYaml(port), testsupport::DatabaseYaml(), testsupport::RedisYaml());
    for (const auto& e : kEntries)
      p->SetEnv(std::string("HR_DATABASE_") + e.entry + "_NAME", e.schema);
    p->set_port(port);
    return p;
  }

  static int Migrate(std::string* output) {
    auto p = OnScratch();
    const int code = p->RunCommand({"migrate"});
    *output = p->Output();
    return code;
  }
};

TEST_F(MigrateTest, EmptySchemasThenAgain) {
  std::string out;
  ASSERT_EQ(Migrate(&out), 0) << out;
  EXPECT_NE(out.find("升级 hrscratch_hr：0002_change_record_department.sql\n"), std::string::npos)
      << out;
  for (const auto& e : kEntries) {
    SCOPED_TRACE(e.schema);
    // The same tables and views as the schemas scripts/services builds.
    EXPECT_FALSE(Tables(e.schema).empty());
    EXPECT_EQ(Tables(e.schema), Tables(e.real));
  }
  EXPECT_EQ(Applied("hrscratch_master"), "0:master.sql,3:0003_worker_man_data_primary_key.sql");
  EXPECT_EQ(Applied("hrscratch_wechat"), "0:wechat.sql,4:0004_wechatusers_primary_key.sql");
  EXPECT_EQ(Applied("hrscratch_hr"), kHrApplied);
  EXPECT_EQ(Applied("hrscratch_jin"), kHrApplied);
  EXPECT_EQ(WithoutPrimaryKey(), "");

  const std::string stamps =
      testsupport::Scalar("SELECT GROUP_CONCAT(applied_at) FROM hrscratch_hr.schema_migrations");
  ASSERT_EQ(Migrate(&out), 0) << out;
  EXPECT_NE(out.find("没有要执行的升级脚本"), std::string::npos) << out;
  EXPECT_EQ(out.find("升级 "), std::string::npos) << out;
  EXPECT_EQ(
      testsupport::Scalar("SELECT GROUP_CONCAT(applied_at) FROM hrscratch_hr.schema_migrations"),
      stamps);
}

TEST_F(MigrateTest, SchemasBuiltFromTheSchemaFiles) {
  for (const auto& e : kEntries) {
    const std::string cmd = "mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P " +
                            std::to_string(testenv::MysqlPort()) + " -u" + testenv::MysqlUser() +
                            " -p" + testenv::MysqlPassword() + " " + e.schema + " < " +
                            testenv::SourceDir() + "/db/schema/" + e.file;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  std::string out;
  ASSERT_EQ(Migrate(&out), 0) << out;
  EXPECT_EQ(Applied("hrscratch_hr"), kHrApplied);
  EXPECT_EQ(Applied("hrscratch_jin"), kHrApplied);
  EXPECT_EQ(Tables("hrscratch_hr"), Tables("hrdb"));
  EXPECT_EQ(WithoutPrimaryKey(), "");
}

// Tables of the versions before every table had a primary key: the upgrade gives them one and
// keeps their rows, duplicates included; reads and column-less inserts see the same columns.
TEST_F(MigrateTest, LegacyTablesWithoutAPrimaryKeyGetOne) {
  Sql("CREATE TABLE hrscratch_master.worker_man_data (wmd_key bigint unsigned NOT NULL, "
      "wmd_name varchar(50) NOT NULL)");
  Sql("CREATE TABLE hrscratch_wechat.wechatusers (u_id bigint unsigned NOT NULL, "
      "name varchar(100) NOT NULL)");
  Sql("INSERT INTO hrscratch_master.worker_man_data VALUES (7, 'a'), (7, 'a')");
  Sql("INSERT INTO hrscratch_wechat.wechatusers VALUES (0, 'b'), (0, 'b')");
  std::string out;
  ASSERT_EQ(Migrate(&out), 0) << out;
  EXPECT_EQ(WithoutPrimaryKey(), "");
  Sql("INSERT INTO hrscratch_master.worker_man_data VALUES (8, 'c')");
  EXPECT_EQ(testsupport::Scalar("SELECT GROUP_CONCAT(CONCAT_WS(':', row_id, wmd_key, wmd_name)) "
                                "FROM hrscratch_master.worker_man_data"),
            "1:7:a,2:7:a,3:8:c");
  EXPECT_EQ(testsupport::Scalar("SELECT COUNT(*) FROM hrscratch_wechat.wechatusers"), "2");
  EXPECT_EQ(testsupport::Scalar("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE "
                                "TABLE_SCHEMA = 'hrscratch_wechat' AND TABLE_NAME = 'wechatusers'"),
            "3");
}

TEST_F(MigrateTest, FailedScriptStopsAndIsNotRecorded) {
  // An upgrade of empoweruser cannot alter a view of that name.
  Sql("CREATE VIEW hrscratch_hr.empoweruser AS SELECT 1 AS id");
  std::string out;
  EXPECT_EQ(Migrate(&out), 1) << out;
  EXPECT_NE(out.find("升级失败，已停止：hrscratch_hr：0001_empoweruser_index.sql："),
            std::string::npos)
      << out;
  EXPECT_EQ(Applied("hrscratch_hr"), "0:hr.sql");
  // Nothing after the failure ran.
  EXPECT_EQ(Applied("hrscratch_jin"), "0:hr.sql");

  // A service on these schemas says at start what it is missing.
  auto svc = OnScratch(testsupport::FreePort());
  svc->Start();
  ASSERT_TRUE(svc->WaitReady()) << svc->Output();
  EXPECT_NE(svc->Output().find("数据库结构落后于程序，尚未执行：hrscratch_hr "
                               "0001_empoweruser_index.sql，hrscratch_jin "
                               "0001_empoweruser_index.sql，hrscratch_hr "
                               "0002_change_record_department.sql，hrscratch_jin "
                               "0002_change_record_department.sql，hrscratch_master "
                               "0003_worker_man_data_primary_key.sql，hrscratch_wechat "
                               "0004_wechatusers_primary_key.sql。请运行 hr-service migrate\n"),
            std::string::npos)
      << svc->Output();
  // And so does its readiness, naming the scripts.
  const auto ready = testsupport::Call(svc->port(), "GET", "/readyz");
  EXPECT_EQ(ready.status, 503) << ready.body;
  EXPECT_NE(ready.body.find(R"("schema":"down: behind: run hr-service migrate for hrscratch_hr )"
                            R"(0001_empoweruser_index.sql)"),
            std::string::npos)
      << ready.body;
}

}  // namespace
