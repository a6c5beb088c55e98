// `hr-service migrate` on throw-away schemas: empty, built from the schema files, built as a
// deployment has them (no secondary indexes, views of its own), run twice, and a script that
// fails; the earlier HR schema is never written. The indexes of the routes' lookups on a
// deployment's schemas, and the push's reads through them. And a service whose schema is
// behind: its start-up line, its readiness and its metrics.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/metrics_text.hpp"
#include "support/service_process.hpp"
#include "support/test_env.hpp"
#include "token_fixture.hpp"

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
    "0:hr.sql,1:0001_empoweruser_index.sql,2:0002_change_record_department.sql,"
    "5:0005_lookup_indexes.sql,6:0006_route_indexes.sql,7:0007_staff_list_tables.sql,"
    "8:0008_change_records.sql";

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

// What migrate could change in a schema: its tables and views with their creation times, view
// definitions, columns and indexes.
std::string Fingerprint(const std::string& schema) {
  std::string out;
  for (const char* sql : {
           "SELECT GROUP_CONCAT(TABLE_NAME, ':', TABLE_TYPE, ':', IFNULL(CREATE_TIME, '') ORDER "
           "BY TABLE_NAME) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?",
           "SELECT GROUP_CONCAT(TABLE_NAME, ':', VIEW_DEFINITION ORDER BY TABLE_NAME) FROM "
           "information_schema.VIEWS WHERE TABLE_SCHEMA = ?",
           "SELECT GROUP_CONCAT(TABLE_NAME, '.', COLUMN_NAME, ':', COLUMN_TYPE, ':', "
           "IFNULL(COLUMN_DEFAULT, 'none') ORDER BY TABLE_NAME, ORDINAL_POSITION) FROM "
           "information_schema.COLUMNS WHERE TABLE_SCHEMA = ?",
           "SELECT GROUP_CONCAT(TABLE_NAME, '.', INDEX_NAME, ':', COLUMN_NAME ORDER BY "
           "TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX) FROM information_schema.STATISTICS WHERE "
           "TABLE_SCHEMA = ?",
       })
    out += testsupport::Scalar(sql, schema) + "\n";
  return out;
}

std::string SourceText(const std::string& relative) {
  std::ifstream in(testenv::SourceDir() + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A schema file as a deployment built its tables before our upgrades: primary keys
// only.
std::string WithoutSecondaryIndexes(const std::string& ddl) {
  std::vector<std::string> lines;
  std::istringstream in(ddl);
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.compare(first, 4, "KEY ") == 0) continue;
    if (first != std::string::npos && line.compare(first, 2, "--") == 0 && first > 0) continue;
    if (line.rfind(")", 0) == 0 && !lines.empty() && !lines.back().empty() &&
        lines.back().back() == ',')
      lines.back().pop_back();
    lines.push_back(line);
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

int LoadInto(const std::string& schema, const std::string& sql) {
  const std::string file = std::filesystem::temp_directory_path().string() + "/hrscratch-" +
                           schema + "-" + std::to_string(::getpid()) + ".sql";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << sql;
  const std::string cmd = "mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P " +
                          std::to_string(testenv::MysqlPort()) + " -u" + testenv::MysqlUser() +
                          " -p" + testenv::MysqlPassword() + " " + schema + " < " + file;
  const int code = std::system(cmd.c_str());
  std::filesystem::remove(file);
  return code;
}

bool HasTable(const std::string& schema, const std::string& table) {
  return testsupport::Scalar(
             "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA "
             "= ? AND TABLE_NAME = ?",
             schema, table) != "0";
}

// "table.index" of the indexes in the throw-away schemas named as the route-index upgrade names
// its own (the table names differ from schema to schema).
std::string OurIndexes() {
  return testsupport::Scalar(
      "SELECT GROUP_CONCAT(TABLE_NAME, '.', INDEX_NAME ORDER BY TABLE_NAME, INDEX_NAME) FROM "
      "information_schema.STATISTICS WHERE TABLE_SCHEMA LIKE "
      "'hrscratch\\_%' AND INDEX_NAME LIKE 'hr\\_%' AND SEQ_IN_INDEX = 1");
}

// The indexes of a table that start with column, comma-separated.
std::string LeadingWith(const std::string& schema, const std::string& table,
                        const std::string& column) {
  return testsupport::Scalar(
      "SELECT GROUP_CONCAT(INDEX_NAME ORDER BY INDEX_NAME) FROM information_schema.STATISTICS "
      "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND COLUMN_NAME = ? AND SEQ_IN_INDEX = 1",
      schema, table, column);
}

// "schema.table.column" for each column that starts two indexes of one table or more.
std::string LeadingTwice() {
  return testsupport::Scalar(
      "SELECT GROUP_CONCAT(c) FROM (SELECT CONCAT(TABLE_SCHEMA, '.', TABLE_NAME, '.', "
      "COLUMN_NAME) AS c FROM information_schema.STATISTICS WHERE TABLE_SCHEMA LIKE "
      "'hrscratch\\_%' AND SEQ_IN_INDEX = 1 GROUP BY TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME "
      "HAVING COUNT(*) > 1) AS t");
}

// The schemas as a deployment built them: no secondary index, the details' staff number not
// their primary key (a hidden row number is), and worker_man altered as given, if at all.
void LoadDeploymentSchemas(const std::string& worker_man_change) {
  const std::string hr = WithoutSecondaryIndexes(SourceText("db/schema/hr.sql"));
  for (const auto& [schema, sql] : {
           std::pair<std::string, std::string>{
               "hrscratch_master", WithoutSecondaryIndexes(SourceText("db/schema/master.sql"))},
           {"hrscratch_wechat", WithoutSecondaryIndexes(SourceText("db/schema/wechat.sql"))},
           {"hrscratch_hr", hr},
           {"hrscratch_jin", hr},
       })
    if (LoadInto(schema, sql) != 0) throw std::runtime_error("cannot load " + schema);
  Sql("ALTER TABLE hrscratch_hr.personnel_content DROP PRIMARY KEY, ADD COLUMN row_id bigint(20) "
      "unsigned NOT NULL AUTO_INCREMENT INVISIBLE FIRST, ADD PRIMARY KEY (row_id)");
  if (!worker_man_change.empty())
    Sql("ALTER TABLE hrscratch_master.worker_man " + worker_man_change);
}

// The statements of a statement log, from offset on, that look rows up: those with a condition,
// but the reads of the column limits.
std::vector<std::string> Lookups(const std::string& output, size_t offset) {
  std::vector<std::string> out;
  std::istringstream in(output.substr(offset));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("[mysql] [", 0) != 0) continue;
    const auto rows = line.find("] ", line.find("[rows:"));
    if (rows == std::string::npos) continue;
    const std::string sql = line.substr(rows + 2);
    if (sql.find(" WHERE ") != std::string::npos &&
        sql.find("information_schema") == std::string::npos)
      out.push_back(sql);
  }
  return out;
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
    if (std::string(e.entry) == "HRDATABASEJIN") {
      // The earlier HR schema is the deployment's: nothing is created there.
      EXPECT_EQ(
          testsupport::Scalar(
              "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?", e.schema),
          "0");
      continue;
    }
    // The same tables and views as the schemas scripts/services builds.
    EXPECT_FALSE(Tables(e.schema).empty());
    EXPECT_EQ(Tables(e.schema), Tables(e.real));
  }
  EXPECT_EQ(Applied("hrscratch_master"),
            "0:master.sql,3:0003_worker_man_data_primary_key.sql,6:0006_route_indexes.sql");
  EXPECT_EQ(Applied("hrscratch_wechat"),
            "0:wechat.sql,4:0004_wechatusers_primary_key.sql,6:0006_route_indexes.sql");
  EXPECT_EQ(Applied("hrscratch_hr"), kHrApplied);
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
  const std::string jin = Fingerprint("hrscratch_jin");
  std::string out;
  ASSERT_EQ(Migrate(&out), 0) << out;
  // The tables are there: the base version is recorded, not run.
  EXPECT_NE(out.find("记录 hrscratch_hr：hr.sql（"), std::string::npos) << out;
  EXPECT_EQ(out.find("升级 hrscratch_hr：hr.sql"), std::string::npos) << out;
  EXPECT_EQ(Applied("hrscratch_hr"), kHrApplied);
  EXPECT_EQ(Tables("hrscratch_hr"), Tables("hrdb"));
  // The schema files index every lookup already.
  EXPECT_EQ(OurIndexes(), "");
  EXPECT_EQ(Fingerprint("hrscratch_jin"), jin);
  EXPECT_FALSE(HasTable("hrscratch_jin", "schema_migrations"));
}

// A schema a deployment built itself, with the tables the service reads: without our secondary
// indexes, and an orglist view of its own. The service serves it before and after migrate;
// migrate keeps the view, adds the indexes the lookups need, and leaves the earlier HR schema
// (read-only) exactly as it was.
TEST_F(MigrateTest, DeploymentSchemaKeepsItsViewsAndTheEarlierSchema) {
  const std::string hr = WithoutSecondaryIndexes(SourceText("db/schema/hr.sql"));
  ASSERT_EQ(LoadInto("hrscratch_master", SourceText("db/schema/master.sql")), 0);
  ASSERT_EQ(LoadInto("hrscratch_wechat", SourceText("db/schema/wechat.sql")), 0);
  ASSERT_EQ(LoadInto("hrscratch_hr", hr), 0);
  ASSERT_EQ(LoadInto("hrscratch_jin", hr), 0);
  Sql("CREATE OR REPLACE VIEW hrscratch_hr.orglist AS SELECT o.id, o.number, o.name, o.superior, "
      "'site' AS typename, 1 AS level, o.state FROM hrscratch_hr.administrative_organization o "
      "WHERE o.state <> 3");
  Sql("INSERT INTO hrscratch_jin.position (name, kingdeeid) VALUES ('earlier', 'K-E1')");
  ASSERT_EQ(testsupport::Scalar("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE "
                                "TABLE_SCHEMA = 'hrscratch_hr' AND INDEX_NAME <> 'PRIMARY'"),
            "0");
  const std::string view = testsupport::Scalar(
      "SELECT VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_SCHEMA = "
      "'hrscratch_hr' AND TABLE_NAME = 'orglist'");
  ASSERT_NE(view.find("site"), std::string::npos) << view;
  const std::string jin = Fingerprint("hrscratch_jin");

  auto svc = OnScratch(testsupport::FreePort());
  svc->Start();
  ASSERT_TRUE(svc->WaitReady()) << svc->Output();
  const std::vector<std::string> pending = {
      "hrscratch_hr hr.sql",
      "hrscratch_master master.sql",
      "hrscratch_wechat wechat.sql",
      "hrscratch_hr 0001_empoweruser_index.sql",
      "hrscratch_hr 0002_change_record_department.sql",
      "hrscratch_master 0003_worker_man_data_primary_key.sql",
      "hrscratch_wechat 0004_wechatusers_primary_key.sql",
      "hrscratch_hr 0005_lookup_indexes.sql",
      "hrscratch_master 0006_route_indexes.sql",
      "hrscratch_wechat 0006_route_indexes.sql",
      "hrscratch_hr 0006_route_indexes.sql",
      "hrscratch_hr 0007_staff_list_tables.sql",
      "hrscratch_hr 0008_change_records.sql",
  };
  auto ready = testsupport::Call(svc->port(), "GET", "/readyz");
  EXPECT_EQ(ready.status, 200) << ready.body;
  auto body = testsupport::Json::parse(ready.body);
  EXPECT_EQ(body["pending"], testsupport::Json(pending)) << ready.body;
  EXPECT_EQ(body["stores"]["schema"], "up") << ready.body;
  EXPECT_EQ(testsupport::SeriesValue(testsupport::Call(svc->port(), "GET", "/metrics").body,
                                     "hr_schema_pending_scripts"),
            13);

  std::string out;
  ASSERT_EQ(Migrate(&out), 0) << out;
  EXPECT_EQ(Applied("hrscratch_hr"), kHrApplied);
  EXPECT_EQ(testsupport::Scalar("SELECT VIEW_DEFINITION FROM information_schema.VIEWS WHERE "
                                "TABLE_SCHEMA = 'hrscratch_hr' AND TABLE_NAME = 'orglist'"),
            view);
  EXPECT_EQ(
      testsupport::Scalar("SELECT GROUP_CONCAT(INDEX_NAME) FROM information_schema.STATISTICS "
                          "WHERE TABLE_SCHEMA = 'hrscratch_hr' AND TABLE_NAME = 'position' "
                          "AND COLUMN_NAME = 'kingdeeid'"),
      "idx_kingdeeid");
  EXPECT_EQ(Fingerprint("hrscratch_jin"), jin);
  EXPECT_FALSE(HasTable("hrscratch_jin", "schema_migrations"));
  EXPECT_EQ(testsupport::Scalar("SELECT GROUP_CONCAT(name) FROM hrscratch_jin.position"),
            "earlier");

  ready = testsupport::Call(svc->port(), "GET", "/readyz");
  EXPECT_EQ(ready.status, 200) << ready.body;
  EXPECT_EQ(testsupport::Json::parse(ready.body)["pending"], testsupport::Json::array())
      << ready.body;
  EXPECT_EQ(testsupport::SeriesValue(testsupport::Call(svc->port(), "GET", "/metrics").body,
                                     "hr_schema_pending_scripts"),
            0);
}

// Each lookup gets an index of ours only where no index of its table starts with its column,
// whatever that index is called; the script run again, as the command-line client runs it,
// changes nothing and leaves no procedure behind.
TEST_F(MigrateTest, RouteIndexesOnlyWhereNoIndexStartsWithTheColumn) {
  struct Case {
    const char* shape;
    const char* change;     // to worker_man before migrate, "" for none
    const char* by_number;  // worker_man's indexes that start with wm_number after migrate
    const char* ours;       // worker_man's indexes added by migrate
  } cases[] = {
      {"no index", "", "hr_wm_number", "worker_man.hr_wm_group,worker_man.hr_wm_number"},
      {"another name", "ADD INDEX `staff_no` (`wm_number`)", "staff_no", "worker_man.hr_wm_group"},
      {"first of two columns", "ADD INDEX `staff_no_group` (`wm_number`, `wm_group`)",
       "staff_no_group", "worker_man.hr_wm_group"},
      {"second of two columns", "ADD INDEX `set_staff_no` (`wm_set`, `wm_number`)", "hr_wm_number",
       "worker_man.hr_wm_group,worker_man.hr_wm_number"},
      // Too long to index whole: its head is.
      {"text", "MODIFY `wm_number` text NOT NULL", "hr_wm_number",
       "worker_man.hr_wm_group,worker_man.hr_wm_number"},
  };
  const std::vector<std::string> upgraded = {"hrscratch_master", "hrscratch_wechat",
                                             "hrscratch_hr"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    SetUp();  // throw-away schemas afresh
    LoadDeploymentSchemas(c.change);
    std::string out;
    ASSERT_EQ(Migrate(&out), 0) << out;
    EXPECT_EQ(LeadingWith("hrscratch_master", "worker_man", "wm_number"), c.by_number);
    EXPECT_EQ(LeadingTwice(), "");
    // The HR schema's earlier upgrade adds the others there by name.
    EXPECT_EQ(OurIndexes(),
              "menu_operation.hr_menu_id,personnel_content.hr_number,"
              "wechatusers.hr_userid," +
                  std::string(c.ours) + ",worker_man_data.hr_wmd_key");

    std::vector<std::string> before, after;
    for (const auto& schema : upgraded) before.push_back(Fingerprint(schema));
    for (const auto& schema : upgraded)
      ASSERT_EQ(LoadInto(schema, SourceText("db/migrations/0006_route_indexes.sql")), 0);
    for (const auto& schema : upgraded) after.push_back(Fingerprint(schema));
    EXPECT_EQ(after, before);
    EXPECT_EQ(testsupport::Scalar("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE "
                                  "ROUTINE_SCHEMA LIKE 'hrscratch\\_%' AND ROUTINE_NAME = "
                                  "'hr_index_lookup'"),
              "0");
  }
}

// The push of a person, new and then changed, on a deployment's schemas after migrate: every
// row it looks up is found through an index, on tables large enough that a scan would show.
TEST_F(MigrateTest, PushLooksUpByIndexAfterMigrate) {
  LoadDeploymentSchemas("ADD INDEX `staff_no` (`wm_number`)");
  std::string out;
  ASSERT_EQ(Migrate(&out), 0) << out;
  Sql("INSERT INTO hrscratch_hr.administrative_organization (id, name, kingdeeid) VALUES "
      "(3, 'c', 'K-C3')");
  Sql("INSERT INTO hrscratch_hr.position (id, name, kingdeeid) VALUES (20, 'p', 'K-P20')");
  Sql("INSERT INTO hrscratch_hr.job_class (id, name) VALUES (4, 'j')");
  Sql("INSERT INTO hrscratch_hr.duties (id, name, job_type, kingdeeid) VALUES "
      "(30, 'd', 4, 'K-J30')");
  Sql("INSERT INTO hrscratch_hr.empoweruser (userkey, password, name) VALUES ('perm', '" +
      tokentest::Keyed("perm-pass") + "', 'perm')");

  auto svc = OnScratch(testsupport::FreePort());
  svc->SetEnv("HR_DATABASE_HRDATABASE_LOGSQL", "true");
  svc->SetEnv("HR_DATABASE_MASTER_LOGSQL", "true");
  svc->Start();
  ASSERT_TRUE(svc->WaitReady()) << svc->Output();
  testsupport::HttpAnswer t;
  const auto headers = tokentest::IssueToken(svc->port(), &t);
  ASSERT_FALSE(headers.empty()) << t.body;
  const size_t from = svc->Output().size();
  for (const char* body : {
           R"({"number":"IX1","name":"x","company":"K-C3","position":"K-P20","jobname":"K-J30",)"
           R"("isdoubleworker":1,"spousename":"s","urgentnameone":"u","highestschool":"h",)"
           R"("highestsubject":"m","firstschool":"f","firstsubject":"n",)"
           R"("memberoffamily":[{"name":"m","relationship":"r"}]})",
           R"({"number":"IX1","name":"y","isdoubleworker":2,"urgentnameone":"u",)"
           R"("urgentrelationshipone":"r","highestschool":"h2","highestsubject":"m",)"
           R"("memberoffamily":[{"name":"m","relationship":"q"}]})",
       }) {
    const auto push = testsupport::Post(svc->port(), "/staff/kingdeehr", body, headers);
    ASSERT_EQ(testsupport::Json::parse(push.body)["code"], 0) << push.body;
  }
  svc->Signal(SIGTERM);
  ASSERT_EQ(svc->WaitExit(), 0);
  const auto statements = Lookups(svc->Output(), from);
  for (const char* table : {"person_archives", "worker_man", "administrative_organization",
                            "position", "duties_class_leve", "personnel_content", "double_worker",
                            "emergency_contact", "family_members", "personnel_education"}) {
    bool seen = false;
    for (const auto& sql : statements)
      seen = seen || sql.find("`" + std::string(table) + "`") != std::string::npos;
    EXPECT_TRUE(seen) << table << " not looked up:\n" << svc->Output();
  }

  // Other people's rows, half of whose details carry no person key (as staff creation writes
  // them).
  const std::string people =
      " (number, `key`) SELECT CONCAT('F', seq), IF(seq % 2, 0, seq) "
      "FROM seq_1_to_3000";
  for (const char* table : {"person_archives", "personnel_content", "double_worker",
                            "emergency_contact", "family_members", "personnel_education"})
    Sql(std::string("INSERT INTO hrscratch_hr.") + table + people);
  for (const char* table : {"administrative_organization", "position", "duties", "job_class"})
    Sql(std::string("INSERT INTO hrscratch_hr.") + table +
        " (name, kingdeeid) SELECT CONCAT('f', seq), CONCAT('F-', seq) FROM seq_1_to_3000");
  Sql("INSERT INTO hrscratch_master.worker_man (wm_number, wm_pwd, wm_key, wm_group, qywx_key, "
      "wx_key) SELECT CONCAT('F', seq), '', seq, seq % 7, '', '' FROM seq_1_to_3000");
  for (const char* table :
       {"hrscratch_hr.person_archives", "hrscratch_hr.personnel_content",
        "hrscratch_hr.double_worker", "hrscratch_hr.emergency_contact",
        "hrscratch_hr.family_members", "hrscratch_hr.personnel_education",
        "hrscratch_hr.administrative_organization", "hrscratch_hr.position", "hrscratch_hr.duties",
        "hrscratch_hr.job_class", "hrscratch_master.worker_man"})
    Sql(std::string("ANALYZE TABLE ") + table);

  for (const auto& sql : statements) {
    SCOPED_TRACE(sql);
    const bool master = sql.find("`worker_man`") != std::string::npos;
    platform::mysql::Rows plan;
    const auto s = platform::mysql::Select(
        testsupport::Db(master ? "hrscratch_master" : "hrscratch_hr"), plan, "EXPLAIN " + sql);
    ASSERT_TRUE(s.IsOk()) << s.Message();
    for (size_t r = 0; r < plan.rows.size(); ++r) {
      const auto* type = plan.Get(r, "type");
      const auto* key = plan.Get(r, "key");
      ASSERT_NE(type, nullptr);
      ASSERT_NE(key, nullptr);
      EXPECT_NE(platform::record::ValueAs<std::string>(*type), "ALL") << "reads the whole table";
      EXPECT_NE(platform::record::ValueAs<std::string>(*type), "index") << "reads the whole index";
      EXPECT_NE(platform::record::ValueAs<std::string>(*key), "") << "no index";
    }
  }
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
  EXPECT_EQ(Applied("hrscratch_master"), "0:master.sql");

  // A service on these schemas says at start what it is missing, and serves meanwhile.
  auto svc = OnScratch(testsupport::FreePort());
  svc->Start();
  ASSERT_TRUE(svc->WaitReady()) << svc->Output();
  EXPECT_NE(
      svc->Output().find("数据库结构落后于程序，尚未执行：hrscratch_hr "
                         "0001_empoweruser_index.sql，hrscratch_hr "
                         "0002_change_record_department.sql，hrscratch_master "
                         "0003_worker_man_data_primary_key.sql，hrscratch_wechat "
                         "0004_wechatusers_primary_key.sql，hrscratch_hr "
                         "0005_lookup_indexes.sql，hrscratch_master "
                         "0006_route_indexes.sql，hrscratch_wechat "
                         "0006_route_indexes.sql，hrscratch_hr "
                         "0006_route_indexes.sql，hrscratch_hr "
                         "0007_staff_list_tables.sql，hrscratch_hr "
                         "0008_change_records.sql。服务照常运行；请运行 hr-service migrate\n"),
      std::string::npos)
      << svc->Output();
  // Its readiness names the scripts and stays ready: the binary serves the schema it finds.
  const auto ready = testsupport::Call(svc->port(), "GET", "/readyz");
  EXPECT_EQ(ready.status, 200) << ready.body;
  EXPECT_EQ(testsupport::Json::parse(ready.body)["pending"],
            testsupport::Json({
                "hrscratch_hr 0001_empoweruser_index.sql",
                "hrscratch_hr 0002_change_record_department.sql",
                "hrscratch_master 0003_worker_man_data_primary_key.sql",
                "hrscratch_wechat 0004_wechatusers_primary_key.sql",
                "hrscratch_hr 0005_lookup_indexes.sql",
                "hrscratch_master 0006_route_indexes.sql",
                "hrscratch_wechat 0006_route_indexes.sql",
                "hrscratch_hr 0006_route_indexes.sql",
                "hrscratch_hr 0007_staff_list_tables.sql",
                "hrscratch_hr 0008_change_records.sql",
            }))
      << ready.body;
}

}  // namespace
