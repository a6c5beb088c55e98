// The five Kingdee steps against the stub endpoint and the private MariaDB, run in this process
// (the steps have no route of their own, apart from positions): what each leaves in the tables
// and writes to the operation log. The on-demand route and the overlapping runs are driven
// through the real service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "overall/overall.hpp"
#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/kingdee_stub.hpp"
#include "support/metrics_text.hpp"
#include "support/nightly.hpp"
#include "support/raw_http_server.hpp"
#include "support/service_process.hpp"
#include "support/test_env.hpp"
#include "sync/steps.hpp"

namespace {

namespace fs = std::filesystem;
namespace sync = synchronisation;
using testsupport::Json;
using testsupport::MustExec;
using testsupport::Scalar;

std::vector<std::string> Rows(const std::string& sql, const std::string& schema = "") {
  platform::mysql::Rows rows;
  auto s = platform::mysql::Select(testsupport::Db(schema), rows, sql);
  if (!s.IsOk()) throw std::runtime_error("query failed: " + s.Message());
  std::vector<std::string> out;
  for (const auto& r : rows.rows) {
    std::string line;
    for (size_t i = 0; i < r.size(); ++i) {
      if (i) line += '|';
      line += platform::record::ValueAs<std::string>(r[i]);
    }
    out.push_back(line);
  }
  return out;
}

template <class... A>
void JinExec(std::string_view sql, const A&... args) {
  auto s = platform::mysql::Exec(testsupport::Db(testenv::HrJinSchema()), sql, args...);
  if (!s.IsOk()) throw std::runtime_error("fixture statement failed: " + s.Message());
}

// Every line of the operation log so far, files in date order.
std::vector<std::string> LogLines() { return testsupport::LogLines("logs"); }

// Lines that start with the level word and contain the text.
std::vector<std::string> Lines(const std::string& level, const std::string& text = "") {
  std::vector<std::string> out;
  for (auto& l : LogLines())
    if (l.rfind(level, 0) == 0 && l.find(text) != std::string::npos) out.push_back(l);
  return out;
}

// Each step: its Kingdee list, the run, and its table.
struct StepOfList {
  const char* list;
  void (*run)();
  const char* table;
};
const StepOfList kSteps[] = {
    {"adminUnitType", sync::GetOrgType, "administrative_organization_type"},
    {"ptype", sync::JobClass, "job_class"},
    {"job", sync::DutiesContrast, "duties"},
    {"adminunit", sync::OrgAdmin, "administrative_organization"},
    {"position", sync::Position, "position"},
};

class KingdeeSync : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stub_ = new testsupport::KingdeeStub();
    char tmpl[] = "/tmp/hr-sync-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    work_ = tmpl;
    // The operation log is written under the working folder; the suite's own, given back after.
    start_ = fs::current_path();
    ASSERT_EQ(::chdir(work_.c_str()), 0);
    overall::CONSTANT_DB_HR = testsupport::Db();
    overall::CONSTANT_DB_HR_Jin = testsupport::Db(testenv::HrJinSchema());
  }
  static void TearDownTestSuite() {
    overall::CONSTANT_DB_HR = nullptr;
    overall::CONSTANT_DB_HR_Jin = nullptr;
    delete stub_;
    std::error_code ec;
    fs::current_path(start_, ec);
    fs::remove_all(work_, ec);
  }
  void SetUp() override {
    Configure(stub_->Url());
    testsupport::Truncate({"administrative_organization_type", "administrative_organization",
                           "job_class", "duties", "position"});
    testsupport::Truncate({"administrative_organization", "duties", "position"},
                          testenv::HrJinSchema());
    for (const char* list : {"adminUnitType", "ptype", "job", "adminunit", "position"}) {
      stub_->SetList(list, "[]");
      stub_->SetStatus(list, 200);
    }
    fs::remove_all("logs");
    fs::create_directory("logs");
    before_ = overall::Now();
  }

  // A short time-out, so that a silent endpoint fails a step quickly.
  static void Configure(const std::string& url, int64_t timeout_ms = 300) {
    config::Server cfg;
    cfg.Logsetup.Path = "logs";
    cfg.Kingdee.Url = url;
    cfg.Kingdee.TimeoutMs = timeout_ms;
    cfg.Kingdee.PowerDepartments = {"P1", "P7"};
    overall::CONSTANT_CONFIG.Store(cfg);
  }

  int64_t before_ = 0;
  inline static testsupport::KingdeeStub* stub_ = nullptr;
  inline static std::string work_;
  inline static fs::path start_;
};

// Organization types and job classes: the scheme in its simplest form, on both tables.
TEST_F(KingdeeSync, ClassStepsInsertRenameReenableAndDisable) {
  struct Case {
    const char* list;
    void (*run)();
    const char* table;
    const char* texts;  // the step's word in its messages
    const char* extra;  // the column only that table has, and its value on the new row
  } cases[] = {
      {"adminUnitType", sync::GetOrgType, "administrative_organization_type", "行政组织类型",
       "level"},
      {"ptype", sync::JobClass, "job_class", "职务类型", "kingdeenum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    SetUp();
    const std::string table = c.table;
    MustExec("INSERT INTO " + table +
             " (id, name, state, time, kingdeeid) VALUES (1,'A',1,5,'k1'), (2,'B',3,5,'k2'), "
             "(3,'C',1,5,''), (4,'D',1,5,'k4'), (5,'E',2,5,'k5'), (6,'F',1,5,'k6'), "
             "(7,'G',3,5,'k6')");
    // Keys in any case; k9 twice with two names; k1 twice.
    stub_->SetList(c.list, R"([{"ID":"k1","NAME":"A2","FNumber":"n1"},{"id":"k2","name":"B"},
      {"id":"k6","name":"F"},{"id":"k9","name":"N1","fnumber":"first"},
      {"Id":"k9","Name":"N2","fnumber":"second"},{"id":"k1","name":"A2","other":"x"}])");
    c.run();
    const std::string word = c.texts;
    // Organization types take the default level 1; job classes keep no number unless inserted.
    const std::string old_extra = c.list == std::string("ptype") ? "" : "1";
    const std::string new_extra = c.list == std::string("ptype") ? "first" : "1";
    EXPECT_EQ(Rows("SELECT id, name, state, time, kingdeeid, " + std::string(c.extra) + " FROM " +
                   table + " WHERE id <> 8 ORDER BY id"),
              (std::vector<std::string>{
                  "1|A2|1|5|k1|" + old_extra,  // renamed
                  "2|B|1|5|k2|" + old_extra,   // deleted, listed again: enabled
                  "3|C|2|5||" + old_extra,     // created through the API: disabled
                  "4|D|2|5|k4|" + old_extra,   // no longer listed
                  "5|E|2|5|k5|" + old_extra,
                  "6|F|1|5|k6|" + old_extra,  // two rows of k6: the first is compared
                  "7|G|3|5|k6|" + old_extra}));
    // One row for k9; the second occurrence renamed it; the Kingdee number stays the first.
    EXPECT_EQ(Rows("SELECT name, state, kingdeeid, " + std::string(c.extra) +
                   ", time >= " + std::to_string(before_) + " FROM " + table + " WHERE id = 8"),
              std::vector<std::string>{"N2|1|k9|" + new_extra + "|1"});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM " + table), std::vector<std::string>{"8"});

    EXPECT_EQ(Lines("[Info] ", word + "映射成功！").size(), 1u);
    EXPECT_EQ(Lines("[Add] ", word + "写入成功！  {8 N1 ").size(), 1u);
    EXPECT_EQ(Lines("[Edit] ", word + "更新成功！  {k1 A2").size(), 1u);      // renamed once
    EXPECT_EQ(Lines("[Edit] ", word + "更新成功！state  {k2 B").size(), 1u);  // re-enabled
    EXPECT_EQ(Lines("[Edit] ", word + "更新成功！  {k9 N2").size(), 1u);
    // The API row (empty kingdeeid) and k4; k5 was not enabled.
    EXPECT_EQ(Lines("[Edit] ", "禁用已不使用得" + word + "成功！  [ k4]").size(), 1u);
    EXPECT_EQ(LogLines().size(), 6u);

    // Kingdee lists nothing: every enabled row goes, and every row of their ids with them.
    stub_->SetList(c.list, "[]");
    c.run();
    EXPECT_EQ(Rows("SELECT GROUP_CONCAT(state ORDER BY id SEPARATOR '') FROM " + table),
              std::vector<std::string>{"22222222"});
    // JSON null means the same.
    MustExec("UPDATE " + table + " SET state = 1 WHERE id = 1");
    stub_->SetList(c.list, "null");
    c.run();
    EXPECT_EQ(Rows("SELECT state FROM " + table + " WHERE id = 1"), std::vector<std::string>{"2"});
  }
}

// An endpoint that fails in the middle of an exchange: under /slow/ it never answers, under
// /cut/ it closes the connection a few bytes into the promised body.
class FaultyKingdee {
 public:
  FaultyKingdee()
      : peer_([](const testsupport::RawRequest& req) {
          if (req.line.find(" /slow/") != std::string::npos)
            return testsupport::RawAnswer{.silent = true};
          return testsupport::RawAnswer{
              .raw = "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n[{\"id\":\"k1\",\"name\""};
        }) {}
  std::string SlowUrl() const { return peer_.Url("/slow"); }
  std::string CutUrl() const { return peer_.Url("/cut"); }

 private:
  testsupport::RawHttpServer peer_;
};

// A failed fetch or decode is logged and ends the step: nothing is written, nothing disabled.
TEST_F(KingdeeSync, FailedFetchOrDecodeDisablesNothing) {
  struct Step {
    const char* list;
    void (*run)();
    const char* table;
    const char* fetch_failed;
    const char* decode_failed;
  } steps[] = {
      {"adminUnitType", sync::GetOrgType, "administrative_organization_type",
       "未能获取到行政组织类型！", "行政组织类型映射错误！"},
      {"ptype", sync::JobClass, "job_class", "未能获取到职务类型！", "职务类型映射错误！"},
      {"job", sync::DutiesContrast, "duties", "未能获取到职务！", "职务映射错误！"},
      {"adminunit", sync::OrgAdmin, "administrative_organization", "未能获取到行政组织！",
       "行政组织映射错误！"},
      {"position", sync::Position, "position", "未能获取到职位！", "职位映射错误！"},
  };
  FaultyKingdee faulty;
  struct Fault {
    const char* name;
    std::string url;   // where the fetch fails; empty: the stub serves body
    const char* body;  // served with status 200
  };
  const Fault faults[] = {
      {"unreachable", testsupport::UnreachableUrl(), nullptr},
      {"slower than the time-out", faulty.SlowUrl(), nullptr},
      {"closed mid-body", faulty.CutUrl(), nullptr},
      {"HTML error page", "", "<html><body><h1>502 Bad Gateway</h1></body></html>"},
      {"garbage", "", "\x1f\x8b\x08\xff\xfe\x80garbage\x01"},
      {"an object", "", R"({"id":"k1","name":"A"})"},
      {"not a record", "", "[1]"},
      {"cut short", "", R"([{"id":"k1"})"},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    SetUp();
    const bool body = fault.url.empty();
    if (!body) Configure(fault.url);
    for (const auto& s : steps) {
      MustExec("INSERT INTO " + std::string(s.table) +
               " (name, state, kingdeeid) VALUES ('local', 1, 'k1'), ('api', 1, '')");
      if (body) stub_->SetList(s.list, fault.body);
      s.run();
      EXPECT_EQ(Rows("SELECT GROUP_CONCAT(state) FROM " + std::string(s.table)),
                std::vector<std::string>{"1,1"})
          << s.table;
      if (!body) {
        EXPECT_EQ(Lines("[Error] ", s.fetch_failed).size(), 1u) << s.table;
      } else {
        EXPECT_EQ(Lines("[Error] ", s.decode_failed).size(), 1u) << s.table;
      }
    }
    EXPECT_TRUE(Lines("[Info] ").empty());
    EXPECT_TRUE(Lines("[Edit] ").empty());
    EXPECT_TRUE(Lines("[Add] ").empty());
    // The client names the URL it failed to reach, once per step.
    if (!body) {
      EXPECT_EQ(Lines("[Error] ", "访问请求[http://127.0.0.1:").size(), 5u);
    }
  }
}

// Two runs of one step at once (the schedule and a run on demand, say) take turns: a record new
// to both is inserted once. Positions are covered through their route below.
TEST_F(KingdeeSync, OverlappingRunsOfAStepInsertOnce) {
  Configure(stub_->Url(), 10000);
  for (const auto& s : kSteps) {
    if (s.run == sync::Position) continue;
    SCOPED_TRACE(s.list);
    stub_->SetList(s.list, R"([{"id":"k1","name":"A","number":"N1"},{"id":"k2","name":"B"}])");
    // Slow enough that unserialised runs would both fetch before either inserts.
    stub_->SetDelay(s.list, 300);
    std::thread other(s.run);
    s.run();
    other.join();
    stub_->SetDelay(s.list, 0);
    EXPECT_EQ(Rows("SELECT COUNT(*), COUNT(DISTINCT kingdeeid) FROM " + std::string(s.table)),
              std::vector<std::string>{"2|2"});
    EXPECT_EQ(stub_->Peak(s.list), 1);
  }
}

// An error status with a JSON array body is processed like a success.
TEST_F(KingdeeSync, ErrorStatusWithListIsProcessed) {
  stub_->SetStatus("adminUnitType", 500);
  stub_->SetList("adminUnitType", R"([{"id":"k1","name":"集团"}])");
  sync::GetOrgType();
  EXPECT_EQ(Rows("SELECT name, state, level, kingdeeid FROM administrative_organization_type"),
            std::vector<std::string>{"集团|1|1|k1"});
}

TEST_F(KingdeeSync, DutiesFollowJobClassAndCarryOverFromTheSecondDatabase) {
  MustExec(
      "INSERT INTO job_class (id, name, state, kingdeeid) VALUES (1,'C1',1,'j1'), (2,'C2',1,'j2'), "
      "(3,'API',1,'')");
  MustExec(
      "INSERT INTO duties (id, name, job_type, weight, number, state, time, kingdeeid, kingdeenum) "
      "VALUES (1,'D1',1,3,'x1',1,5,'d1','k-1'), (2,'D2',1,3,'x2',2,5,'d2','k-2'), "
      "(3,'D3',1,3,'x3',1,5,'d3','k-3')");
  JinExec(
      "INSERT INTO duties (id, name, weight, number) VALUES (10,'New1',7,'N-7'), "
      "(11,'New1',9,'N-9'), (12,'D3x',5,'N-5')");
  stub_->SetList("job", R"([
    {"id":"d1","name":"D1","fnumber":"f1","fjobtype":"j2"},
    {"id":"d2","name":"D2","fnumber":"f2","fjobtype":"j2"},
    {"id":"d3","name":"D3x","fnumber":"f3","fjobtype":"missing"},
    {"id":"n1","name":"New1","fnumber":"f4","fjobtype":"j1"},
    {"id":"n2","name":"New2","fnumber":"f5","fjobtype":""}])");
  sync::DutiesContrast();
  EXPECT_EQ(Rows("SELECT id, name, job_type, weight, number, state, kingdeeid, kingdeenum, "
                 "time > 5 FROM duties ORDER BY id"),
            (std::vector<std::string>{
                "1|D1|1|3|x1|1|d1|k-1|0",    // enabled, same name: a stale class stays
                "2|D2|2|3|x2|1|d2|k-2|0",    // re-enabled, class follows
                "3|D3x|0|3|x3|1|d3|k-3|0",   // renamed, class missing locally
                "4|New1|1|7|N-7|1|n1|f4|1",  // the lowest key of the second database wins
                "5|New2|0|1||1|n2|f5|1",     // no match: defaults; an empty class id is none
            }));
  EXPECT_EQ(Lines("[Edit] ", "职务更新成功！").size(), 2u);
  EXPECT_EQ(Lines("[Add] ", "职务写入成功！").size(), 2u);
}

TEST_F(KingdeeSync, UnitsLinkSuperiorsWhateverTheOrderAndMarkPowerFromTheSetting) {
  MustExec(
      "INSERT INTO administrative_organization_type (id, name, level, kingdeeid) VALUES "
      "(1,'集团',1,'t1'), (2,'公司',2,'t2'), (3,'部门',3,'t3')");
  MustExec(
      "INSERT INTO administrative_organization (id, number, name, abbreviation, superior, "
      "organization_type, state, time, kingdeeid, ispower) VALUES "
      "(1,'G','Group','',99,1,1,5,'g',2), (2,'C1','Comp','',1,0,2,5,'c1',2), "
      "(3,'X','Dept','',1,2,1,5,'x',2)");
  JinExec(
      "INSERT INTO administrative_organization (id, number, wechat_organization_id, schoole) "
      "VALUES (5,'NUM9',77,88), (6,'NUM9',1,1)");
  // Each new unit is listed before its superior.
  stub_->SetList("adminunit", R"([
    {"id":"n2","name":"Team","number":"P1","superior":"n1","govclass":"t3","abbreviation":"T"},
    {"id":"n1","name":"NewDept","number":"NUM9","superior":"c1","govclass":"t3"},
    {"id":"g","name":"Group","number":"G","superior":"","govclass":"t1"},
    {"id":"c1","name":"Comp","number":"C1","superior":"g","govclass":"t2"},
    {"id":"x","name":"Dept","number":"X","superior":"c1","govclass":"t3"}])");
  sync::OrgAdmin();
  EXPECT_EQ(Rows("SELECT id, number, name, abbreviation, superior, organization_type, state, "
                 "kingdeeid, ispower, wechat_organization_id, schoole, time > 5 "
                 "FROM administrative_organization ORDER BY id"),
            (std::vector<std::string>{
                "1|G|Group||99|1|1|g|2|0|0|0",   // root: superior kept, nothing written
                "2|C1|Comp||1|0|1|c1|2|0|0|1",   // re-enabled; type 0 stays 0
                "3|X|Dept||2|3|1|x|2|0|0|1",     // type follows; moved under c1
                "4|P1|Team|T|5|3|1|n2|1|0|0|1",  // in the setting: real power
                "5|NUM9|NewDept||2|3|1|n1|2|77|88|1",
            }));
  EXPECT_EQ(Lines("[Add] ", "行政组织写入成功！").size(), 2u);
  auto edits = Lines("[Edit] ");
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_NE(edits[0].find("{c1 Comp C1 g t2 } map[state:1 time:"), std::string::npos) << edits[0];
  EXPECT_NE(edits[1].find("{x Dept X c1 t3 } map[organization_type:3 time:"), std::string::npos)
      << edits[1];
}

// 0 to 249 as "p000" ...; each position's superior is the next one, listed after it.
std::string PositionList(int count, const std::string& unit = "u3") {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    char id[16], parent[16];
    std::snprintf(id, sizeof id, "p%03d", i);
    std::snprintf(parent, sizeof parent, "p%03d", i + 1);
    list.push_back({{"id", id},
                    {"name", std::string("Position ") + id},
                    {"fnumber", std::string("N") + id},
                    {"FAdminOrgUnitID", unit},
                    {"FParentID", i + 1 < count ? parent : ""},
                    {"FIsRespPosition", "0"},
                    {"FJobID", "dt1"}});
  }
  return list.dump();
}

void SeedUnitsAndDuty() {
  // 1 Company (power) > 2 Dept > 3 Team;  4 Other (power) > 5 OtherTeam.
  MustExec(
      "INSERT INTO administrative_organization (id, name, superior, ispower, kingdeeid) VALUES "
      "(1,'Company',0,1,'u1'), (2,'Dept',1,2,'u2'), (3,'Team',2,2,'u3'), (4,'Other',0,1,'u4'), "
      "(5,'OtherTeam',4,2,'u5')");
  MustExec("INSERT INTO duties (id, name, kingdeeid) VALUES (1,'Duty','dt1')");
}

// Rows in each "[Add]" line of the batch inserts.
std::vector<size_t> BatchSizes() {
  std::vector<size_t> sizes;
  for (const auto& l : Lines("[Add] ", "职位写入成功！"))
    sizes.push_back(static_cast<size_t>(std::count(l.begin(), l.end(), '{')));
  std::sort(sizes.rbegin(), sizes.rend());
  return sizes;
}

TEST_F(KingdeeSync, PositionsInBatchesOfAHundredLinkedToTheirSuperiors) {
  SeedUnitsAndDuty();
  struct Case {
    int count;
    std::vector<size_t> batches;
  } cases[] = {{250, {100, 100, 50}}, {200, {100, 100}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    testsupport::Truncate({"position"});
    fs::remove_all("logs");
    fs::create_directory("logs");
    stub_->SetList("position", PositionList(c.count));
    sync::Position();
    EXPECT_EQ(BatchSizes(), c.batches);
    EXPECT_EQ(Rows("SELECT COUNT(*), COUNT(DISTINCT kingdeeid) FROM position"),
              std::vector<std::string>{std::to_string(c.count) + "|" + std::to_string(c.count)});
    // Every position but the last under the next one; unit, department and duty resolved.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM position p JOIN position s ON s.id = p.superior AND "
                   "s.number = CONCAT('Np', LPAD(SUBSTRING(p.number, 3) + 1, 3, '0')) "
                   "WHERE p.administrative_organization = 3 AND p.department = 1 AND "
                   "p.duties = 1 AND p.person_in_charge = 2 AND p.state = 1"),
              std::vector<std::string>{std::to_string(c.count - 1)});
  }
  // Nothing new: no insert task, but the superiors are calibrated all the same.
  fs::remove_all("logs");
  fs::create_directory("logs");
  MustExec("UPDATE position SET superior = 0 WHERE kingdeeid = 'p000'");
  sync::Position();
  EXPECT_TRUE(BatchSizes().empty());
  EXPECT_EQ(Rows("SELECT s.kingdeeid FROM position p JOIN position s ON s.id = p.superior "
                 "WHERE p.kingdeeid = 'p000'"),
            std::vector<std::string>{"p001"});
  EXPECT_TRUE(Lines("[Edit] ").empty());
}

TEST_F(KingdeeSync, PositionUpdatesAndCarryOver) {
  SeedUnitsAndDuty();
  MustExec(
      "INSERT INTO position (id, number, name, duties, administrative_organization, department, "
      "state, time, kingdeeid, person_in_charge, school) VALUES "
      "(1,'E1','Old',1,3,9,3,5,'e1',2,0), (2,'E2','Mover',1,3,1,1,5,'e2',2,0), "
      "(3,'E3','Dutyless',1,3,1,1,5,'e3',2,0), (4,'E4','Same',1,3,1,1,5,'e4',2,0), "
      "(5,'A1','From the API',0,0,0,1,5,'',2,0)");
  JinExec(
      "INSERT INTO position (id, number, school, person_in_charge) VALUES (1,'J1',42,1), "
      "(2,'J1',43,2), (3,'J3',0,2)");
  auto rec = [](const char* id, const char* name, const char* number, const char* unit,
                const char* flag, const char* duty) {
    return Json{{"id", id},          {"name", name},
                {"fnumber", number}, {"FAdminOrgUnitID", unit},
                {"FParentID", ""},   {"FIsRespPosition", flag},
                {"FJobID", duty}};
  };
  Json list = {rec("e1", "Renamed", "E1", "u3", "0", "dt1"),
               rec("e2", "Mover", "E2", "u5", "0", "dt1"),
               rec("e3", "Dutyless", "E3", "u3", "0", "gone"),
               rec("e4", "Same", "E4", "u3", "1", "dt1"),
               rec("n1", "Head", "J1", "u3", "0", "dt1"),
               rec("n2", "Odd flag", "J2", "nowhere", "x", ""),
               rec("n3", "Flagged", "J3", "u2", "1", "dt1"),
               rec("n4", "Twice-a", "J4", "u3", "0", "dt1"),
               rec("n4", "Twice-b", "J4", "u5", "0", "dt1")};
  stub_->SetList("position", list.dump());
  sync::Position();
  EXPECT_EQ(Rows("SELECT number, name, duties, state, administrative_organization, department, "
                 "person_in_charge, school, kingdeeid, time > 5 FROM position ORDER BY id"),
            (std::vector<std::string>{
                "E1|Renamed|1|1|3|9|2|0|e1|1",  // unit unchanged: department not recomputed
                "E2|Mover|1|1|5|4|2|0|e2|1",    // new unit: its department too
                "E3|Dutyless|0|1|3|1|2|0|e3|1",
                "E4|Same|1|1|3|1|2|0|e4|0",  // the flag is written on insert only
                "A1|From the API|0|2|0|0|2|0||0",
                "J1|Head|1|1|3|1|1|42|n1|1",  // in charge by the second database
                "J2|Odd flag|0|1|0|0|2|0|n2|1", "J3|Flagged|1|1|2|1|1|0|n3|1",
                "J4|Twice-b|1|1|5|4|2|0|n4|1",  // listed twice: one row, the later values
            }));
  EXPECT_EQ(BatchSizes(), std::vector<size_t>{4});
  EXPECT_EQ(Lines("[Edit] ", "职位更新成功！").size(), 4u);
  EXPECT_EQ(Lines("[Edit] ", "禁用已不使用得职位成功！  []").size(), 1u);
}

// A value that its column cannot hold costs only its own record: a flag out of the column's
// range reads as "not a number" (stored as 2), a text too long refuses that position alone with
// a log line, and a row the database still refuses does not take its batch of 100 with it.
TEST_F(KingdeeSync, PositionsThatDoNotFitCostOnlyThemselves) {
  SeedUnitsAndDuty();
  Json list = Json::parse(PositionList(120));
  list[3]["FIsRespPosition"] = "-1";
  list[5]["FIsRespPosition"] = "4294967296";  // int(1) unsigned holds up to 4294967295
  list[7]["FIsRespPosition"] = "1";
  list[9]["name"] = std::string(256, 'x');
  list[11]["fnumber"] = std::string(51, 'n');
  list[13]["name"] = "refused by the database";
  MustExec(
      "CREATE TRIGGER refuse_one BEFORE INSERT ON position FOR EACH ROW "
      "IF NEW.name = 'refused by the database' THEN "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF");
  struct DropTrigger {
    ~DropTrigger() { MustExec("DROP TRIGGER IF EXISTS refuse_one"); }
  } drop;
  stub_->SetList("position", list.dump());
  sync::Position();
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM position"), std::vector<std::string>{"117"});
  EXPECT_EQ(Rows("SELECT kingdeeid, person_in_charge FROM position WHERE kingdeeid IN "
                 "('p003','p005','p007','p008') ORDER BY id"),
            (std::vector<std::string>{"p003|2", "p005|2", "p007|1", "p008|2"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM position WHERE kingdeeid IN ('p009','p011','p013')"),
            std::vector<std::string>{"0"});
  auto refused = Lines("[Add] ", "职位写入失败！");
  ASSERT_EQ(refused.size(), 3u);
  EXPECT_NE(refused[0].find("name: 256 characters, the column holds 255"), std::string::npos);
  EXPECT_NE(refused[1].find("number: 51 characters, the column holds 50"), std::string::npos);
  EXPECT_NE(refused[2].find("refused"), std::string::npos);
  EXPECT_NE(refused[2].find("p013"), std::string::npos);
  // Linked all the same: p012's superior is p013, which is missing; every other one is linked.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM position WHERE superior > 0"),
            std::vector<std::string>{"113"});

  // The refused positions are new again at the next run, and only they.
  list[9]["name"] = "Position p009";
  list[11]["fnumber"] = "Np011";
  list[13]["name"] = "Position p013";
  stub_->SetList("position", list.dump());
  sync::Position();
  EXPECT_EQ(Rows("SELECT COUNT(*), COUNT(DISTINCT kingdeeid), SUM(state = 1) FROM position"),
            std::vector<std::string>{"120|120|120"});
}

// Kingdee ids are matched byte for byte in the walk and in the disable pass alike: an id that
// differs from a stored one only in letter case or a trailing space is another record, whose new
// row stays enabled while the unlisted one is disabled.
TEST_F(KingdeeSync, KingdeeIdsMatchByteForByteInEveryPass) {
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.table);
    const std::string table = s.table;
    MustExec("INSERT INTO " + table +
             " (id, name, state, kingdeeid) VALUES (1,'lower',1,'k1'), (2,'plain',1,'k2')");
    stub_->SetList(s.list, R"([{"id":"K1","name":"upper","fnumber":"F1","number":"N1"},
                               {"id":"k2 ","name":"spaced","fnumber":"F2","number":"N2"}])");
    s.run();
    EXPECT_EQ(Rows("SELECT kingdeeid, name, state FROM " + table + " ORDER BY id"),
              (std::vector<std::string>{"k1|lower|2", "k2|plain|2", "K1|upper|1", "k2 |spaced|1"}));
    // A second run finds both new rows and changes nothing.
    s.run();
    EXPECT_EQ(Rows("SELECT GROUP_CONCAT(state ORDER BY id) FROM " + table),
              std::vector<std::string>{"2,2,1,1"});
  }
}

// Generated odd records: every field of every list in turn set to an extreme, between two
// ordinary records. The ordinary records are always stored; an odd record is stored with values
// its columns hold (never cut), or skipped alone with a log line naming it; a record whose id
// cannot be read leaves every row's state alone.
TEST_F(KingdeeSync, OddValuesInEveryFieldCostOnlyTheirRecord) {
  struct Step {
    const char* list;
    void (*run)();
    const char* table;
    std::vector<const char*> fields;
  };
  const Step steps[] = {
      {"adminUnitType", sync::GetOrgType, "administrative_organization_type", {"id", "name"}},
      {"ptype", sync::JobClass, "job_class", {"id", "name", "fnumber"}},
      {"job", sync::DutiesContrast, "duties", {"id", "name", "fnumber", "fjobtype"}},
      {"adminunit",
       sync::OrgAdmin,
       "administrative_organization",
       {"id", "name", "number", "superior", "govclass", "abbreviation"}},
      {"position",
       sync::Position,
       "position",
       {"id", "name", "fnumber", "FAdminOrgUnitID", "FParentID", "FIsRespPosition", "FJobID"}},
  };
  struct Extreme {
    const char* label;
    Json value;
  };
  const Extreme extremes[] = {
      {"negative", "-1"},
      {"beyond the column", "4294967296"},
      {"empty", ""},
      {"wrong JSON type", 7},
      {"an object", Json::object()},
      {"over-long", std::string(300, 'x')},
      {"over-long in characters",
       [] {
         std::string s;
         for (int i = 0; i < 256; ++i) s += "中";
         return s;
       }()},
  };
  auto ordinary = [](const std::string& id) {
    return Json{{"id", id},         {"name", "name " + id},   {"fnumber", "F" + id},
                {"fjobtype", "c1"}, {"number", "N" + id},     {"superior", ""},
                {"govclass", "t1"}, {"abbreviation", "a"},    {"FAdminOrgUnitID", "u1"},
                {"FParentID", ""},  {"FIsRespPosition", "1"}, {"FJobID", "d1"}};
  };
  for (const auto& step : steps) {
    SetUp();
    for (const char* field : step.fields) {
      for (const auto& extreme : extremes) {
        SCOPED_TRACE(std::string(step.list) + " " + field + " " + extreme.label);
        // Each case starts from an empty table and an empty log; DELETE is quicker than TRUNCATE.
        const std::string table = step.table;
        MustExec("DELETE FROM " + table);
        fs::remove_all("logs");
        fs::create_directory("logs");
        MustExec("INSERT INTO " + table + " (name, state, kingdeeid) VALUES ('stale', 1, 'gone')");
        // Marked twice, so that the record is named by whichever field keeps its mark.
        Json odd = ordinary("odd");
        odd["name"] = "odd record";
        odd[field] = extreme.value;
        stub_->SetList(step.list, Json{ordinary("ok1"), odd, ordinary("ok2")}.dump());
        step.run();

        EXPECT_EQ(Rows("SELECT COUNT(*) FROM " + table +
                       " WHERE kingdeeid IN ('ok1','ok2') AND state = 1 AND name LIKE 'name ok_'"),
                  std::vector<std::string>{"2"});
        const bool id_readable = std::string(field) != "id" || extreme.value.is_string();
        EXPECT_EQ(Rows("SELECT state FROM " + table + " WHERE kingdeeid = 'gone'"),
                  std::vector<std::string>{id_readable ? "2" : "1"});
        // The odd record's row, if any: every text it was sent is stored whole.
        const auto stored = Rows("SELECT COUNT(*) FROM " + table +
                                 " WHERE state = 1 AND kingdeeid NOT IN ('ok1','ok2','gone')");
        if (stored == std::vector<std::string>{"1"}) {
          if (odd["name"].is_string()) {
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + table + " WHERE BINARY name = ?",
                             odd["name"].get<std::string>()),
                      "1");
          }
          if (odd["id"].is_string()) {
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + table + " WHERE BINARY kingdeeid = ?",
                             odd["id"].get<std::string>()),
                      "1");
          }
          if (table == "position") {
            EXPECT_EQ(
                Rows("SELECT person_in_charge FROM position WHERE kingdeeid NOT IN "
                     "('ok1','ok2','gone')"),
                std::vector<std::string>{field == std::string("FIsRespPosition") ? "2" : "1"});
          }
        } else {
          EXPECT_EQ(stored, std::vector<std::string>{"0"});
          // Skipped alone, with a line that names it.
          size_t naming = 0;
          for (const auto& l : LogLines())
            if ((l.rfind("[Add] ", 0) == 0 || l.rfind("[Error] ", 0) == 0) &&
                l.find("odd") != std::string::npos)
              ++naming;
          EXPECT_EQ(naming, 1u);
        }
      }
    }
  }
}

// The on-demand route on the real service.
class DockKingdeeRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    // The route waits for the position lock, which a killed run elsewhere may have left.
    testsupport::ClearRunLocks();
    testsupport::Truncate({"administrative_organization", "duties", "position"});
    testsupport::Truncate({"position"}, testenv::HrJinSchema());
  }
  static std::string Yaml(const std::string& url) { return "kingdee:\n  url: " + url + "\n"; }
  static std::string Answer(int port) {
    auto r = testsupport::Post(port, "/dockjindie/dockkingdeeapi", "not even JSON");
    EXPECT_EQ(r.status, 200);
    return r.body;
  }
};

constexpr const char* kDone = R"({"code":0,"msg":"成功","data":{}})";

TEST_F(DockKingdeeRoute, AnswersAfterTheWholeRunAndEvenWhenKingdeeIsAway) {
  testsupport::KingdeeStub stub;
  stub.SetList("position", PositionList(150));
  {
    auto svc = testsupport::ServiceProcess::StartDefault(Yaml(stub.Url()));
    EXPECT_EQ(Answer(svc->port()), kDone);
    // Inserted and linked by the time the answer came.
    EXPECT_EQ(Rows("SELECT COUNT(*), SUM(superior > 0) FROM position"),
              std::vector<std::string>{"150|149"});
    EXPECT_TRUE(svc->WaitForOutput("kingdee /person/position: fetched 150, inserted 150"));
  }
  auto away = testsupport::ServiceProcess::StartDefault(Yaml(testsupport::UnreachableUrl()));
  EXPECT_EQ(Answer(away->port()), kDone);
  EXPECT_EQ(Rows("SELECT COUNT(*), SUM(state = 1) FROM position"),
            std::vector<std::string>{"150|150"});
}

// Each run of the step shows in the metrics: by outcome, with its records, its last success and
// the lock released.
TEST_F(DockKingdeeRoute, RunsShowInTheMetrics) {
  using testsupport::SeriesKey;
  using testsupport::SeriesValue;
  auto step = [](const std::string& name, const std::string& label, const std::string& value) {
    return SeriesKey(name, {{"step", "Position"}, {label, value}});
  };
  testsupport::KingdeeStub stub;
  stub.SetList("position", PositionList(20));
  auto svc = testsupport::ServiceProcess::StartDefault(Yaml(stub.Url()));
  const int64_t before = overall::Now();
  EXPECT_EQ(Answer(svc->port()), kDone);
  EXPECT_EQ(Answer(svc->port()), kDone);  // nothing new the second time
  std::string text = testsupport::Call(svc->port(), "GET", "/metrics").body;
  EXPECT_EQ(SeriesValue(text, step("hr_kingdee_step_runs_total", "outcome", "done")), 2);
  EXPECT_EQ(SeriesValue(text, step("hr_kingdee_step_records_total", "kind", "fetched")), 40);
  EXPECT_EQ(SeriesValue(text, step("hr_kingdee_step_records_total", "kind", "inserted")), 20);
  EXPECT_GE(SeriesValue(text, SeriesKey("hr_kingdee_step_last_success_timestamp_seconds",
                                        {{"step", "Position"}})),
            before);
  EXPECT_EQ(SeriesValue(text, SeriesKey("hr_kingdee_lock_held", {{"lock", "position"}})), 0);

  auto away = testsupport::ServiceProcess::StartDefault(Yaml(testsupport::UnreachableUrl()));
  EXPECT_EQ(Answer(away->port()), kDone);
  text = testsupport::Call(away->port(), "GET", "/metrics").body;
  EXPECT_EQ(SeriesValue(text, step("hr_kingdee_step_runs_total", "outcome", "fetch_failed")), 1);
  EXPECT_EQ(SeriesValue(text, step("hr_kingdee_step_runs_total", "outcome", "done")), 0);
  EXPECT_EQ(text.find("hr_kingdee_step_last_success_timestamp_seconds{"), std::string::npos);
}

TEST_F(DockKingdeeRoute, OverlappingRunsLeaveNoDuplicatePosition) {
  testsupport::KingdeeStub stub;
  stub.SetList("position", PositionList(250));
  // A slow endpoint: unserialised, both runs would be fetching at once.
  stub.SetDelay("position", 400);
  auto svc = testsupport::ServiceProcess::StartDefault(Yaml(stub.Url()));
  std::string first, second;
  std::thread other([&] { first = Answer(svc->port()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  second = Answer(svc->port());
  other.join();
  EXPECT_EQ(first, kDone);
  EXPECT_EQ(second, kDone);
  EXPECT_EQ(Rows("SELECT COUNT(*), COUNT(DISTINCT kingdeeid) FROM position"),
            std::vector<std::string>{"250|250"});
  // The later run started when the earlier had finished, and found every position there.
  EXPECT_EQ(stub.Peak("position"), 1);
  EXPECT_TRUE(svc->WaitForOutput("fetched 250, inserted 250, updated 0, disabled 0"));
  EXPECT_TRUE(svc->WaitForOutput("fetched 250, inserted 0, updated 0, disabled 0"));
}

// Whatever the endpoint does wrong, the run answers the envelope, disables no position, and
// the service answers other requests while the run waits on the endpoint.
TEST_F(DockKingdeeRoute, FaultyEndpointDisablesNothingAndOthersAreServedMeanwhile) {
  MustExec(
      "INSERT INTO position (number, name, state, kingdeeid) VALUES ('N1','P1',1,'p1'), "
      "('N2','P2',1,'p2')");
  struct Fault {
    const char* name;
    testsupport::RawAnswer answer;
  };
  const Fault faults[] = {
      {"slower than the time-out", {.silent = true}},
      {"closed mid-body",
       {.raw = "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n[{\"id\":\"p1\",\"name\""}},
      {"garbage", {.raw = testsupport::RawReply(200, "\x1f\x8b\x08\xff\xfe\x80garbage")}},
      {"HTML error page",
       {.raw = testsupport::RawReply(502, "<html><body><h1>502 Bad Gateway</h1></body></html>",
                                     "Content-Type: text/html\r\n")}},
  };
  std::atomic<size_t> current{0};
  testsupport::RawHttpServer peer(
      [&](const testsupport::RawRequest&) { return faults[current.load()].answer; });
  auto svc = testsupport::ServiceProcess::StartDefault(Yaml(peer.Url()) + "  timeoutms: 1000\n");
  for (size_t i = 0; i < std::size(faults); ++i) {
    SCOPED_TRACE(faults[i].name);
    current = i;
    const auto started = std::chrono::steady_clock::now();
    std::string answer;
    std::thread run([&] { answer = Answer(svc->port()); });
    for (int k = 0; k < 5; ++k) {
      auto list = testsupport::Post(svc->port(), "/org/govclasslist", "{}");
      EXPECT_EQ(list.status, 200);
      EXPECT_EQ(Json::parse(list.body)["code"], 0) << list.body;
    }
    run.join();
    EXPECT_EQ(answer, kDone);
    // Bounded by the setting, not by the 500 s default.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_EQ(Rows("SELECT GROUP_CONCAT(state ORDER BY id) FROM position"),
              std::vector<std::string>{"1,1"});
  }
  EXPECT_GE(peer.Requests().size(), std::size(faults));
}

}  // namespace
