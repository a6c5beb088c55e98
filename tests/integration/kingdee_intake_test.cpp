// The Kingdee personnel push on /staff/kingdeehr over HTTP with a real token: the archive row of
// a first and a later push (carry-over from the legacy user and the earlier HR database, the
// resolved references, the update rules), the detail writers, the stored change of assignment,
// and overlapping pushes of one staff number.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "org_fixture.hpp"
#include "personnel_fixture.hpp"
#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/test_env.hpp"
#include "token_fixture.hpp"

namespace {

using orgtest::Envelope;
using orgtest::Json;
using testsupport::MustExec;
using testsupport::Scalar;

constexpr const char* kDefaultPassword = "default-pass";  // what StartDefault configures

using tokentest::Keyed;

// Runs a statement in a named schema, for rows outside the service's own database such as
// worker_man and the earlier personnel table. A failed statement throws, so a broken seed ends the
// test at the seed instead of surfacing later as a wrong expectation.
template <class... A>
void ExecIn(const std::string& schema, std::string_view sql, const A&... args) {
  auto s = platform::mysql::Exec(testsupport::Db(schema), sql, args...);
  if (!s.IsOk()) throw std::runtime_error("fixture statement failed: " + s.Message());
}

// Local midnight of a date, as the service converts it.
int64_t Midnight(int year, int month, int day) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0: 2024-01-31 becomes tm_year 124, tm_mon 0,
  // tm_mday 31.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // A negative tm_isdst lets mktime work out whether summer time applies on that date. A fixed 0
  // would put the result an hour off for summer dates in zones that change their clocks. The
  // result depends on the time zone of the test process, so it matches the stored dates only while
  // the service converts in the same zone.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

// Seconds moved forward by whole calendar months in local time.
int64_t PlusMonths(int64_t seconds, int months) {
  std::time_t t = seconds;
  std::tm tm{};
  localtime_r(&t, &tm);
  // The day of the month is left alone and mktime carries any overflow. One month after 2024-01-31
  // is "31 February", which becomes 2 March 2024, not 29 February. Months past December roll into
  // the next year in the same way.
  tm.tm_mon += months;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

// Empty text becomes -1, which is below any Unix time of a test run, so a missing time fails the
// EXPECT_GE comparison instead of making stoll throw.
int64_t Int(const std::string& text) { return text.empty() ? -1 : std::stoll(text); }

// The answer to a stored push. Tests compare the whole body with it, so an extra field or non-null
// data in a successful answer fails them too.
const std::string kOkNull = Envelope(0, orgtest::kOk, nullptr);

// Gives each test empty personnel tables and a small fixed set of organizations, one position and
// three duties, then offers helpers to push a body, seed a legacy user and read back one archive
// column. Tests add rows of their own on top, and rows made by one case of a loop stay for the
// next unless the loop removes them.
class KingdeeIntake : public tokentest::ProtectedApiTest {
 protected:
  void SetUp() override {
    ProtectedApiTest::SetUp();
    // Many checks count or concatenate whole tables without a WHERE clause, so each test has to
    // begin with these tables empty.
    testsupport::Truncate({"position", "person_archives", "personnel_content",
                           "personnel_education", "emergency_contact", "family_members",
                           "double_worker", "personnel_change_record"});
    // The earlier personnel row and the worker_man row of a staff number supply the key, password
    // and WeChat IDs of a first push. A row left behind by another test would change what a first
    // push of the same number stores.
    testsupport::Truncate({"personnel"}, testenv::HrJinSchema());
    testsupport::Truncate({"worker_man"}, testenv::MasterSchema());
    // Kingdee-side identifiers as the organization synchronisation stores them.
    MustExec(
        "INSERT INTO administrative_organization (id, name, kingdeeid) VALUES "
        "(3, 'company', 'K-C3'), (5, 'main', 'K-M5'), (7, 'd7', 'K-D7'), (9, 'd9', 'K-D9'), "
        "(11, 'd11', 'K-D11'), (12, 'twin', 'K-D7')");
    // Position 20 deliberately shares its id with duty 20 below. The case "duty whose id equals
    // the position" depends on the two being equal.
    MustExec("INSERT INTO position (id, name, kingdeeid) VALUES (20, 'p20', 'K-P20')");
    MustExec("INSERT INTO job_class (id, name) VALUES (4, 'class4'), (6, 'class6')");
    // The third column links each duty to a job class: 30 and 20 belong to class 4, 31 to class 6.
    // Pushing K-J31 over a stored duty 30 therefore changes both job_id and job_class.
    MustExec(
        "INSERT INTO duties (id, name, job_type, kingdeeid) VALUES (30, 'duty30', 4, 'K-J30'), "
        "(31, 'duty31', 6, 'K-J31'), (20, 'duty20', 4, 'K-J20')");
  }

  std::string Push(const Json& body) const { return PushText(body.dump()); }
  // Takes the raw body text, so that bodies which are not JSON can be sent and one serialised body
  // can be shared between threads.
  std::string PushText(const std::string& body) const {
    return Protected("/staff/kingdeehr", body);
  }

  // Writes the worker_man row that a first push looks up by staff number. The parameters come in
  // another order than the columns: the key is the second argument here but the third bound value,
  // and the two WeChat IDs are adjacent strings that the compiler cannot tell apart when swapped.
  static void SeedLegacy(const std::string& number, uint64_t key, const std::string& pwd,
                         const std::string& qywx, const std::string& wx) {
    ExecIn(testenv::MasterSchema(),
           "INSERT INTO worker_man (wm_number, wm_pwd, wm_key, qywx_key, wx_key) "
           "VALUES (?, ?, ?, ?, ?)",
           number, pwd, key, qywx, wx);
  }

  static std::string Archive(const std::string& column, const std::string& number) {
    // The column name goes into the SQL text because an identifier cannot be bound, and in
    // backticks because `key` is a reserved word. Callers pass literal names; the staff number is
    // bound.
    return Scalar("SELECT `" + column + "` FROM person_archives WHERE number = ?", number);
  }
};

// A push that names everything a first push reads, with one of each detail record.
Json FullPush(const std::string& number) {
  // No company, department, position or duty is named, so a bare FullPush stores the defaults for
  // the assignment, and tests that need one add it. It brings one contact, one family member and
  // one education row; there is no spouse, so double_worker stays empty.
  return Json{{"number", number},
              {"name", "张三"},
              {"icon", "me.png"},
              {"urgentnameone", "李四"},
              {"urgentrelationshipone", "兄"},
              {"urgentmobilephoneone", "139"},
              {"memberoffamily", Json::array({Json{{"name", "王五"}, {"relationship", "父"}}})},
              {"highestschool", "北大"},
              {"highestsubject", "数学"},
              {"highesteducation", 9}};
}

// Goes through three refusals with different answers: code 1 for a body without a usable staff
// number, 2001 for a request without a token, 104 for a number that the archive column cannot
// hold. After each of them the archive must still be empty.
TEST_F(KingdeeIntake, NumberRequiredRouteProtectedAndRefusedArchiveWritesNothing) {
  const std::string no_number = Envelope(1, "。工号不能为空！", "");
  // A body that is not JSON and a number sent as the JSON integer 7 get the same answer as a
  // missing number: the staff number counts only when it is a string.
  for (const char* body : {"{}", R"({"name":"张三"})", "not json", R"({"number":7})"})
    EXPECT_EQ(PushText(body), no_number) << body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM person_archives"), "0");

  // Sent with PostJson instead of Protected, so no token goes along. The body itself names a
  // number, which leaves the missing token as the reason for the refusal.
  Json no_token = testsupport::PostJson(svc_->port(), "/staff/kingdeehr", R"({"number":"A1"})");
  EXPECT_EQ(no_token["code"], 2001);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM person_archives"), "0");

  // A staff number beyond its column: the archive row is refused and no detail row is written.
  Json refused = FullPush(std::string(31, 'E'));
  // Apart from its number the push is one that a first push accepts, so the 104 comes from the
  // number alone. The loop below shows that the contact, family and education in the body were not
  // stored on their own.
  EXPECT_EQ(Push(refused), Envelope(104, "数据写入失败！", Json::object()));
  for (const char* table : {"person_archives", "personnel_content", "emergency_contact",
                            "family_members", "personnel_education"})
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
}

// Where a first push takes the person key, the password and the WeChat IDs from, and that the
// detail rows carry the same key.
TEST_F(KingdeeIntake, FirstPushCarriesOverTheLegacyUserOrTheEarlierRow) {
  // A personnel row as the earlier HR database holds it. Key 0 stands for a row without a key of
  // its own, in which case the legacy user's key is used.
  struct Earlier {
    uint64_t key;
    std::string role;
    int is_admin;
    std::string icon;
    std::string wechat;
    std::string work_wechat;
    std::string password;
  };
  // One source situation and the archive values expected from it. The same flags drive the seeding
  // and the checks, so a new case needs only a new entry in the table.
  struct Case {
    const char* name;
    bool legacy;             // worker_man row with key 123, password, WeChat IDs
    const Earlier* earlier;  // personnel row in the earlier HR database
    const char* icon;        // pushed icon
    uint64_t key;            // 0: a fresh key
    std::string password;
    std::string wechat, work_wechat, role, icon_stored;
    int is_admin;
  };
  // Its password and wechat are empty on purpose. Once an earlier row exists it replaces the
  // legacy values as a whole: the archive gets the keyed default password and an empty wechat,
  // although the legacy user has "legacy-pw" and "wx-123".
  const Earlier with_key{456, "3,5", 3, "old.png", "", "wj-456", ""};
  // Only the key falls back to the legacy user here. The empty work_wechat stays empty and does
  // not become "qy-123", while the password digest is copied as it stands.
  const Earlier without_key{0, "", 2, "old.png", "wx-e", "", "earlier-digest"};
  // The legacy password is also stored unchanged, whereas the default is stored as
  // Keyed(kDefaultPassword). For the icon a pushed value wins, and an empty one leaves the earlier
  // row's "old.png" in place. Without an earlier row is_admin is 1.
  const Case cases[] = {
      {"legacy only", true, nullptr, "me.png", 123, "legacy-pw", "wx-123", "qy-123", "", "me.png",
       1},
      {"found nowhere", false, nullptr, "me.png", 0, Keyed(kDefaultPassword), "", "", "", "me.png",
       1},
      {"earlier row wins over legacy", true, &with_key, "", 456, Keyed(kDefaultPassword), "",
       "wj-456", "3,5", "old.png", 3},
      {"earlier row without key keeps the legacy key", true, &without_key, "me.png", 123,
       "earlier-digest", "wx-e", "", "", "me.png", 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Numbers run F1 to F4. person_archives is not emptied between the cases, so a new number is
    // what makes each push a first push.
    const std::string number = "F" + std::to_string(++n);
    // Detail rows are found by key: the cases share the legacy key 123.
    testsupport::Truncate(
        {"personnel_content", "emergency_contact", "family_members", "personnel_education"});
    if (c.legacy) SeedLegacy(number, 123, "legacy-pw", "qy-123", "wx-123");
    if (c.earlier != nullptr)
      ExecIn(testenv::HrJinSchema(),
             "INSERT INTO personnel (number, `key`, role, is_admin, icon, wechat, work_wechat, "
             "password) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             number, c.earlier->key, c.earlier->role, c.earlier->is_admin, c.earlier->icon,
             c.earlier->wechat, c.earlier->work_wechat, c.earlier->password);
    Json body = FullPush(number);
    body["icon"] = c.icon;
    // Taken before the push as the lower bound for the generated key and for the archive times
    // checked below.
    const int64_t before = std::time(nullptr);
    const std::string answer = Push(body);
    EXPECT_EQ(answer, kOkNull);

    const std::string key = Archive("key", number);
    // Key 0 in the table means that neither source had one. The generated key cannot be predicted,
    // so its form and age are checked instead of its value.
    if (c.key != 0) {
      EXPECT_EQ(key, std::to_string(c.key));
    } else {
      // Unix seconds of the push followed by four random digits.
      ASSERT_EQ(key.size(), 14u) << key;
      // With 1700000000 as the second of the push, a key such as 17000000000042 splits into
      // 1700000000 and 0042. The length is asserted first, because cutting ten digits only makes
      // sense for a key of 14.
      EXPECT_GE(std::stoll(key.substr(0, 10)), before);
    }
    EXPECT_EQ(Archive("password", number), c.password);
    // The password that was just stored, whether copied or keyed, must not come back in the answer
    // to the push.
    EXPECT_EQ(answer.find(c.password), std::string::npos);
    EXPECT_EQ(Archive("wechat", number), c.wechat);
    EXPECT_EQ(Archive("work_wechat", number), c.work_wechat);
    EXPECT_EQ(Archive("role", number), c.role);
    EXPECT_EQ(Archive("is_admin", number), std::to_string(c.is_admin));
    EXPECT_EQ(Archive("icon", number), c.icon_stored);
    EXPECT_EQ(Archive("name", number), "张三");
    EXPECT_EQ(Archive("state", number), "1");
    // Nothing about the assignment was pushed: the columns' defaults.
    EXPECT_EQ(Archive("hire_class", number), "1");
    EXPECT_EQ(Archive("emp_type", number), "1");
    EXPECT_EQ(Archive("job_class", number), "2");
    EXPECT_EQ(Archive("job_id", number), "0");
    EXPECT_EQ(Archive("deparment", number), "");
    EXPECT_GE(Int(Archive("time", number)), before);
    // On a first push both times are equal. The test of later pushes relies on this when it checks
    // that an update leaves eite_time alone.
    EXPECT_EQ(Archive("eite_time", number), Archive("time", number));

    // Comparing GROUP_CONCAT with the bare key checks two things at once: there is exactly one
    // row, since two would read "123,123", and it carries the archive's key.
    for (const char* table :
         {"personnel_content", "emergency_contact", "family_members", "personnel_education"})
      EXPECT_EQ(
          Scalar(std::string("SELECT GROUP_CONCAT(`key`) FROM ") + table + " WHERE number = ?",
                 number),
          key)
          << table;
  }
}

// Kingdee identifiers match byte for byte, as the synchronisation matches them: one that
// differs from a stored one in letter case or a trailing space names nothing here.
TEST_F(KingdeeIntake, ReferencesMatchKingdeeIdsByteForByte) {
  Json push = FullPush("R2");
  push["company"] = "k-c3";
  // A plain SQL comparison under a case-insensitive collation would take "k-d7" for K-D7, and one
  // that pads with spaces would take "K-D9 " for K-D9. Both must miss here, which leaves the
  // department list empty.
  push["department"] = Json::array({"k-d7", "K-D9 "});
  push["adminorg"] = "K-d9";
  push["position"] = "k-p20";
  push["jobname"] = "K-J30 ";
  // An identifier that names nothing is no error: the push is accepted and the reference is stored
  // as not set.
  ASSERT_EQ(Push(push), kOkNull);
  // CONCAT_WS keeps empty strings but skips NULL, so the empty department list shows as "||",
  // while a NULL in one of these columns would drop a field and fail the comparison.
  EXPECT_EQ(Scalar("SELECT CONCAT_WS('|', company, deparment, admin_org, position, job_id, "
                   "job_class) FROM person_archives WHERE number = 'R2'"),
            "0||0|0|0|2");  // job_class takes its column default
}

// One first push followed by ten later pushes of the same person. The cases build on each other:
// each expected archive row contains what the earlier cases changed, so their order cannot be
// altered and a case cannot be removed without adjusting those after it.
TEST_F(KingdeeIntake, ReferencesResolveAndLaterPushesChangeOnlyWhatDiffers) {
  Json first = FullPush("R1");
  first["company"] = "K-C3";
  // Only K-D7 and K-D9 resolve. The differently written "k-d7 ", the unknown K-NONE and the empty
  // string are dropped without failing the push, which leaves "7,9".
  first["department"] = Json::array({"K-D7", "K-D9", "k-d7 ", "K-NONE", ""});
  first["adminorg"] = "K-D9";
  first["position"] = "K-P20";
  first["jobname"] = "K-J30";
  first["positiongrade"] = 6;
  first["hiretype"] = 2;
  first["emptype"] = 4;
  ASSERT_EQ(Push(first), kOkNull);
  // K-D7 is carried by organizations 7 and 12: the first by id counts, and only once.
  EXPECT_EQ(Scalar("SELECT CONCAT_WS('|', company, maindeparment, deparment, admin_org, "
                   "position, job_id, job_class, job_leve, hire_class, emp_type) "
                   "FROM person_archives WHERE number = 'R1'"),
            "3|0|7,9|9|20|30|4|6|2|4");
  // The first assignment of a person is not a change of assignment, so no change record exists
  // yet.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel_change_record"), "0");

  // Each later push starts from the detail rows removed: when the detail writers run, the
  // emergency contact comes back.
  struct Case {
    const char* name;
    Json changes;         // over the first push, without main department and duty
    std::string archive;  // company|maindeparment|deparment|job_id|job_class|name
    bool details_written;
    int change_records;  // rows in personnel_change_record after the push
  };
  // Main department and duty count as changed against the company and the position of the push,
  // not against their stored values. K-M5 (5) differs from company 3, so sending it twice writes
  // twice, yet adds one record. K-J30 differs from position 20 and rewrites although 30 is stored;
  // K-J20 resolves to 20, equals the position and leaves duty 30. Departments count as changed
  // only when one is not stored yet: [11,7] replaces "7,9" in pushed order, while [7] afterwards
  // leaves "11,7".
  const Case cases[] = {
      {"identical push", Json::object(), "3|0|7,9|30|4|张三", false, 0},
      {"subset of the departments", Json{{"department", Json::array({"K-D9"})}},
       "3|0|7,9|30|4|张三", false, 0},
      {"main department equal to the company", Json{{"maindepartment", "K-C3"}},
       "3|0|7,9|30|4|张三", false, 0},
      {"main department other than the company", Json{{"maindepartment", "K-M5"}},
       "3|5|7,9|30|4|张三", true, 1},
      {"same main department again is rewritten", Json{{"maindepartment", "K-M5"}},
       "3|5|7,9|30|4|张三", true, 1},
      {"duty compared with the position", Json{{"jobname", "K-J30"}}, "3|5|7,9|30|4|张三", true, 1},
      {"duty whose id equals the position", Json{{"jobname", "K-J20"}}, "3|5|7,9|30|4|张三", false,
       1},
      {"new duty class", Json{{"jobname", "K-J31"}}, "3|5|7,9|31|6|张三", true, 2},
      {"a department added", Json{{"department", Json::array({"K-D11", "K-D7"})}},
       "3|5|11,7|31|6|张三", true, 3},
      {"a new name only, departments a subset",
       Json{{"name", "张三丰"}, {"department", Json::array({"K-D7"})}}, "3|5|11,7|31|6|张三丰",
       true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MustExec("DELETE FROM emergency_contact");
    Json body = first;
    // Duty 30 of the first push differs from position 20, which alone is enough to trigger a
    // rewrite. Left in the body it would make each case write the details, the identical push
    // included.
    body.erase("jobname");
    // Replaces whole top-level fields: a department list in the changes takes the place of the
    // first one and is not merged with it.
    for (const auto& [k, v] : c.changes.items()) body[k] = v;
    EXPECT_EQ(Push(body), kOkNull);
    EXPECT_EQ(Scalar("SELECT CONCAT_WS('|', company, maindeparment, deparment, job_id, "
                     "job_class, name) FROM person_archives WHERE number = 'R1'"),
              c.archive);
    // The contact was deleted before the push, so one row means that the detail writers ran and
    // none means that the push was taken as unchanged.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM emergency_contact"), c.details_written ? "1" : "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM person_archives"), "1");
    // The table is not emptied between the cases, so change_records is a running total: a case
    // that repeats the number of the one before it expects no new record.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel_change_record"),
              std::to_string(c.change_records));
  }
  // The last move is kept with the archive's key and the assignment after it.
  EXPECT_EQ(Scalar("SELECT CONCAT_WS('|', number, type, reason, company, main_department, "
                   "department, adminorg, position, job_id, job_class, job_level, `key`) "
                   "FROM personnel_change_record ORDER BY id DESC LIMIT 1"),
            "R1|2|再入职|3|5|11,7|9|20|31|6|6|" + Archive("key", "R1"));
  EXPECT_GE(Int(Scalar("SELECT MIN(time) FROM personnel_change_record")), before_);
  // An update leaves the time of the last edit alone.
  EXPECT_EQ(Archive("eite_time", "R1"), Archive("time", "R1"));
}

// A first push that names personal data, a spouse and dates, for a number with neither a legacy
// user nor an earlier row. It shows which dates fall back to 0 and which to the time of the write,
// and what happens to a spouse row that was there before.
TEST_F(KingdeeIntake, NewPersonalDetailsSpouseAndDates) {
  // An older spouse row of the number, written by staff creation without a key.
  MustExec("INSERT INTO double_worker (number, name, state) VALUES ('P1', '旧配偶', 1)");
  // One month of probation from 2024-01-31 runs into "31 February", so the expected planformaldate
  // is 2 March 2024. No confirmation date is pushed, so the date has to be derived from the entry
  // date and the probation period.
  Json body{{"number", "P1"},
            {"idcardno", "110"},
            {"idcardnoendtime", "2030-01-31"},
            {"birthday", "17.05.1990"},  // not a date the service reads: stored as not set
            {"entrydate", "2024-01-31"},
            {"probationperiod", 1},
            {"isdoubleworker", 1},
            {"spousename", "配偶"},
            {"spousetel", "138"},
            {"politicaloutlook", 13}};
  const int64_t before = std::time(nullptr);
  ASSERT_EQ(Push(body), kOkNull);
  // No source supplies a key for P1, so it is a generated one and has to be read back before the
  // detail rows can be compared with it.
  const std::string key = Archive("key", "P1");
  EXPECT_EQ(Scalar("SELECT CONCAT_WS('|', `key`, idcardno, idcardenddate, birthday, entrydate, "
                   "planformaldate, isdoubleworker, political_outlook, gender, health) "
                   "FROM personnel_content WHERE number = 'P1'"),
            key + "|110|" + std::to_string(Midnight(2030, 1, 31)) + "|0|" +
                std::to_string(Midnight(2024, 1, 31)) + "|" +
                std::to_string(PlusMonths(Midnight(2024, 1, 31), 1)) + "|1|13|1|1");
  // Empty start of validity and first working day: the time of the write.
  EXPECT_GE(Int(Scalar("SELECT idcardstartdate FROM personnel_content")), before);
  // The push names neither of these two dates, yet they do not become 0 like the unreadable
  // birthday does. An exact value cannot be known, so only the lower bound is checked.
  EXPECT_GE(Int(Scalar("SELECT jobstartdate FROM personnel_content")), before);
  // The older spouse is found by staff number, as its row has no key. It is set to state 2 and not
  // deleted, and it keeps key 0; the pushed spouse becomes a new row in state 1 with the archive's
  // key.
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(CONCAT_WS('|', name, tel, state, `key`) ORDER BY id) "
                   "FROM double_worker"),
            "旧配偶||2|0,配偶|138|1|" + key);
}

// Later pushes for a person whose detail rows exist: each case seeds the rows under the legacy
// key its first push takes over, pushes once and reads what the writers left.
TEST_F(KingdeeIntake, DetailWritersUpdateExistingRows) {
  // Stored in the seeded content rows as the entry date from which a pushed probation period is
  // counted: six months from 2024-03-15 give 2024-09-15, local midnight.
  const int64_t entry = Midnight(2024, 3, 15);
  // A case is complete in itself: the rows stored beforehand, the fields pushed on top of them,
  // and one query whose single text value shows what is left. The staff number is added to the
  // push in the loop.
  struct Case {
    const char* name;
    std::vector<std::string> seeds;  // statements on hrdb; ? is the person key
    Json push;
    std::string query;  // one value (GROUP_CONCAT) read after the push
    std::string want;
  };
  // planformaldate is seeded as 0 next to an entry date and a probation of 3, so a value found
  // there afterwards must come from the push. Status 1 for spouse and veteran lets the cases test
  // both keeping a status and ending it.
  const std::string content =
      "INSERT INTO personnel_content (number, `key`, isdoubleworker, isveterans, "
      "veteransnumber, entrydate, probationperiod, planformaldate, idcardno) VALUES "
      "(?, ?, 1, 1, 'V1', " +
      std::to_string(entry) + ", 3, 0, 'ID1')";
  // Fields missing from a push keep their stored value: 王五 gets tel 2 and a company but keeps
  // relation 父 and outlook 13. Education levels are 3 for the highest, 2 for the first and 1 for
  // the others: a new highest school is inserted at 3 and the old one drops to 1, while a school
  // and subject already stored are raised to 3 in place. A confirmation date that does not convert
  // counts as not given, so planformaldate is recounted from the entry date instead of keeping 5.
  const Case cases[] = {
      {"spouse no longer in the group",
       {content, "INSERT INTO double_worker (number, name, state) VALUES (?, '配偶', 1)"},
       Json{{"isdoubleworker", 2}},
       "SELECT CONCAT((SELECT isdoubleworker FROM personnel_content), '|', "
       "(SELECT GROUP_CONCAT(state) FROM double_worker))",
       "2|2"},
      {"veteran status ends: certificate emptied",
       {content},
       Json{{"isveterans", 2}, {"veteransnumber", "V2"}},
       "SELECT CONCAT_WS('|', isveterans, veteransnumber) FROM personnel_content",
       "2|"},
      {"still a veteran: certificate kept",
       {content},
       Json{{"isveterans", 1}, {"veteransnumber", "V2"}, {"idcardno", "ID2"}},
       "SELECT CONCAT_WS('|', isveterans, veteransnumber, idcardno) FROM personnel_content",
       "1|V1|ID2"},
      {"probation counted from the stored entry date",
       {content},
       Json{{"probationperiod", 6}},
       "SELECT CONCAT_WS('|', probationperiod, planformaldate) FROM personnel_content",
       "6|" + std::to_string(PlusMonths(entry, 6))},
      {"confirmation date given wins over the probation",
       {content},
       Json{{"probationperiod", 6}, {"confirmationdate", "2025-03-01"}},
       "SELECT CONCAT_WS('|', probationperiod, planformaldate) FROM personnel_content",
       "6|" + std::to_string(Midnight(2025, 3, 1))},
      {"second emergency contact only",
       {},
       Json{{"urgentnametwo", "赵六"}, {"urgentmobilephonetwo", "137"}},
       "SELECT GROUP_CONCAT(CONCAT_WS('|', name, relationship, tel, state)) "
       "FROM emergency_contact",
       "赵六||137|1"},
      {"disabled contact pushed again is enabled",
       {"INSERT INTO emergency_contact (number, `key`, name, relationship, tel, state) "
        "VALUES (?, ?, '李四', '兄', '139', 2)"},
       Json{{"urgentnameone", "李四"}, {"urgentmobilephoneone", "139"}},
       "SELECT GROUP_CONCAT(CONCAT_WS('|', name, relationship, tel, state)) "
       "FROM emergency_contact",
       "李四|兄|139|1"},
      {"family member updated by name, new one inserted",
       {"INSERT INTO family_members (number, `key`, name, relation, tel, political_outlook) "
        "VALUES (?, ?, '王五', '父', '1', 13)"},
       Json{{"memberoffamily",
             Json::array({Json{{"name", "王五"}, {"mobilephone", "2"}, {"company", "厂"}},
                          Json{{"name", "钱七"}, {"relationship", "母"}}})}},
       "SELECT GROUP_CONCAT(CONCAT_WS('|', name, relation, tel, company, political_outlook) "
       "ORDER BY id) FROM family_members",
       "王五|父|2|厂|13,钱七|母|||1"},
      {"new highest education demotes the old one",
       {"INSERT INTO personnel_education (number, `key`, graduation_school, subject, level) "
        "VALUES (?, ?, '清华', '物理', 3)"},
       Json{{"highestschool", "北大"}, {"highestsubject", "数学"}, {"highesteducation", 10}},
       "SELECT GROUP_CONCAT(CONCAT_WS('|', graduation_school, education, level, "
       "academic_degree) ORDER BY id) FROM personnel_education",
       "清华|1|1|1,北大|10|3|1"},
      {"same highest education: that row updated only",
       {"INSERT INTO personnel_education (number, `key`, graduation_school, subject, level, "
        "academic_degree) VALUES (?, ?, '北大', '数学', 1, 1)"},
       Json{{"highestschool", "北大"}, {"highestsubject", "数学"}, {"highestacademicdegree", 3}},
       "SELECT GROUP_CONCAT(CONCAT_WS('|', graduation_school, level, academic_degree) "
       "ORDER BY id) FROM personnel_education",
       "北大|3|3"},
      {"new first education demotes the old one",
       {"INSERT INTO personnel_education (number, `key`, graduation_school, subject, level) "
        "VALUES (?, ?, '一中', '', 2)"},
       Json{{"firstschool", "二中"},
            {"firsteducation", 3},
            {"firstadmissiontime", "2001-09-01"},
            {"firstgraduationtime", "2004-07-01"}},
       "SELECT GROUP_CONCAT(CONCAT_WS('|', graduation_school, level, admission_time, "
       "graduation_time) ORDER BY id) FROM personnel_education",
       "一中|1|0|0,二中|2|" + std::to_string(Midnight(2001, 9, 1)) + "|" +
           std::to_string(Midnight(2004, 7, 1))},
      {"dates that do not convert keep the stored ones",
       {"INSERT INTO personnel_content (number, `key`, birthday, jobstartdate, entrydate, "
        "probationperiod, planformaldate) VALUES (?, ?, 1000, 2000, " +
        std::to_string(entry) + ", 3, 5)"},
       Json{{"birthday", "1990-5-1"},
            {"workingdate", "bad"},
            {"entrydate", "15.03.2024"},
            {"probationperiod", 6},
            {"confirmationdate", "2025-3-1"}},
       "SELECT CONCAT_WS('|', birthday, jobstartdate, entrydate, probationperiod, planformaldate) "
       "FROM personnel_content",
       "1000|2000|" + std::to_string(entry) + "|6|" + std::to_string(PlusMonths(entry, 6))},
      {"education dates that do not convert keep the stored ones",
       {"INSERT INTO personnel_education (number, `key`, graduation_school, subject, level, "
        "admission_time) VALUES (?, ?, '北大', '数学', 3, 1000)"},
       Json{{"highestschool", "北大"},
            {"highestsubject", "数学"},
            {"highestadmissiontime", "2001/09/01"},
            {"highestacademicdegree", 2}},
       "SELECT GROUP_CONCAT(CONCAT_WS('|', admission_time, academic_degree)) "
       "FROM personnel_education",
       "1000|2"},
  };
  uint64_t key = 900;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The queries of the cases read whole tables without naming a number, so rows of the previous
    // case would appear in the result.
    testsupport::Truncate({"personnel_content", "personnel_education", "emergency_contact",
                           "family_members", "double_worker"});
    // The number contains the key, D901 with 901 and so on. Both are new in each case, so each
    // push is the first one for its number even though the detail rows already exist.
    const std::string number = "D" + std::to_string(++key);
    // The legacy user makes the person key known in advance. Without it the push would generate a
    // key, and the seeded rows would carry a different one.
    SeedLegacy(number, key, "pw", "", "");
    for (const auto& seed : c.seeds) {
      // The spouse seeds have one placeholder, the staff number, because rows from staff creation
      // have no key. The other seeds take number and key in this order. A seed for double_worker
      // with a key would need its own branch here.
      if (seed.find("INSERT INTO double_worker") != std::string::npos)
        MustExec(seed, number);
      else
        MustExec(seed, number, key);
    }
    Json body = c.push;
    body["number"] = number;
    EXPECT_EQ(Push(body), kOkNull);
    EXPECT_EQ(Scalar(c.query), c.want);
  }
}

// A person created through POST /staff/addstaff has detail rows without a person key; the first
// push finds them by staff number, updates them and ties them to the archive's key.
TEST_F(KingdeeIntake, PushCompletesTheDetailsOfAPersonCreatedThroughTheApi) {
  // SetUp clears the personnel table only in the earlier HR schema. This clears the table of that
  // name in the default schema before the person is created.
  testsupport::Truncate({"personnel"});
  // This endpoint takes the ids of the service itself, department "3" and position 20, not Kingdee
  // identifiers. The entry date and the two relationships are left out of the push below, so that
  // their survival can be checked.
  Json staff{
      {"number", "A1"},
      {"name", "张三"},
      {"department", {"3"}},
      {"position", 20},
      {"positiongrade", 1},
      {"mobilephone", "130"},
      {"entrydate", "2024-01-31"},
      {"educationalexperience",
       Json::array({Json{{"education", 9}, {"graduationschool", "北大"}, {"subject", "数学"}}})},
      {"emergencycontact",
       Json::array({Json{{"name", "李四"}, {"relationship", "兄"}, {"mobilephone", "139"}}})},
      {"memberoffamily",
       Json::array({Json{{"name", "王五"}, {"relationship", "父"}, {"mobilephone", "1"}}})}};
  // Without the created person the push would be an ordinary first push and the checks would show
  // nothing about completing rows, so the test stops here on failure.
  ASSERT_EQ(Json::parse(Protected("/staff/addstaff", staff.dump()))["code"], 0);

  // Each detail matches a stored row: the contact and the family member by name, the education by
  // school and subject. Next to those names it brings one new value for each row, such as tel 138
  // for 139.
  Json push{{"number", "A1"},
            {"name", "张三"},
            {"mobilephone", "131"},
            {"urgentnameone", "李四"},
            {"urgentmobilephoneone", "138"},
            {"memberoffamily", Json::array({Json{{"name", "王五"}, {"company", "厂"}}})},
            {"highestschool", "北大"},
            {"highestsubject", "数学"},
            {"highestacademicdegree", 3}};
  EXPECT_EQ(Push(push), kOkNull);
  const std::string key = Archive("key", "A1");
  // Each query concatenates its whole table, so a second row inserted beside the old one would
  // show up. The entry date 2024-01-31, 兄 and 父 come from the creation, the other values from the
  // push, and all rows now carry the archive's key.
  struct Check {
    const char* query;
    std::string want;
  } checks[] = {
      {"SELECT GROUP_CONCAT(CONCAT_WS('|', `key`, mobilephone, entrydate)) FROM "
       "personnel_content",
       key + "|131|" + std::to_string(Midnight(2024, 1, 31))},
      {"SELECT GROUP_CONCAT(CONCAT_WS('|', `key`, name, relationship, tel)) FROM "
       "emergency_contact",
       key + "|李四|兄|138"},
      {"SELECT GROUP_CONCAT(CONCAT_WS('|', `key`, name, relation, company)) FROM family_members",
       key + "|王五|父|厂"},
      {"SELECT GROUP_CONCAT(CONCAT_WS('|', `key`, graduation_school, level, academic_degree)) "
       "FROM personnel_education",
       key + "|北大|3|3"},
  };
  for (const auto& c : checks) EXPECT_EQ(Scalar(c.query), c.want) << c.query;
}

// A lookup that decides whether the person is new, with which key, or where they belong answers
// 104 when it cannot read, instead of taking the person for new or the reference for unknown:
// nothing is written.
TEST_F(KingdeeIntake, UnreadableLookupsAnswer104AndWriteNothing) {
  // One lookup of the push: the table and column it searches, and the value at which the read is
  // refused.
  struct Case {
    const char* name;
    std::string schema, table, column, value;  // value: the row the read meets; "": the number
  } cases[] = {
      {"archive", "", "person_archives", "number", ""},
      {"legacy user", testenv::MasterSchema(), "worker_man", "wm_number", ""},
      {"earlier row", testenv::HrJinSchema(), "personnel", "number", ""},
      {"organization", "", "administrative_organization", "kingdeeid", "K-C3"},
      {"position", "", "position", "kingdeeid", "K-P20"},
      {"duty", "", "duties", "kingdeeid", "K-J30"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string number = "U" + std::to_string(++n);
    // Person lookups search by the staff number, which is new for each case, while reference
    // lookups search by the fixed Kingdee identifier given in the table.
    const std::string met = c.value.empty() ? number : c.value;
    // The row the refused read would meet.
    if (c.table == "person_archives") {
      // The archive case needs a stored person, so a normal push comes first. The refused push
      // would then be an update, and taking the person for new would try a second row.
      ASSERT_EQ(Push(FullPush(number)), kOkNull);
    }
    if (c.table == "worker_man") SeedLegacy(number, 77, "pw", "", "");
    if (c.table == "personnel")
      ExecIn(testenv::HrJinSchema(), "INSERT INTO personnel (number, `key`) VALUES (?, 78)",
             number);
    // Earlier cases may have left rows behind, so the counts are compared with those taken just
    // before the refused push and not with zero.
    const std::string archives = Scalar("SELECT COUNT(*) FROM person_archives");
    const std::string contacts = Scalar("SELECT COUNT(*) FROM emergency_contact");
    {
      // The refusal lasts only as long as this object. The block ends it before the counts below
      // read person_archives again.
      personneltest::RefusedReads refused(c.schema, c.table, c.column, met);
      Json body = FullPush(number);
      // A name that no other push uses. In the archive case the row count would stay the same
      // after an update as well, so the absence of this name is what proves that the stored row
      // was not touched.
      body["name"] = "改名";
      // The three references are named in each case, so that the lookups of organization, position
      // and duty really take place.
      body["company"] = "K-C3";
      body["position"] = "K-P20";
      body["jobname"] = "K-J30";
      EXPECT_EQ(Push(body), Envelope(104, "数据写入失败！", Json::object()));
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM person_archives"), archives);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM person_archives WHERE name = '改名'"), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM emergency_contact"), contacts);
  }
}

// A detail row that cannot be written takes the whole push back, archive row included, and the
// push is answered 104; the reason is told on the console.
TEST_F(KingdeeIntake, DetailWriteFailureStoresNothing) {
  MustExec(
      "CREATE TRIGGER refuse_contact BEFORE INSERT ON emergency_contact FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
  const std::string answer = Push(FullPush("W1"));
  // The trigger belongs to the database and would outlive this test, so it is dropped before the
  // answer is checked and before other pushes write contacts.
  MustExec("DROP TRIGGER refuse_contact");
  EXPECT_EQ(answer, Envelope(104, "数据写入失败！", Json::object()));
  // The console output of the service arrives independently of the HTTP answer, so the test waits
  // for the line. It has to name the staff number and the kind of detail row that failed.
  EXPECT_TRUE(svc_->WaitForOutput("kingdeehr W1: archive not written: emergency contacts: "))
      << svc_->Output();
  for (const char* table : {"person_archives", "personnel_content", "emergency_contact",
                            "family_members", "personnel_education"})
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
}

// Generated pushes: each field of a push in turn set to an extreme, next to ordinary values and
// detail rows. Every answer is an envelope; the ordinary rows are stored; the odd value is stored
// as not set (the column default, 0, empty, or the time of the write for a date) or its row alone
// is left out; a value that a column cannot hold is told on the console, never cut short.
class OddPushes : public KingdeeIntake {
 protected:
  // Where a pushed value lands.
  enum class Kind { kInt, kText, kDate, kRef };
  // The order matters: EachOddValueCostsOnlyItself uses the enumerator's number as an index into
  // its list of table names. A new entry needs its table at the same place there and a condition
  // in WhereOf.
  enum class Row { kArchive, kContent, kSpouse, kContactOne, kFamilyOne, kHighest };
  // Describes one pushed field and what its column can take. ExtremesOf derives the odd values
  // from kind and beyond, so a field is covered in both tests by adding one entry to Targets.
  struct Target {
    const char* key;  // JSON key; of the first family member for Row::kFamilyOne
    Kind kind;
    Row row;
    const char* column;
    int64_t beyond = 0;        // the first number past the column's range; 0: none below 2^63
    bool decides_row = false;  // without a value that fits, the row may be left out
    bool rewritten = true;     // a later push writes it (not only when a status changes)
  };
  // An odd value to push. The name only labels the failure output, while told decides whether a
  // console line is expected.
  struct Extreme {
    std::string name;
    Json value;
    bool told;  // the column cannot hold it
  };

  // 300 characters, or 900 bytes in UTF-8. Text columns are expected to refuse it, so a text
  // column in Targets must hold fewer than 300 characters.
  static std::string Long() {
    std::string out;
    for (int i = 0; i < 300; ++i) out += "长";
    return out;
  }

  static std::vector<Extreme> ExtremesOf(const Target& t) {
    switch (t.kind) {
      case Kind::kInt: {
        // A number sent as the text "7" or as 1.5 is not read as an integer and counts as not
        // given. Only integers outside the column's range, like -5, are reported on the console.
        std::vector<Extreme> out{{"negative", -5, true},
                                 {"empty", 0, false},
                                 {"text", "7", false},
                                 {"fraction", 1.5, false}};
        // The smallest integer the column cannot hold: 256 for a limit of 255, or 2^32 for a limit
        // of 4294967295. Fields with 0 here get the other four values only.
        if (t.beyond != 0) out.push_back({"beyond", t.beyond, true});
        return out;
      }
      case Kind::kText:
        return {{"empty", "", false}, {"object", Json{{"x", 1}}, false}, {"long", Long(), true}};
      case Kind::kDate:
        // None of these is reported, not even the long text: a text that is no date fails to
        // convert and never reaches the column. 1960-01-01 is a proper date, but its Unix time is
        // negative and it is stored as not set.
        return {{"empty", "", false},
                {"number", 20200101, false},
                {"long", Long(), false},
                {"before 1970", "1960-01-01", false}};
      case Kind::kRef:
        // A reference is looked up and its id is stored, never the pushed text, so even the long
        // value only finds nothing and needs no console line.
        return {{"empty", "", false}, {"number", 123, false}, {"long", Long(), false}};
    }
    return {};
  }

  // The text that follows FROM, with one placeholder for the staff number. It has to select the
  // row that received the odd value without relying on that value, which is why contact and family
  // member are found by excluding the name of the ordinary second row.
  static const char* WhereOf(Row row) {
    switch (row) {
      case Row::kArchive:
        return "person_archives WHERE number = ?";
      case Row::kContent:
        return "personnel_content WHERE number = ?";
      case Row::kSpouse:
        return "double_worker WHERE number = ?";
      case Row::kContactOne:
        return "emergency_contact WHERE number = ? AND name <> '赵六'";
      case Row::kFamilyOne:
        return "family_members WHERE number = ? AND name <> '钱七'";
      case Row::kHighest:
        return "personnel_education WHERE number = ? AND level = 3";
    }
    return "";
  }

  // Ordinary values everywhere, two of each detail record; the first contact, the first family
  // member and the highest education take the odd values.
  static Json Ordinary(const std::string& number) {
    auto member = [](const char* name, const char* relation) {
      return Json{{"name", name},          {"relationship", relation}, {"mobilephone", "136"},
                  {"company", "厂"},       {"department", "部"},       {"position", "岗"},
                  {"politicaloutlook", 13}};
    };
    // Many values differ from what an unset field stores, hiretype 2 against a default of 1 for
    // example, so an odd value that left an ordinary one behind would be noticed. The confirmation
    // date 2020-04-01 is exactly the entry date plus the three months of probation.
    return Json{{"number", number},
                {"name", "张三"},
                {"icon", "me.png"},
                {"hiretype", 2},
                {"emptype", 4},
                {"company", "K-C3"},
                {"maindepartment", "K-M5"},
                {"department", {"K-D7"}},
                {"adminorg", "K-D9"},
                {"position", "K-P20"},
                {"jobname", "K-J30"},
                {"positiongrade", 3},
                {"idcardno", "110"},
                {"idcardnostarttime", "2020-01-01"},
                {"idcardnoendtime", "2030-01-01"},
                {"idcardnoaddress", "地址"},
                {"idcardissued", "公安"},
                {"mobilephone", "139"},
                {"email", "a@b.c"},
                {"gender", 2},
                {"birthday", "1990-05-01"},
                {"nation", "汉"},
                {"nativeplace", "北京"},
                {"health", 2},
                {"maritalstatus", 2},
                {"currentresidence", "上海"},
                {"workingdate", "2010-07-01"},
                {"entrydate", "2020-01-01"},
                {"probationperiod", 3},
                {"confirmationdate", "2020-04-01"},
                {"constellation", 5},
                {"politicaloutlook", 13},
                {"isveterans", 1},
                {"veteransnumber", "V1"},
                {"isdoubleworker", 1},
                {"spousename", "配偶"},
                {"spousecompany", "厂"},
                {"spousedepartment", "部"},
                {"spouseposition", "岗"},
                {"spousetel", "138"},
                {"highestschool", "北大"},
                {"highesteducation", 9},
                {"highestsubject", "数学"},
                {"highestadmissiontime", "2008-09-01"},
                {"highestgraduationtime", "2012-07-01"},
                {"highestacademicdegree", 1},
                {"firstschool", "一中"},
                {"firsteducation", 3},
                {"firstsubject", "理科"},
                {"firstadmissiontime", "2005-09-01"},
                {"firstgraduationtime", "2008-07-01"},
                {"firstacademicdegree", 1},
                {"urgentnameone", "李四"},
                {"urgentrelationshipone", "兄"},
                {"urgentmobilephoneone", "137"},
                {"urgentnametwo", "赵六"},
                {"urgentrelationshiptwo", "弟"},
                {"urgentmobilephonetwo", "135"},
                {"memberoffamily", Json::array({member("王五", "父"), member("钱七", "母")})}};
  }

  static void SetOdd(Json& body, const Target& t, const Json& value) {
    // Keys such as name, company, position and politicaloutlook exist both at the top level and
    // inside a family member. The row of the target decides which of the two is replaced.
    if (t.row == Row::kFamilyOne)
      body["memberoffamily"][0][t.key] = value;
    else
      body[t.key] = value;
  }

  // Whether a console line about number after the first from bytes of the output names column,
  // waiting a little for the output.
  bool Told(const std::string& number, const std::string& column, size_t from = 0) {
    // The colon after the number keeps X1 from matching the lines of X10. The column is searched
    // for between a space and a colon for the same reason, so "tel" does not match inside a longer
    // word.
    const std::string prefix = "kingdeehr " + number + ": ";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      // The output is read anew in each round, so a line that was incomplete or missing the last
      // time is seen whole on a later one. The offset must be an earlier size of the same output.
      std::istringstream lines(svc_->Output().substr(from));
      for (std::string line; std::getline(lines, line);)
        if (line.find(prefix) != std::string::npos &&
            line.find(" " + column + ": ") != std::string::npos)
          return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  // Reads the default from the database schema, so the expectations follow a changed column
  // default without an edit here.
  static std::string DefaultOf(const std::string& table, const std::string& column) {
    std::string d = Scalar(
        "SELECT IFNULL(COLUMN_DEFAULT, '') FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND COLUMN_NAME = ?",
        table, column);
    // Servers differ in how they report a default. MariaDB gives it as an SQL expression, the word
    // NULL or a string in quotes, so '' arrives as two quote characters and is reduced to empty
    // text here.
    if (d == "NULL") return "";
    if (d.size() >= 2 && d.front() == '\'' && d.back() == '\'') d = d.substr(1, d.size() - 2);
    return d;
  }

  // Every field of a push and the column it lands in.
  static const std::vector<Target>& Targets() {
    using K = Kind;
    // The last three values of an entry are beyond, decides_row and rewritten. The same key can
    // have different limits: politicaloutlook ends at 255 in personnel_content and at 2^32 - 1 in
    // family_members. The certificate number and the spouse fields are marked as not rewritten,
    // since a later push with an unchanged status does not write them. Name, school and subject
    // decide whether their row exists at all.
    static const std::vector<Target> targets = {
        {"name", K::kText, Row::kArchive, "name"},
        {"icon", K::kText, Row::kArchive, "icon"},
        {"hiretype", K::kInt, Row::kArchive, "hire_class", 256},
        {"emptype", K::kInt, Row::kArchive, "emp_type", 256},
        {"positiongrade", K::kInt, Row::kArchive, "job_leve"},
        {"company", K::kRef, Row::kArchive, "company"},
        {"maindepartment", K::kRef, Row::kArchive, "maindeparment"},
        {"department", K::kRef, Row::kArchive, "deparment"},
        {"adminorg", K::kRef, Row::kArchive, "admin_org"},
        {"position", K::kRef, Row::kArchive, "position"},
        {"jobname", K::kRef, Row::kArchive, "job_id"},
        {"idcardno", K::kText, Row::kContent, "idcardno"},
        {"idcardnostarttime", K::kDate, Row::kContent, "idcardstartdate"},
        {"idcardnoendtime", K::kDate, Row::kContent, "idcardenddate"},
        {"idcardnoaddress", K::kText, Row::kContent, "idcardaddress"},
        {"idcardissued", K::kText, Row::kContent, "idcardIssued"},
        {"mobilephone", K::kText, Row::kContent, "mobilephone"},
        {"email", K::kText, Row::kContent, "email"},
        {"gender", K::kInt, Row::kContent, "gender", 256},
        {"birthday", K::kDate, Row::kContent, "birthday"},
        {"nation", K::kText, Row::kContent, "myfolk"},
        {"nativeplace", K::kText, Row::kContent, "nativeplace"},
        {"health", K::kInt, Row::kContent, "health", 256},
        {"maritalstatus", K::kInt, Row::kContent, "maritalstatus", 256},
        {"currentresidence", K::kText, Row::kContent, "currentresidence"},
        {"workingdate", K::kDate, Row::kContent, "jobstartdate"},
        {"entrydate", K::kDate, Row::kContent, "entrydate"},
        {"probationperiod", K::kInt, Row::kContent, "probationperiod", int64_t{1} << 32},
        {"confirmationdate", K::kDate, Row::kContent, "planformaldate"},
        {"constellation", K::kInt, Row::kContent, "constellationing", 256},
        {"politicaloutlook", K::kInt, Row::kContent, "political_outlook", 256},
        {"isveterans", K::kInt, Row::kContent, "isveterans", 256},
        {"veteransnumber", K::kText, Row::kContent, "veteransnumber", 0, false, false},
        {"isdoubleworker", K::kInt, Row::kContent, "isdoubleworker", 256},
        {"spousename", K::kText, Row::kSpouse, "name", 0, false, false},
        {"spousecompany", K::kText, Row::kSpouse, "company", 0, false, false},
        {"spousedepartment", K::kText, Row::kSpouse, "department", 0, false, false},
        {"spouseposition", K::kText, Row::kSpouse, "position", 0, false, false},
        {"spousetel", K::kText, Row::kSpouse, "tel", 0, false, false},
        {"urgentnameone", K::kText, Row::kContactOne, "name", 0, true},
        {"urgentrelationshipone", K::kText, Row::kContactOne, "relationship"},
        {"urgentmobilephoneone", K::kText, Row::kContactOne, "tel"},
        {"name", K::kText, Row::kFamilyOne, "name", 0, true},
        {"relationship", K::kText, Row::kFamilyOne, "relation"},
        {"mobilephone", K::kText, Row::kFamilyOne, "tel"},
        {"company", K::kText, Row::kFamilyOne, "company"},
        {"department", K::kText, Row::kFamilyOne, "deparment"},
        {"position", K::kText, Row::kFamilyOne, "postnme"},
        {"politicaloutlook", K::kInt, Row::kFamilyOne, "political_outlook", int64_t{1} << 32},
        {"highestschool", K::kText, Row::kHighest, "graduation_school", 0, true},
        {"highestsubject", K::kText, Row::kHighest, "subject", 0, true},
        {"highesteducation", K::kInt, Row::kHighest, "education", int64_t{1} << 32},
        {"highestacademicdegree", K::kInt, Row::kHighest, "academic_degree", 256},
        {"highestadmissiontime", K::kDate, Row::kHighest, "admission_time"},
        {"highestgraduationtime", K::kDate, Row::kHighest, "graduation_time"},
    };
    return targets;
  }

  // The first argument is everything after FROM and must contain exactly one placeholder, which
  // the staff number fills.
  static std::string Count(const std::string& from, const std::string& number) {
    return Scalar("SELECT COUNT(*) FROM " + from, number);
  }
};

// Sends one first push for each field and each of its odd values, with all other fields ordinary,
// and then checks three things: the other rows are complete, the odd column holds a neutral value
// or its row is missing, and a value out of range was reported. The staff number is tested
// separately at the end, as no row could be found by an odd one.
TEST_F(OddPushes, EachOddValueCostsOnlyItself) {
  using K = Kind;
  // In the order of the Row enumerators, which index this array.
  const char* tables[] = {"person_archives",   "personnel_content", "double_worker",
                          "emergency_contact", "family_members",    "personnel_education"};
  int n = 0;
  for (const auto& t : Targets()) {
    const std::string table = tables[static_cast<int>(t.row)];
    const std::string fallback = DefaultOf(table, t.column);
    for (const auto& x : ExtremesOf(t)) {
      // A new number for each push keeps it a first push and lets the rows of earlier pushes stay,
      // because the counts below filter by number.
      const std::string number = "X" + std::to_string(++n);
      SCOPED_TRACE(std::string(t.key) + " (" + table + "." + t.column + ") " + x.name + " as " +
                   number);
      Json body = Ordinary(number);
      SetOdd(body, t, x.value);
      const int64_t before = std::time(nullptr);
      const std::string answer = Push(body);
      const int64_t after = std::time(nullptr);
      EXPECT_EQ(answer, kOkNull);

      // The ordinary rows stand.
      EXPECT_EQ(Count("person_archives WHERE number = ?", number), "1");
      EXPECT_EQ(Count("personnel_content WHERE number = ?", number), "1");
      EXPECT_EQ(Count("emergency_contact WHERE number = ? AND name = '赵六'", number), "1");
      EXPECT_EQ(Count("family_members WHERE number = ? AND name = '钱七'", number), "1");
      EXPECT_EQ(Count("personnel_education WHERE number = ? AND level = 2", number), "1");
      // Compared as string_view, since t.key is a plain pointer and == would compare addresses.
      // With an odd isdoubleworker nothing says that there is a spouse, so the spouse row is not
      // required in that case alone.
      if (std::string_view(t.key) != "isdoubleworker") {
        EXPECT_EQ(Count("double_worker WHERE number = ?", number), "1");
      }

      // The odd one: stored as not set, or its row alone left out.
      const std::string where = WhereOf(t.row);
      const int rows = std::stoi(Count(where, number));
      // Where the odd value is a name, a school or a subject, the row may be missing, and both 0
      // and 1 are accepted. For all other fields the row has to exist.
      if (!t.decides_row) {
        EXPECT_EQ(rows, 1);
      }
      EXPECT_LE(rows, 1);
      if (rows == 1) {
        // IFNULL turns a stored NULL into empty text, so a column without a value counts as not
        // set below.
        const std::string stored =
            Scalar("SELECT IFNULL(`" + std::string(t.column) + "`, '') FROM " + where, number);
        bool sound = stored == fallback || stored == "" || stored == "0";
        if (t.kind == K::kDate && !sound) {
          // Not given: the time of the write, or for the confirmation the entry date plus
          // the probation.
          const int64_t seconds = std::stoll(stored);
          // The window reaches from just before the push to just after it. For planformaldate the
          // other accepted value is 2020-04-01, counted from the ordinary entry date and probation
          // when the pushed confirmation date cannot be used.
          sound = (seconds >= before && seconds <= after) ||
                  (std::string_view(t.column) == "planformaldate" &&
                   seconds == PlusMonths(Midnight(2020, 1, 1), 3));
        }
        EXPECT_TRUE(sound) << "stored " << stored.substr(0, 40);
      }
      if (x.told) {
        EXPECT_TRUE(Told(number, t.column)) << svc_->Output();
      }
    }
  }

  // The staff number itself: the push alone is refused, with an envelope.
  const std::string archives = Scalar("SELECT COUNT(*) FROM person_archives");
  // The same text extremes as for other fields: the empty and the object value count as no number
  // and give code 1, while the long one is a number that the column refuses and gives 104 with a
  // console line.
  for (const Extreme& x : ExtremesOf({"number", K::kText, Row::kArchive, "number"})) {
    SCOPED_TRACE("number " + x.name);
    Json body = Ordinary("");
    body["number"] = x.value;
    const Json answer = Json::parse(Push(body));
    EXPECT_EQ(answer["code"], x.told ? 104 : 1);
    if (x.told) {
      EXPECT_TRUE(svc_->WaitForOutput("archive not written: number: "));
    }
  }
  // Rows could not be looked up by these numbers, so the total count shows that none of the
  // refused pushes left an archive row.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM person_archives"), archives);

  // And the service goes on serving.
  EXPECT_EQ(Push(Ordinary("AFTER")), kOkNull);
  EXPECT_EQ(Count("family_members WHERE number = ?", "AFTER"), "2");
}

// A later push of a stored person with a value that a column cannot hold: the stored value stays
// (a number read as not given, a text left out, a row that would need it not written), the rest
// of the push is written, and the value is told.
TEST_F(OddPushes, LaterOddValuesKeepWhatIsStored) {
  // Every stored value of the person's rows but the times of the writes.
  const auto snapshot = [](const std::string& number) {
    // One query for each table, returning one text. Detail rows are joined in id order, so an
    // added, missing or changed row alters the text, while the order in which the server reads
    // them does not.
    const char* selects[] = {
        "SELECT CONCAT_WS('|', name, icon, hire_class, emp_type, company, maindeparment, "
        "deparment, admin_org, position, job_class, job_id, job_leve) FROM person_archives "
        "WHERE number = ?",
        "SELECT CONCAT_WS('|', idcardno, mobilephone, email, gender, birthday, myfolk, "
        "nativeplace, idcardstartdate, idcardenddate, idcardaddress, idcardIssued, health, "
        "maritalstatus, currentresidence, constellationing, isdoubleworker, isveterans, "
        "veteransnumber, jobstartdate, entrydate, probationperiod, planformaldate, "
        "political_outlook) FROM personnel_content WHERE number = ?",
        "SELECT GROUP_CONCAT(CONCAT_WS('|', name, company, department, position, tel, state) "
        "ORDER BY id) FROM double_worker WHERE number = ?",
        "SELECT GROUP_CONCAT(CONCAT_WS('|', name, relationship, tel, state) ORDER BY id) "
        "FROM emergency_contact WHERE number = ?",
        "SELECT GROUP_CONCAT(CONCAT_WS('|', name, relation, tel, company, deparment, postnme, "
        "political_outlook) ORDER BY id) FROM family_members WHERE number = ?",
        "SELECT GROUP_CONCAT(CONCAT_WS('|', graduation_school, subject, education, "
        "admission_time, graduation_time, level, academic_degree) ORDER BY id) "
        "FROM personnel_education WHERE number = ?",
    };
    std::vector<std::string> out;
    for (const char* sql : selects) out.push_back(Scalar(sql, number));
    return out;
  };
  ASSERT_EQ(Push(Ordinary("Y1")), kOkNull);
  // Taken once and compared after each push. As no push may change anything, a value altered by
  // one case also shows in all cases after it.
  const auto stored = snapshot("Y1");
  int n = 0;
  for (const auto& t : Targets()) {
    for (const auto& x : ExtremesOf(t)) {
      // Values that are not reported are skipped, and so are fields that a later push does not
      // write while the status stays the same: without a write there would be no console line to
      // wait for.
      if (!x.told || !t.rewritten) continue;
      SCOPED_TRACE(std::string(t.key) + " (" + t.column + ") " + x.name);
      // The number tells the console lines of one push from another; the rows keep theirs.
      Json body = Ordinary("Y1");
      SetOdd(body, t, x.value);
      // All pushes here use number Y1, so an earlier line about the same column would satisfy
      // Told. Searching only the output from this point on ties the line to the push that follows.
      const size_t output_before = svc_->Output().size();
      EXPECT_EQ(Push(body), kOkNull);
      EXPECT_EQ(snapshot("Y1"), stored);
      EXPECT_TRUE(Told("Y1", t.column, output_before)) << svc_->Output().substr(output_before);
      ++n;
    }
  }
  // Guards against a loop that skips everything: if no entry of Targets passed the filter, the
  // test would otherwise succeed without a single push.
  EXPECT_GT(n, 0);
  // The assignment is the same in all these pushes. References are never among the values tested
  // here, because none of their extremes is marked as told.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel_change_record"), "0");
}

// Ten threads send the same first push at the same time. Whichever comes first creates the person;
// the others must find that person and be accepted as well, without a duplicate row in any table.
TEST_F(KingdeeIntake, OverlappingFirstPushesOfOneNumberWriteOnce) {
  Json body = FullPush("C1");
  // The additions give two contacts, two family members, two educations (highest and first) and
  // one spouse, so each detail writer is exposed to the overlap and the counts below follow from
  // the body.
  body["urgentnametwo"] = "赵六";
  body["memberoffamily"].push_back(Json{{"name", "钱七"}});
  body["firstschool"] = "一中";
  body["isdoubleworker"] = 1;
  body["spousename"] = "配偶";
  const std::string text = body.dump();
  std::vector<std::string> answers(10);
  std::vector<std::thread> pushes;
  // Each thread writes only its own element through a copied pointer. The vector is sized
  // beforehand and must not grow while the threads run, since that would move the elements.
  for (auto& a : answers) pushes.emplace_back([&, out = &a] { *out = PushText(text); });
  // All threads have to end before the answers are read and before the shared text goes out of
  // scope.
  for (auto& t : pushes) t.join();
  for (const auto& a : answers) EXPECT_EQ(a, kOkNull);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM person_archives"), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel_content"), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM emergency_contact"), "2");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM family_members"), "2");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel_education"), "2");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM double_worker"), "1");
  // No legacy user exists for C1, so the key is generated. Two pushes that both took the person
  // for new could generate different keys, and a single distinct key shows that all contacts
  // belong to one person.
  EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT `key`) FROM emergency_contact"), "1");
}

}  // namespace
