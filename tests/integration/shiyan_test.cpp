// The /shiyan group over HTTP with a real token: the legacy personnel migration (its pages, its
// mappings, a repeated and an overlapping run, an empty legacy store) and the two trial endpoints,
// with the rows they leave and the console lines they write.
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "legacy_fixture.hpp"
#include "personnel_fixture.hpp"
#include "support/database.hpp"
#include "support/nightly.hpp"
#include "token_fixture.hpp"

namespace {

using orgtest::Envelope;
using orgtest::Json;
using platform::mysql::Rows;
using testsupport::MustExec;
using testsupport::Scalar;

// A null pointer from the lookup becomes "<missing>", a text no expected value holds, so a
// misspelled column fails its comparison with a readable message instead of crashing the test.
std::string Text(const Rows& rows, size_t row, std::string_view column) {
  const auto* v = rows.Get(row, column);
  return v == nullptr ? "<missing>" : platform::record::ValueAs<std::string>(*v);
}

// Each test starts with the tables it counts emptied, so the totals below can be exact. The
// service process outlives a request, and its console output accumulates; tests therefore note the
// output's size before a call and look only at what follows.
class ShiyanApi : public tokentest::ProtectedApiTest {
 protected:
  void SetUp() override {
    ProtectedApiTest::SetUp();
    testsupport::Truncate({"position", "personnel", "personnel_content"});
    legacytest::TruncateLegacy();
    // A migration's turn that a killed service left would hold every run here back.
    testsupport::DeleteRedisKey("hrtest:lock:migration");
  }

  std::string Shiyan(const std::string& route) const { return Protected("/shiyan/" + route, ""); }

  // Console output written from mark on, once it holds needle (or after a few seconds).
  static std::string OutputSince(size_t mark, const std::string& needle) {
    // A hundred tries 50 ms apart give about five seconds, since a line may reach the captured
    // output after the HTTP answer has come back.
    for (int i = 0; i < 100; ++i) {
      // The whole output is cut afresh in each round. mark has to be an earlier size of that same
      // output, because substr throws when it lies past the end.
      std::string out = svc_->Output().substr(mark);
      if (out.find(needle) != std::string::npos) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // On a timeout the text so far is returned rather than an error, so the caller's own check
    // fails and can print it.
    return svc_->Output().substr(mark);
  }
};

// ---------------------------------------------------------------- legacy personnel migration

// 250 legacy people of group 3 (wm_id = seq) and 5 of group 4. Numbers are L00001 to L00250 except
// 10 ("S10") and 200 ("S200"), which are too short, and 30 ("N0030", 5 bytes). Person 2 has no
// details. Department seq % 52, workshop seq % 3, post seq % 4; WeChat Work id qy<seq> for seq % 5
// == 0, none (so wx<seq> is used) for seq % 5 == 1, an unknown one otherwise.
void SeedLegacy() {
  const auto master = testenv::MasterSchema();
  // wm_key is 9000000 + seq, the key under which the details are stored below. wm_id is not given,
  // so it equals seq only when the table starts out empty.
  legacytest::ExecOn(master,
                     "INSERT INTO worker_man (wm_number, wm_pwd, wm_bf_id, wm_ws_id, wm_pt_id, "
                     "wm_key, wm_set, wm_group, qywx_key, wx_key) SELECT CASE seq WHEN 10 THEN "
                     "'S10' WHEN 200 THEN 'S200' WHEN 30 THEN 'N0030' ELSE CONCAT('L', LPAD(seq, "
                     "5, '0')) END, CONCAT('pw', seq), seq % 52, seq % 3, seq % 4, 9000000 + "
                     "seq, 1 + seq % 2, IF(seq > 250, 4, 3), CASE seq % 5 WHEN 0 THEN "
                     "CONCAT('qy', seq) WHEN 1 THEN '' ELSE CONCAT('ghost', seq) END, "
                     "CONCAT('wx', seq) FROM seq_1_to_255");
  // The icon stored here is a decoy: the expected rows take theirs from the WeChat users, so
  // 'legacy-icon' turning up in personnel fails the check.
  legacytest::ExecOn(master,
                     "INSERT INTO worker_man_data (wmd_key, wmd_name, wmd_gender, wmd_tel, "
                     "wmd_certificates_number, wmd_birthday, wmd_entry_time, wmd_addrest, "
                     "wmd_icon) SELECT 9000000 + seq, CONCAT('名', seq), 1 + seq % 2, "
                     "CONCAT('139', seq), CONCAT('ID', seq), 1000 + seq, 2000 + seq, "
                     "CONCAT('addr', seq), 'legacy-icon' FROM seq_1_to_255 WHERE seq <> 2");
  // Just the remainders 0 and 1 get a user row. Person 5 is found as qy5 with av-qy5 and person 6
  // as wx6 with av-wx6, while person 7 carries ghost7, which matches nobody and leaves the icon
  // empty.
  legacytest::ExecOn(testenv::WechatSchema(),
                     "INSERT INTO wechatusers (u_id, userid, name, position, mobile, email, "
                     "avatar, thumb_avatar, user_number, pwd) SELECT seq, IF(seq % 5 = 0, "
                     "CONCAT('qy', seq), CONCAT('wx', seq)), 'm', '', '', '', IF(seq % 5 = 0, "
                     "CONCAT('av-qy', seq), CONCAT('av-wx', seq)), '', '', 'p' FROM seq_1_to_250 "
                     "WHERE seq % 5 IN (0, 1)");
}

// Organizations by workshop: 1 -> 2; 2 -> 3 and 4, the first by id wins; the group's schoole is the
// default 0, which a person without a workshop must not map to. Positions by post: 1 -> 11 (duty 5
// of class 7); 2 -> 12, whose duty is gone; 13 keeps the default school 0.
void SeedStructure() {
  // Organization 4 is inserted before 3, yet workshop 2 has to map to 3, so the order of insertion
  // must not decide between them.
  MustExec(
      "INSERT INTO administrative_organization (id, number, name, schoole, time) VALUES "
      "(1, 'G', '集团', 0, 1000), (4, 'W2b', '二车间乙', 2, 1000), "
      "(2, 'W1', '一车间', 1, 1000), (3, 'W2', '二车间', 2, 1000)");
  MustExec("INSERT INTO job_class (id, name, time) VALUES (7, '技术类', 1000)");
  MustExec(
      "INSERT INTO duties (id, name, job_type, number, time) VALUES (5, '工程师', 7, 'Z5', 1000)");
  // Position 12 names duty 99, which does not exist. People of post 2 therefore keep position 12
  // but get no duty and the fallback job class, which tells a missing duty from a missing
  // position.
  MustExec(
      "INSERT INTO position (id, number, name, duties, school, time) VALUES (11, 'P11', '技术岗', "
      "5, 1, 1000), (12, 'P12', '旧岗', 99, 2, 1000), (13, 'P13', '无校岗', 5, 0, 1000)");
}

// The key is the legacy department, seq % 52, so person 60 falls on 8 and gets "11". A department
// outside the table, such as 0 or 10, gives an empty text, not a zero.
std::string Department(int seq) {
  static const std::map<int, std::string> map = {
      {1, "14"}, {2, "13"}, {3, "15"},  {4, "42"},  {5, "9"},   {6, "10"},
      {7, "41"}, {8, "11"}, {9, "5"},   {11, "3"},  {12, "4"},  {13, "7"},
      {14, "6"}, {15, "8"}, {16, "16"}, {17, "17"}, {39, "19"}, {50, "20"}};
  auto it = map.find(seq % 52);
  return it == map.end() ? "" : it->second;
}

// Meant for people who are migrated: for 10 and 200 it would return L00010 and L00200, not the
// short numbers that are seeded.
std::string Number(int seq) {
  if (seq == 30) return "N0030";
  char buf[16];
  std::snprintf(buf, sizeof buf, "L%05d", seq);
  return buf;
}

// The personnel row a migrated legacy person gets, columns as the check below reads them.
std::map<std::string, std::string> ExpectedPerson(int seq) {
  // Person 5 as an example: post 1 gives position 11, duty 5 and class 7; workshop 2 gives
  // organization 3; department 5 gives "9"; the icon is av-qy5 and the state 2.
  const int post = seq % 4, workshop = seq % 3;
  std::string icon;
  if (seq % 5 == 0) icon = "av-qy" + std::to_string(seq);
  if (seq % 5 == 1) icon = "av-wx" + std::to_string(seq);
  // The map's keys are column names, so the test can walk it and compare each by name. Posts 0 and
  // 3 both expect position 0: no position has school 3, and post 0 must not pick up position 13
  // through its default school 0.
  return {
      {"name", seq == 2 ? "" : "名" + std::to_string(seq)},
      {"hire_class", "1"},
      {"position", post == 1   ? "11"
                   : post == 2 ? "12"
                               : "0"},
      {"positionleveles", post == 1 ? "5" : "0"},
      {"job_class", post == 1 ? "7" : "2"},
      {"admin_org", workshop == 1   ? "2"
                    : workshop == 2 ? "3"
                                    : "0"},
      {"company", "2"},
      {"emp_type", "4"},
      {"deparment", Department(seq)},
      {"icon", icon},
      {"wechat", "wx" + std::to_string(seq)},
      {"work_wechat", seq % 5 == 0   ? "qy" + std::to_string(seq)
                      : seq % 5 == 1 ? ""
                                     : "ghost" + std::to_string(seq)},
      {"password", "pw" + std::to_string(seq)},
      {"state", std::to_string(1 + seq % 2)},
      {"key", std::to_string(9000000 + seq)},
      {"is_admin", "1"},
      {"role", ""},
  };
}

std::map<std::string, std::string> ExpectedDetails(int seq) {
  // Person 2 shows what happens without a details row: a personnel_content row is still expected,
  // with empty texts and zero dates, and the fixed values are the same as everyone's.
  const bool none = seq == 2;  // no worker_man_data row
  return {
      {"idcardno", none ? "" : "ID" + std::to_string(seq)},
      {"mobilephone", none ? "" : "139" + std::to_string(seq)},
      {"gender", none ? "1" : std::to_string(1 + seq % 2)},  // 0 read: the column default
      {"birthday", none ? "0" : std::to_string(1000 + seq)},
      {"health", "1"},
      {"maritalstatus", "1"},
      {"currentresidence", none ? "" : "addr" + std::to_string(seq)},
      {"constellationing", "1"},
      {"isdoubleworker", "2"},
      {"isveterans", "2"},
      {"entrydate", none ? "0" : std::to_string(2000 + seq)},
      {"probationperiod", "3"},
      {"political_outlook", "1"},
      {"key", "0"},
  };
}

TEST_F(ShiyanApi, MigratesLegacyPeopleInPagesWithTheirMappingsAndOnlyOnce) {
  SeedLegacy();
  SeedStructure();
  // Already there: L00007 in personnel (left alone), L00008 with details only (kept).
  MustExec("INSERT INTO personnel (number, name, time) VALUES ('L00007', '原有', 1000)");
  // This person lacks a personnel row, so he is migrated and counted, but his existing details
  // must survive. That is why the details checks below expect one row fewer than the people
  // checks.
  MustExec("INSERT INTO personnel_content (number, mobilephone) VALUES ('L00008', 'old')");

  // Taken before the request, so that progress lines of earlier runs cannot satisfy the checks.
  size_t mark = svc_->Output().size();
  const std::string body = Shiyan("personnelmigration");
  Json answer = Json::parse(body);
  ASSERT_EQ(answer["code"], 0) << body.substr(0, 300);
  EXPECT_EQ(answer["msg"], "成功");

  std::set<int> migrated;
  // 247 people remain of the 250: two have numbers that are too short and one is already in
  // personnel.
  for (int seq = 1; seq <= 250; ++seq)
    if (seq != 10 && seq != 200 && seq != 7) migrated.insert(seq);

  // Pages of 100, 100, 50 and the extra empty one, each with its progress. The pages run side
  // by side, so their lines come in any order: each is waited for.
  for (const char* line :
       {"page=======>1=====>0\n", "page=======>2=====>100\n", "page=======>3=====>200\n",
        "page=======>4=====>300\n", "page=======>1=====>read 100 migrated 98 skipped 1\n",
        "page=======>2=====>read 100 migrated 99 skipped 0\n",
        "page=======>3=====>read 50 migrated 50 skipped 0\n",
        "page=======>4=====>read 0 migrated 0 skipped 0\n"}) {
    // Page 1 reads 100 but accounts for 99: L00007 is the one skipped, while the short S10 is in
    // neither count. S200 is left out of page 2 in the same way, hence 99 migrated and 0 skipped.
    const std::string out = OutputSince(mark, line);
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }

  // The answer lists exactly the people migrated, without passwords.
  ASSERT_EQ(answer["data"]["count"], migrated.size());
  ASSERT_EQ(answer["data"]["list"].size(), migrated.size());
  // The size matches the number of details rows added, 246, not the 247 people in list.
  EXPECT_EQ(answer["data"]["allUser"].size(),
            migrated.size() - 1);  // not L00008's
  std::set<std::string> listed;
  for (const auto& p : answer["data"]["list"]) {
    listed.insert(p["number"].get<std::string>());
    // The password is stored in the row, as the expected columns show, but is blanked in the
    // answer.
    EXPECT_EQ(p["password"], "") << p;
    EXPECT_GT(p["id"].get<int64_t>(), 0) << p;
  }
  std::set<std::string> expected_numbers;
  for (int seq : migrated) expected_numbers.insert(Number(seq));
  // A set hides duplicates, but the list's length was checked above, so equality here means that
  // each person is listed exactly once.
  EXPECT_EQ(listed, expected_numbers);
  // Seeded passwords all begin with pw, so this search over the raw body also catches one that
  // leaks through allUser or under another key.
  EXPECT_EQ(body.find("\"pw"), std::string::npos);
  std::vector<std::string> keys;
  for (const auto& el : answer["data"].items()) keys.push_back(el.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"allUser", "count", "list"}));

  // Every migrated row as the mappings give it.
  Rows people;
  ASSERT_TRUE(platform::mysql::Select(testsupport::Db(), people,
                                      "SELECT number, name, hire_class, position, "
                                      "positionleveles, job_class, admin_org, company, emp_type, "
                                      "deparment, icon, wechat, work_wechat, password, state, "
                                      "`key`, is_admin, role, time, eite_time FROM personnel "
                                      "WHERE number <> 'L00007'")
                  .IsOk());
  ASSERT_EQ(people.rows.size(), migrated.size());
  std::map<std::string, size_t> row_of;
  // The query has no ORDER BY, so rows are found by number instead of by position.
  for (size_t i = 0; i < people.rows.size(); ++i) row_of[Text(people, i, "number")] = i;
  for (int seq : migrated) {
    // This has to stop the test before the next line: operator[] on an absent number would insert
    // index 0 and compare another person's row.
    ASSERT_TRUE(row_of.count(Number(seq))) << Number(seq);
    const size_t i = row_of[Number(seq)];
    for (const auto& [column, value] : ExpectedPerson(seq))
      EXPECT_EQ(Text(people, i, column), value) << Number(seq) << " " << column;
    // These two come from the time of the run, so no fixed value can be expected for them.
    ExpectNowish(std::stoll(Text(people, i, "time")));
    ExpectNowish(std::stoll(Text(people, i, "eite_time")));
  }
  EXPECT_EQ(Scalar("SELECT name FROM personnel WHERE number = 'L00007'"), "原有");
  // Together with the name check, this shows that the existing person was neither overwritten nor
  // added a second time.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel WHERE number = 'L00007'"), "1");

  Rows details;
  ASSERT_TRUE(platform::mysql::Select(testsupport::Db(), details,
                                      "SELECT * FROM personnel_content WHERE number <> 'L00008'")
                  .IsOk());
  ASSERT_EQ(details.rows.size(), migrated.size() - 1);
  for (size_t i = 0; i < details.rows.size(); ++i) {
    const std::string number = Text(details, i, "number");
    // L00031 loses its letter and reads as 31; stoi works in base ten by default, so the leading
    // zeros do no harm.
    const int seq = number == "N0030" ? 30 : std::stoi(number.substr(1));
    for (const auto& [column, value] : ExpectedDetails(seq))
      EXPECT_EQ(Text(details, i, column), value) << number << " " << column;
    // These dates come from the run, unlike entrydate, which is carried over from the legacy
    // details.
    for (const char* now : {"time", "jobstartdate", "planformaldate"})
      ExpectNowish(std::stoll(Text(details, i, now)));
  }
  EXPECT_EQ(Scalar("SELECT mobilephone FROM personnel_content WHERE number = 'L00008'"), "old");

  // A second run adds nobody and says so per page.
  mark = svc_->Output().size();
  // Everyone is now in personnel, so the whole answer can be compared, empty lists included. The
  // short numbers are still not counted as skipped, which leaves 99 on pages 1 and 2.
  EXPECT_EQ(Shiyan("personnelmigration"),
            Envelope(0, orgtest::kOk,
                     Json{{"allUser", Json::array()}, {"count", 0}, {"list", Json::array()}}));
  const std::string again = OutputSince(mark, "page=======>3=====>read 50 migrated 0 skipped 50");
  for (const char* line : {"page=======>1=====>read 100 migrated 0 skipped 99\n",
                           "page=======>2=====>read 100 migrated 0 skipped 99\n",
                           "page=======>3=====>read 50 migrated 0 skipped 50\n"})
    EXPECT_NE(again.find(line), std::string::npos) << line << "\n" << again;
  // 247 migrated people and L00007 make 248; 246 new details rows and the old one of L00008 make
  // 247.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel"), std::to_string(migrated.size() + 1));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel_content"), std::to_string(migrated.size()));
}

TEST_F(ShiyanApi, OverlappingMigrationsAddEveryoneOnce) {
  SeedLegacy();
  std::string first, second;
  // Each thread writes its own string, and neither is parsed until the join below.
  std::thread other([&] { second = Shiyan("personnelmigration"); });
  first = Shiyan("personnelmigration");
  other.join();
  const int64_t a = Json::parse(first)["data"]["count"].get<int64_t>();
  const int64_t b = Json::parse(second)["data"]["count"].get<int64_t>();
  // 248 here, not 247, because L00007 was not put into personnel beforehand; just the two short
  // numbers drop out.
  EXPECT_EQ(a + b, 248);
  // With a sum of 248, a product of 0 means that one run did all the work. Two runs sharing the
  // people, say 100 and 148, would pass the sum but fail here.
  EXPECT_EQ(a * b, 0) << "one run found everyone already there";
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel"), "248");
  EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT number) FROM personnel"), "248");
}

// Two instances asked at once: one migrates everyone, the other waits for it and finds them there.
TEST_F(ShiyanApi, MigrationsOnTwoInstancesAddEveryoneOnce) {
  SeedLegacy();
  const auto other = testsupport::ServiceProcess::StartDefault();
  testsupport::HttpAnswer t;
  // The second process is called directly on its own port, with a token obtained through it, so
  // its request does not pass through the fixture's helper.
  const auto other_headers = tokentest::IssueToken(other->port(), &t);
  // The fatal checks stand before the threads start or after they are joined: an early return with
  // a thread still joinable would end the whole test program.
  ASSERT_FALSE(other_headers.empty()) << t.body;
  // personnel is held for a while, so that two runs that overlap at all both read it at once.
  std::thread hold([] {
    // A table lock belongs to its session, so locking, sleeping and unlocking go through one
    // client connection. Until it unlocks, other sessions can neither read nor write personnel.
    const std::string cmd = "mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P " +
                            std::to_string(testenv::MysqlPort()) + " -u" + testenv::MysqlUser() +
                            " -p" + testenv::MysqlPassword() + " " + testenv::HrSchema() +
                            " -e 'LOCK TABLES personnel WRITE; DO SLEEP(3); UNLOCK TABLES'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  });
  // The sleep starts once the lock has been granted, so seeing it in the process list means that
  // the table is held. The query does not find itself, as its own text begins with SELECT. The
  // wait is bounded at 100 rounds, with 20 ms between them.
  for (int i = 0; i < 100 && Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE "
                                    "INFO LIKE 'DO SLEEP%'") == "0";
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string second;
  std::thread there([&] {
    second = testsupport::Post(other->port(), "/shiyan/personnelmigration", "", other_headers).body;
  });
  // Both requests are sent while the table is held, so neither can finish before the other has
  // begun.
  const std::string first = Shiyan("personnelmigration");
  there.join();
  hold.join();
  const Json a = Json::parse(first), b = Json::parse(second);
  ASSERT_EQ(a["code"], 0) << first;
  ASSERT_EQ(b["code"], 0) << second;
  // As in the overlapping run on one instance, the sum and the zero product together show that one
  // instance migrated all 248 and the other none.
  EXPECT_EQ(a["data"]["count"].get<int64_t>() + b["data"]["count"].get<int64_t>(), 248);
  EXPECT_EQ(a["data"]["count"].get<int64_t>() * b["data"]["count"].get<int64_t>(), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel"), "248");
  EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT number) FROM personnel"), "248");
}

TEST_F(ShiyanApi, NoLegacyPeopleAnswersAnEmptyMigration) {
  // Only another group's people: the count of group 3 is 0.
  legacytest::SeedWorkMan({.number = "X00001", .group = 4});
  const size_t mark = svc_->Output().size();
  EXPECT_EQ(Shiyan("personnelmigration"),
            Envelope(0, orgtest::kOk,
                     Json{{"allUser", Json::array()}, {"count", 0}, {"list", Json::array()}}));
  const std::string out = OutputSince(mark, "page=======>1=====>read 0 migrated 0 skipped 0");
  EXPECT_NE(out.find("page=======>1=====>0\n"), std::string::npos) << out;
  // An empty group still gets one page, the extra one that comes after the full pages; 250 people
  // give four and none gives one.
  EXPECT_EQ(out.find("page=======>2"), std::string::npos) << out;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel"), "0");
}

TEST_F(ShiyanApi, UnreadableLegacyStoreAnswersCode1) {
  legacytest::ExecOn(testenv::MasterSchema(), "RENAME TABLE worker_man TO worker_man_away");
  const std::string body = Shiyan("personnelmigration");
  // The table gets its name back before the check, so a failed comparison does not leave later
  // tests without it.
  legacytest::ExecOn(testenv::MasterSchema(), "RENAME TABLE worker_man_away TO worker_man");
  EXPECT_EQ(body, Envelope(1, "。没有要迁移的人员！", Json::object()));
}

// A mapping that cannot be read is never "not mapped": the run is answered as an unreadable
// legacy store is, and no one is migrated.
TEST_F(ShiyanApi, UnreadableMappingsAnswerCode1AndMigrateNoOne) {
  SeedLegacy();
  SeedStructure();
  // Each value is one that the seeded people really look up: workshop 2, post 1, duty 5 by way of
  // position 11, and the WeChat Work id of person 5.
  struct Case {
    const char* name;
    std::string schema, table, column, value;
  } cases[] = {
      {"organization", "", "administrative_organization", "schoole", "2"},
      {"position", "", "position", "school", "1"},
      {"duty", "", "duties", "id", "5"},
      {"WeChat Work user", testenv::WechatSchema(), "wechatusers", "userid", "qy5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner braces limit how long reads are refused: the object is gone before the counts
      // below are taken and before the next case begins.
      personneltest::RefusedReads refused(c.schema, c.table, c.column, c.value);
      EXPECT_EQ(Shiyan("personnelmigration"), Envelope(1, "。没有要迁移的人员！", Json::object()));
    }
    // A single value is refused, yet none of the 250 people may be added, including those whose
    // own mappings can be read. The empty tables also give the next case a clean start.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel"), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel_content"), "0");
  }
}

// ---------------------------------------------------------------- trial endpoints

TEST_F(ShiyanApi, ShiyanContGivesRole58OnlyToPeopleWithAnEmptyRole) {
  // The five rows cover an empty role, one role, a list of roles and NULL. The old eite_time of
  // 100 makes any row that is written to stand out.
  MustExec(
      "INSERT INTO personnel (number, role, eite_time) VALUES ('R1', '', 100), ('R2', '5', 100), "
      "('R3', '3,9', 100), ('R4', NULL, 100), ('R5', '', 100)");
  const size_t mark = svc_->Output().size();
  EXPECT_EQ(Shiyan("shiyan"), Envelope(0, orgtest::kOk, nullptr));
  const std::string out = OutputSince(mark, "Number ----->");
  const auto at = out.find("Number ----->");
  ASSERT_NE(at, std::string::npos) << out;
  // The marker is 13 characters long, so the number runs from there to the end of its line.
  const std::string number = out.substr(at + 13, out.find('\n', at) - at - 13);
  EXPECT_EQ(number.size(), 14u) << number;
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;

  // IFNULL keeps R4 in the result: CONCAT with a NULL gives NULL, which GROUP_CONCAT leaves out.
  // In the expected text, the comma in R3=3,9 belongs to the role itself.
  const std::string roles =
      "SELECT GROUP_CONCAT(CONCAT(number, '=', IFNULL(role, 'NULL')) ORDER BY number) FROM "
      "personnel";
  EXPECT_EQ(Scalar(roles), "R1=58,R2=5,R3=3,9,R4=NULL,R5=58");
  ExpectNowish(std::stoll(Scalar("SELECT eite_time FROM personnel WHERE number = 'R1'")));
  // R2, R3 and R4 keep the old time, so people who already have a role, or a NULL one, are not
  // even touched.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel WHERE eite_time = 100"), "3");

  // A second call finds nobody with an empty role.
  MustExec("UPDATE personnel SET eite_time = 100");
  EXPECT_EQ(Shiyan("shiyan"), Envelope(0, orgtest::kOk, nullptr));
  EXPECT_EQ(Scalar(roles), "R1=58,R2=5,R3=3,9,R4=NULL,R5=58");
  // All five times were set back to 100 before the second call, so a rewrite that left the roles
  // as they are would still show here.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel WHERE eite_time = 100"), "5");
}

TEST_F(ShiyanApi, ShituAnswersRows22To41OfOrglist) {
  // There is no type with id 0, so organizations whose id divides by 3 point at nothing; they are
  // expected with an empty typename and level 1.
  MustExec(
      "INSERT INTO administrative_organization_type (id, name, level, time) VALUES (1, '集团', 1, "
      "1000), (2, '公司', 2, 1000)");
  struct Case {
    int orgs;
    int first;  // first id answered; 0 for none
    int last;
  };
  // 45 rows fill the window of 20, 21 rows end just before it, and 22 rows put a single one in it.
  for (const Case c : {Case{45, 22, 41}, Case{21, 0, 0}, Case{22, 22, 22}}) {
    testsupport::Truncate({"administrative_organization"});
    MustExec(
        "INSERT INTO administrative_organization (id, number, name, superior, organization_type, "
        "state, time) SELECT seq, CONCAT('N', seq), CONCAT('组织', seq), seq - 1, seq % 3, 1 + seq "
        "% 2, 1000 FROM seq_1_to_" +
        std::to_string(c.orgs));
    Json list = Json::array();
    // The test on first is needed for the empty case: with first and last both 0, the loop would
    // otherwise add an entry for id 0. For id 22 it builds N22 with superior 21, type 集团, level 1
    // and state 1.
    for (int id = c.first; c.first != 0 && id <= c.last; ++id)
      list.push_back(Json{{"id", id},
                          {"number", "N" + std::to_string(id)},
                          {"name", "组织" + std::to_string(id)},
                          {"superior", id - 1},
                          {"typename", id % 3 == 1   ? "集团"
                                       : id % 3 == 2 ? "公司"
                                                     : ""},
                          {"level", id % 3 == 2 ? 2 : 1},
                          {"state", 1 + id % 2}});
    const size_t mark = svc_->Output().size();
    EXPECT_EQ(Shiyan("shitu"), Envelope(0, orgtest::kOk, list)) << c.orgs;
    // The console line has to hold the same JSON text as the expected list, so a difference in key
    // order or spacing fails too; with no rows it ends in [].
    const std::string line = "ok-----------" + list.dump() + "\n";
    EXPECT_NE(OutputSince(mark, line).find(line), std::string::npos) << c.orgs;
  }
}

}  // namespace
