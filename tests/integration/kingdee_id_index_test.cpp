// Lookups by Kingdee id, as the service sends them, are served by the kingdeeid index: the
// intake's references and the synchronisation's disable pass, taken from the statement log and
// explained on tables large enough that a scan would show.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/kingdee_stub.hpp"
#include "support/service_process.hpp"
#include "token_fixture.hpp"

namespace {

using testsupport::MustExec;
using testsupport::Scalar;

// The statements of the log whose condition names a Kingdee id column.
std::vector<std::string> KingdeeIdStatements(const std::string& output) {
  std::vector<std::string> out;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    // Other console output is skipped, and a statement that spans several lines gives only its
    // first one.
    if (line.rfind("[mysql] [", 0) != 0) continue;
    // The inner search finds the row count and the outer one the bracket that closes it, so
    // brackets earlier in the line do not count. Without a row count the inner result is npos, the
    // outer search then fails too, and the line is skipped.
    const auto rows = line.find("] ", line.find("[rows:"));
    if (rows == std::string::npos) continue;
    const std::string sql = line.substr(rows + 2);
    const auto where = sql.find(" WHERE ");
    if (where == std::string::npos) continue;
    // Only the text from the first WHERE on is tested, so a Kingdee id that is merely selected,
    // inserted or set does not qualify.
    const std::string condition = sql.substr(where);
    if (condition.find("kingdeeid") != std::string::npos ||
        condition.find("d_king") != std::string::npos)
      out.push_back(sql);
  }
  return out;
}

TEST(KingdeeIdIndex, IntakeAndDisablePassUseTheIndex) {
  testsupport::Truncate({"administrative_organization", "position", "duties", "job_class",
                         "person_archives", "personnel_content"});
  MustExec("INSERT INTO administrative_organization (id, name, kingdeeid) VALUES (3, 'c', 'K-C3')");
  // Position 20 is the one the stub lists and the push refers to; 21 is in no list, so the run has
  // to disable it.
  MustExec(
      "INSERT INTO position (id, name, kingdeeid) VALUES (20, 'p20', 'K-P20'), "
      "(21, 'old', 'K-OLD')");
  MustExec("INSERT INTO job_class (id, name) VALUES (4, 'class4')");
  MustExec("INSERT INTO duties (id, name, job_type, kingdeeid) VALUES (30, 'd30', 4, 'K-J30')");
  tokentest::SeedClient();

  testsupport::KingdeeStub stub;
  stub.SetList("position",
               R"([{"id":"K-P20","name":"p20","fnumber":"P20","FAdminOrgUnitID":"K-C3",)"
               R"("FParentID":"","FIsRespPosition":"0","FJobID":"K-J30"}])");
  const int port = testsupport::FreePort();
  testsupport::ServiceProcess svc(
      testsupport::AppYaml(port, tokentest::kAppKey, "kingdee:\n  url: " + stub.Url() + "\n"),
      testsupport::DatabaseYaml(), testsupport::RedisYaml());
  // Set before Start so the process sees it; the statements checked below are read from this log.
  svc.SetEnv("HR_DATABASE_HRDATABASE_LOGSQL", "true");
  svc.set_port(port);
  svc.Start();
  ASSERT_TRUE(svc.WaitReady()) << svc.Output();

  testsupport::HttpAnswer t;
  const auto headers = tokentest::IssueToken(port, &t);
  ASSERT_FALSE(headers.empty()) << t.body;
  const auto push = testsupport::Post(
      port, "/staff/kingdeehr",
      R"({"number":"IX1","name":"x","company":"K-C3","position":"K-P20","jobname":"K-J30"})",
      headers);
  ASSERT_EQ(testsupport::Json::parse(push.body)["code"], 0) << push.body;
  // The stored references are local ids: K-C3 became 3, K-P20 became 20 and K-J30 became 30, so
  // all three lookups found their row.
  ASSERT_EQ(Scalar("SELECT CONCAT_WS('|', company, position, job_id) FROM person_archives"),
            "3|20|30");
  // The on-demand position run disables the position Kingdee no longer lists.
  testsupport::Post(port, "/dockjindie/dockkingdeeapi", "");
  // Polls for up to 10 seconds (200 times 50 ms), as the state may change after the answer; the
  // assertion below reports a timeout.
  for (int i = 0; i < 200 && Scalar("SELECT state FROM position WHERE id = 21") != "2"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Scalar("SELECT state FROM position WHERE id = 21"), "2") << svc.Output();

  const auto statements = KingdeeIdStatements(svc.Output());
  // Without this check an empty or incomplete list would let the EXPLAIN loop pass while proving
  // nothing.
  for (const char* needle : {"FROM `position`", "FROM `duties_class_leve`",
                             "FROM `administrative_organization`", "UPDATE `position`"}) {
    bool seen = false;
    for (const auto& sql : statements) seen = seen || sql.find(needle) != std::string::npos;
    EXPECT_TRUE(seen) << needle << " not in the log:\n" << svc.Output();
  }

  // Enough other rows that reading every row costs more than the index.
  for (const char* table : {"administrative_organization", "position", "duties"}) {
    // Added after the service's statements were captured, with ids F-1 to F-3000 that match none
    // of the seeded ones.
    MustExec(std::string("INSERT INTO ") + table +
             " (name, kingdeeid) SELECT CONCAT('f', seq), CONCAT('F-', seq) FROM seq_1_to_3000");
    // Refreshes the table statistics, so the optimizer plans for the new size.
    MustExec(std::string("ANALYZE TABLE ") + table);
  }
  for (const auto& sql : statements) {
    SCOPED_TRACE(sql);
    platform::mysql::Rows plan;
    // EXPLAIN only plans, so the logged UPDATE changes no row here.
    ASSERT_TRUE(platform::mysql::Select(testsupport::Db(), plan, "EXPLAIN " + sql).IsOk());
    bool by_index = false;
    for (size_t r = 0; r < plan.rows.size(); ++r) {
      const auto* type = plan.Get(r, "type");
      const auto* key = plan.Get(r, "key");
      const auto* table = plan.Get(r, "table");
      ASSERT_NE(type, nullptr);
      ASSERT_NE(table, nullptr);
      // The duty view's class (alias c) is joined by its primary key, whatever the plan.
      if (platform::record::ValueAs<std::string>(*table) == "c") continue;
      // ALL is a full table scan.
      EXPECT_NE(platform::record::ValueAs<std::string>(*type), "ALL") << "a row reads the table";
      if (key != nullptr && platform::record::ValueAs<std::string>(*key) == "idx_kingdeeid")
        by_index = true;
    }
    // Avoiding a scan is not enough: at least one table other than c must be read through
    // idx_kingdeeid.
    EXPECT_TRUE(by_index);
  }
}

}  // namespace
