// Staff handlers of /staff over HTTP with a real token: the list with its filters and the names
// of each page, creation with its checks, defaults and detail rows, and role grants.
#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "personnel_fixture.hpp"
#include "platform/clock.hpp"
#include "position_fixture.hpp"
#include "support/database.hpp"
#include "token_fixture.hpp"

namespace {

using orgtest::Envelope;
using orgtest::Json;
using testsupport::MustExec;
using testsupport::Scalar;
using testsupport::SeedOrg;

// One row of `personnel` as the tests below insert it. The defaults describe a person the
// unfiltered list shows: state 1 and type 4, so a test that gives only a number still gets a
// listed row. Tests fill it with designated initializers, which C++ requires in declaration order,
// so moving a field breaks calls such as `{.number = ..., .deparment = ..., .company = ...}`.
struct PersonSeed {
  std::string number;
  std::string name = "某人";
  int64_t emp_type = 4;
  int64_t state = 1;
  std::string deparment = "";
  int64_t company = 0;
  int64_t position = 0;
  std::string role = "";
  // Unsigned and 64 bits wide, so a test can store a key that a double cannot hold exactly.
  uint64_t key = 0;
  // A recognizable text rather than a real digest: the list test searches the raw answer and the
  // service's output for it.
  std::string password = "stored-digest";
};

// Inserts the row directly, without the checks and defaults of `addstaff`, so a test can set up
// states a creation would not give, such as state 3. No `personnel_content` row is written; a test
// that needs personal details adds it itself. `key` is a reserved word in MySQL and needs its
// backticks. The bound values follow the order of the column list.
void SeedPerson(const PersonSeed& p) {
  MustExec(
      "INSERT INTO personnel (number, name, emp_type, state, deparment, company, position, role, "
      "`key`, password) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      p.number, p.name, p.emp_type, p.state, p.deparment, p.company, p.position, p.role, p.key,
      p.password);
}

// Gives each test empty staff tables and two helpers that post to the service with a token.
// Seeding goes straight to the database and the answers come over HTTP, so a test compares the two
// sides.
class StaffApi : public tokentest::ProtectedApiTest {
 protected:
  // The base set-up runs first, then the tables are emptied. Many checks below count rows with no
  // WHERE, or expect exactly one row, so a table a test writes and counts has to be in this list.
  void SetUp() override {
    ProtectedApiTest::SetUp();
    testsupport::Truncate({"personnel", "personnel_content", "personnel_education",
                           "emergency_contact", "family_members", "double_worker",
                           "personnel_change_record", "position"});
  }
  // Parses the whole answer, so a body that is not JSON throws and fails the test at once. Tests
  // that must look at the exact bytes call `Protected` themselves. The concurrent tests call this
  // from several threads.
  Json Staff(const std::string& route, const std::string& body) const {
    return Json::parse(Protected("/staff/" + route, body));
  }
  // The numbers on the one page the body asks for, sorted here. The order of the list is therefore
  // not tested through this helper, and an expected list must be written in ascending order. With
  // no `pagesize` a page holds 10 rows, so a larger result would come back cut.
  std::vector<std::string> ListedNumbers(const std::string& body) const {
    Json got = Staff("stafflist", body);
    EXPECT_EQ(got["code"], 0) << got;
    std::vector<std::string> out;
    for (const auto& row : got["data"]["list"]) out.push_back(row["number"]);
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The people are chosen so that one condition at a time decides. D400 shares type 7 with B200 and
// differs in state, so `emptype` 7 must still drop it. D500 has the default type 4 and is kept out
// of the plain list by its state alone. "00" occurs in B100, B200 and C300 too, yet without
// `emptype` only types 1 to 5 are searched, which leaves A001 and A002.
TEST_F(StaffApi, ListFiltersSelectExactlyTheirRows) {
  SeedPerson({.number = "A001", .emp_type = 1, .deparment = "3,12"});
  SeedPerson({.number = "A002", .emp_type = 5, .deparment = "112"});
  SeedPerson({.number = "B100", .emp_type = 6});
  SeedPerson({.number = "B200", .emp_type = 7, .role = "4,40"});
  SeedPerson({.number = "C300", .emp_type = 8});
  SeedPerson({.number = "D400", .emp_type = 7, .state = 2});
  SeedPerson({.number = "D500", .state = 3});
  struct Case {
    std::string body;
    std::vector<std::string> want;
  } cases[] = {
      {"{}", {"A001", "A002"}},  // in service only, enabled only
      {R"({"emptype":7})", {"B200"}},
      {R"({"deparment":"12"})", {"A001"}},  // a whole element: not 112
      {R"({"number":"00"})", {"A001", "A002"}},
      {R"({"number":"00","emptype":8})", {"C300"}},
      {R"({"role":"4","emptype":7})", {"B200"}},
      {R"({"name":"某","emptype":6})", {"B100"}},
      {R"({"deparment":12})", {"A001", "A002"}},  // wrong type: the filter is not read
  };
  for (const auto& c : cases) EXPECT_EQ(ListedNumbers(c.body), c.want) << c.body;
}

// Twelve people are two more than a default page, so the adjusted size shows in `count` while
// `total` stays 12.
TEST_F(StaffApi, ListPagingIsEchoedAsAdjusted) {
  for (int i = 0; i < 12; ++i) SeedPerson({.number = "N" + std::to_string(100 + i)});
  Json neg = Staff("stafflist", R"({"page":-3,"pagesize":-1})");
  EXPECT_EQ(neg["data"]["page"], 1);
  EXPECT_EQ(neg["data"]["pageSize"], 10);
  EXPECT_EQ(neg["data"]["total"], 12);
  EXPECT_EQ(neg["data"]["count"], 10);
  // Zero is not adjusted as a negative value is: both zeros come back as sent, and page size 0
  // means every row, hence 12 and not 10.
  Json all = Staff("stafflist", R"({"page":0,"pagesize":0})");
  EXPECT_EQ(all["data"]["page"], 0);
  EXPECT_EQ(all["data"]["pageSize"], 0);
  EXPECT_EQ(all["data"]["count"], 12);
  Json second = Staff("stafflist", R"({"page":2,"pagesize":10})");
  EXPECT_EQ(second["data"]["count"], 2);
}

// People equal in every key of the list's order, walked four at a time: each comes once.
TEST_F(StaffApi, ListPagesMeetEveryPersonOnceDespiteTies) {
  // Filled in ascending order, T100 to T129, so it can be compared with the sorted `seen` as it
  // is.
  std::vector<std::string> want;
  for (int i = 0; i < 30; ++i) {
    const std::string number = "T" + std::to_string(100 + i);
    // Two groups of ties: the same company, departments, admin organization and position.
    SeedPerson({.number = number, .deparment = i % 2 ? "5" : "5,6", .company = 3, .position = 8});
    want.push_back(number);
  }
  std::vector<std::string> seen;
  // Eight pages of four cover 32 places for 30 people, so the last page is short and nobody is
  // left beyond it.
  for (int page = 1; page <= 8; ++page) {
    Json got = Staff("stafflist", R"({"page":)" + std::to_string(page) + R"(,"pagesize":4})");
    EXPECT_EQ(got["data"]["total"], 30) << got;
    for (const auto& row : got["data"]["list"]) seen.push_back(row["number"]);
  }
  // Sorting keeps repeats, so both a person met twice and a person missed make the vectors differ.
  // A set would hide the first case.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, want);
}

// Two people with opposite data: K1 has an organization, company, position and details to look up,
// and K2 has none that exist. The types of the two departments are 2 and 4 while the list says
// "7,5", so the expected name order differs from the stored order.
TEST_F(StaffApi, ListRowCarriesDetailsNamesAndExactKeyButNoPassword) {
  SeedOrg({.id = 5, .number = "O5", .name = "五车间", .type = 2});
  SeedOrg({.id = 7, .number = "O7", .name = "七分厂", .type = 4});
  SeedOrg({.id = 9, .number = "O9", .name = "集团公司", .type = 1});
  positiontest::SeedPosition({.id = 31, .number = "P31", .name = "钳工"});
  // The smallest positive integer that a double cannot represent: on a way through a double it
  // would turn into 9007199254740992, and the checks on `keystr` and on the raw text would fail.
  const uint64_t big = 9007199254740993ull;  // 2^53 + 1
  SeedPerson({.number = "K1", .deparment = "7,5", .company = 9, .position = 31, .key = big});
  // No organization 404 is seeded, so the department name must come back empty and the row must
  // still be listed.
  SeedPerson({.number = "K2", .deparment = "404"});
  MustExec(
      "INSERT INTO personnel_content (number, mobilephone, gender, entrydate, probationperiod) "
      "VALUES ('K1', '13800000000', 2, 1700000000, 3)");
  const std::string raw = Protected("/staff/stafflist", R"({"pagesize":0})");
  Json got = Json::parse(raw);
  ASSERT_EQ(got["data"]["count"], 2) << raw;
  // The rows are picked by number, so this test does not depend on the order of the list.
  Json k1 =
      got["data"]["list"][0]["number"] == "K1" ? got["data"]["list"][0] : got["data"]["list"][1];
  Json k2 =
      got["data"]["list"][0]["number"] == "K2" ? got["data"]["list"][0] : got["data"]["list"][1];
  EXPECT_EQ(k1["deparmentname"], "五车间 七分厂");  // by organization type, not list order
  EXPECT_EQ(k1["companyname"], "集团公司");
  EXPECT_EQ(k1["positionname"], "钳工");
  EXPECT_EQ(k1["keystr"], "9007199254740993");
  // Looks at the bytes of the answer, since what matters is that the key is written as a full
  // integer, neither rounded nor quoted.
  EXPECT_NE(raw.find("\"key\":9007199254740993"), std::string::npos);
  EXPECT_EQ(k1["mobilephone"], "13800000000");
  EXPECT_EQ(k1["gender"], 2);
  EXPECT_EQ(k1["entrydate"], 1700000000);
  EXPECT_EQ(k2["mobilephone"], "");  // no personal details
  EXPECT_EQ(k2["gender"], 0);
  EXPECT_EQ(k2["deparmentname"], "");
  EXPECT_EQ(k1["password"], "");
  EXPECT_EQ(raw.find("stored-digest"), std::string::npos);
  // The output has to have arrived before its content is judged. Without this wait the next check
  // could pass simply because nothing was printed yet.
  ASSERT_TRUE(svc_->WaitForOutput("stafflist"));
  EXPECT_EQ(svc_->Output().find("stored-digest"), std::string::npos);
}

// One count, one page and one read per kind of name, whatever the page holds.
TEST_F(StaffApi, ListCostsTheSameStatementsForAnyPageSize) {
  // Each person has a company and a position of their own and two departments, their own and the
  // next one; the last wraps round, (19 + 1) % 20 = 0, to organization 100. A page of 20 thus
  // needs 20 different companies and positions, and a lookup made per row would show in the
  // statement count.
  for (int i = 0; i < 20; ++i) {
    SeedOrg({.id = 100 + i,
             .number = "O" + std::to_string(100 + i),
             .name = "部" + std::to_string(i),
             .type = i % 3});
    positiontest::SeedPosition({.id = 200 + i, .number = "P" + std::to_string(i), .name = "岗"});
    SeedPerson({.number = "S" + std::to_string(100 + i),
                .deparment = std::to_string(100 + i) + "," + std::to_string(100 + (i + 1) % 20),
                .company = 100 + i,
                .position = 200 + i});
  }
  // Runs one list request and returns how far the counter of SELECTs moved. The check on `count`
  // makes sure the page really held that many rows, since a short page would make the comparison
  // worthless.
  auto statements = [&](int pagesize) {
    const int64_t before = positiontest::SelectsRun();
    Json got = Staff("stafflist", R"({"page":1,"pagesize":)" + std::to_string(pagesize) + "}");
    EXPECT_EQ(got["data"]["count"], pagesize);
    return positiontest::SelectsRun() - before;
  };
  // The smaller page sets the measure. The expected 8 is 1 for the client row, 3 for the side
  // tables, 1 for the page and 3 for the names.
  const int64_t two = statements(2);
  // The token check's client row; the side tables' check, kept count and page keys; the page;
  // positions, companies, departments.
  EXPECT_EQ(two, 8);
  EXPECT_EQ(statements(20), two);
}

// Each body lacks something that one check wants, and often what later checks want as well, which
// fixes the order. The body without a position also lacks the grade, and the answer names the
// position. `base` is the inside of an object that passes the basic checks; the cases put braces
// round it and add the optional parts.
TEST_F(StaffApi, CreationChecksInOrderAndWritesNothingWhenRefused) {
  const std::string base = R"("number":"E1","name":"张三","department":["3"],"position":8,)"
                           R"("positiongrade":2)";
  // `data` differs from check to check: an empty text, 0 for a missing number, the department list
  // as it came, or the spouse's name when only the spouse's position is missing. JSON comparison
  // keeps null, "", 0 and [] apart, so the kind of the value is tested too.
  struct Case {
    std::string body;
    std::string msg;
    Json data;
  } cases[] = {
      {R"({"number":"E1"})", "。姓名不能为空！", ""},
      {R"({"name":"张三"})", "。工号不能为空！", ""},
      // The list as received: null when it was not sent.
      {R"({"number":"E1","name":"张三","position":8})", "。请您选择该员工归属哪个分厂（部室）！",
       nullptr},
      {R"({"number":"E1","name":"张三","position":8,"department":[]})",
       "。请您选择该员工归属哪个分厂（部室）！", Json::array()},
      {R"({"number":"E1","name":"张三","department":["3"]})", "。请分配员工职位（岗位）！", 0},
      {R"({"number":"E1","name":"张三","department":["3"],"position":8})", "。请分配员入职等级！",
       0},
      {"{" + base +
           R"(,"isdoubleworker":1,"spousename":"李四","spousecompany":"c","spousedepartment":"d",)"
           R"("spousetel":"t"})",
       "。请输入配偶所在岗位！", "李四"},
      {"{" + base + R"(,"isdoubleworker":1})", "。请输入配偶姓名！", ""},
      {"{" + base + R"(,"isveterans":1})", "。请输入退役证编号！", ""},
  };
  for (const auto& c : cases) {
    Json got = Staff("addstaff", c.body);
    EXPECT_EQ(got["code"], 1) << c.body;
    EXPECT_EQ(got["msg"], c.msg) << c.body;
    EXPECT_EQ(got["data"], c.data) << c.body;
  }
  // Checked once after all cases, so one row left by any of them is enough to fail.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel_content"), "0");
}

TEST_F(StaffApi, CreationStoresDefaultsDigestAndDetailRows) {
  // The job class is reached in two steps: position 8 has duty 4, and duty 4 has job type 6. The
  // answer must then show `jobclass` 6 and `positionleveles` 4. Position 9 has no duty and serves
  // the second creation below.
  MustExec("INSERT INTO job_class (id, name) VALUES (6, '管理')");
  MustExec("INSERT INTO duties (id, name, job_type) VALUES (4, '主任', 6)");
  positiontest::SeedPosition({.id = 8, .number = "P8", .name = "主任岗", .duties = 4});
  positiontest::SeedPosition({.id = 9, .number = "P9", .name = "无职务岗"});
  const std::string body = R"({"number":"E1","name":"张三","department":["3","12"],"position":8,
      "positiongrade":2,"hiretype":2,"entrydate":"2024-01-31","probationperiod":1,
      "birthday":"1990-5-1","workingdate":"",
      "educationalexperience":[{"education":9,"admissiontime":"2010-09-01","graduationtime":"bad"},
                               {"education":7},{"education":9}],
      "emergencycontact":[{"name":"王五","relationship":"父","mobilephone":"1"}],
      "memberoffamily":[{"name":"赵六","relationship":"母","mobilephone":"2","company":"c"}]})";
  // Taken before the request, so a time the service fills in by itself cannot be smaller than
  // this.
  const int64_t before = std::time(nullptr);
  const std::string raw = Protected("/staff/addstaff", body);
  Json got = Json::parse(raw);
  ASSERT_EQ(got["code"], 0) << raw;
  const Json& p = got["data"];
  EXPECT_GT(p["id"].get<int64_t>(), 0);
  EXPECT_EQ(p["password"], "");
  // The person is stored with the digest of the default password because the body sends none.
  // Neither the `password` field nor any other part of the answer may show that digest.
  EXPECT_EQ(raw.find(tokentest::Keyed("default-pass")), std::string::npos);
  EXPECT_EQ(p["company"], 1);
  EXPECT_EQ(p["emptype"], 2);
  EXPECT_EQ(p["jobclass"], 6);
  EXPECT_EQ(p["positionleveles"], 4);
  EXPECT_EQ(p["deparment"], "3,12");
  EXPECT_EQ(p["state"], 1);
  EXPECT_EQ(p["isadmin"], 1);
  EXPECT_GT(p["key"].get<uint64_t>(), 10000000000000ull);
  EXPECT_EQ(Scalar("SELECT password FROM personnel WHERE number = 'E1'"),
            tokentest::Keyed("default-pass"));

  // Personal details: defaults, month arithmetic, dates that do not convert store 0.
  EXPECT_EQ(Scalar("SELECT CONCAT_WS(',', gender, health, maritalstatus, constellationing, "
                   "isdoubleworker, isveterans, political_outlook, probationperiod) FROM "
                   "personnel_content WHERE number = 'E1'"),
            "1,2,1,1,2,2,1,1");
  // The expected dates are computed with the `platform::clock` functions, so these lines test that
  // the right inputs reach the stored row, here one month from 31 January, and not the month
  // arithmetic as such.
  const int64_t entry = platform::clock::DateOrZero("2024-01-31");
  EXPECT_EQ(Scalar("SELECT entrydate FROM personnel_content"), std::to_string(entry));
  EXPECT_EQ(Scalar("SELECT planformaldate FROM personnel_content"),
            std::to_string(platform::clock::GetFutureMonthTime(entry, 1, 2)));
  // "1990-5-1" has a month and a day without leading zeros and counts as a date that does not
  // convert.
  EXPECT_EQ(Scalar("SELECT birthday FROM personnel_content"), "0");
  // `workingdate` was sent empty, and here the moment of the creation is stored, not 0.
  EXPECT_GE(std::stoll(Scalar("SELECT jobstartdate FROM personnel_content")), before);

  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(level ORDER BY id) FROM personnel_education"), "3,1,3");
  // One graduation time was unreadable and the other two were not sent; all three are stored as 0.
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(graduation_time ORDER BY id) FROM personnel_education"),
            "0,0,0");
  // Four columns, not five: the last is the department list "3,12" with its own comma. CONCAT_WS
  // skips NULL, so a column left NULL would shorten the text and fail the comparison.
  EXPECT_EQ(Scalar("SELECT CONCAT_WS(',', type, reason, job_level, department) FROM "
                   "personnel_change_record"),
            "2,再入职,2,3,12");
  EXPECT_EQ(Scalar("SELECT CONCAT_WS(',', tel, state) FROM emergency_contact"), "1,1");
  // The empty middle part shows that `postnme` is an empty text. Were it NULL, CONCAT_WS would
  // leave it out and give "母,1".
  EXPECT_EQ(Scalar("SELECT CONCAT_WS(',', relation, postnme, political_outlook) FROM "
                   "family_members"),
            "母,,1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM double_worker"), "0");

  // The same number again is refused with the request (without its password) as data.
  Json again = Staff("addstaff", R"({"number":"E1","name":"x","password":"pw","department":["3"],
                                     "position":9,"positiongrade":1})");
  EXPECT_EQ(again["msg"], "。该工号已经被使用！请不要重复使用！");
  EXPECT_EQ(again["data"]["password"], "");
  EXPECT_EQ(again["data"]["number"], "E1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel"), "1");

  // A position without a duty: class 2, no duty; a spouse row when asked for.
  Json plain = Staff("addstaff", R"({"number":"E2","name":"y","department":["3"],"position":9,
      "positiongrade":1,"isdoubleworker":1,"spousename":"s","spousecompany":"c",
      "spousedepartment":"d","spouseposition":"p","spousetel":"t"})");
  // Stops the test here on a refusal, since the reads below need the rows of E2.
  ASSERT_EQ(plain["code"], 0) << plain;
  EXPECT_EQ(plain["data"]["jobclass"], 2);
  EXPECT_EQ(plain["data"]["positionleveles"], 0);
  EXPECT_EQ(Scalar("SELECT CONCAT_WS(',', number, name, state) FROM double_worker"), "E2,s,1");
  // E2 sends no `hiretype` and gets this reason, while E1 with `hiretype` 2 got the other one.
  EXPECT_EQ(Scalar("SELECT reason FROM personnel_change_record WHERE number = 'E2'"), "雇佣入职");
  const int64_t e2_entry =
      std::stoll(Scalar("SELECT entrydate FROM personnel_content WHERE number = 'E2'"));
  EXPECT_GE(e2_entry, before);  // no entry date: counted from the write
  // Counted from the entry date as stored, not from `before`, because the clock may have moved on
  // a second in between. The 3 stands for the months of probation, which E2 did not send; E1 sent
  // 1.
  EXPECT_EQ(Scalar("SELECT planformaldate FROM personnel_content WHERE number = 'E2'"),
            std::to_string(platform::clock::GetFutureMonthTime(e2_entry, 3, 2)));
}

// A check that cannot read the number refuses the create instead of letting a second person in.
TEST_F(StaffApi, CreationAnswers105WhenTheNumberCannotBeChecked) {
  positiontest::SeedPosition({.id = 9, .number = "P9", .name = "岗"});
  // The number is already taken, so a creation that went on without its check would add a second
  // E1. This seeded row is the 1 counted at the end.
  SeedPerson({.number = "E1"});
  {
    // The object lives only to the end of this block. The counts come after it because they read
    // `personnel` themselves.
    personneltest::RefusedReads refused("", "personnel", "number", "E1");
    Json got = Staff("addstaff", R"({"number":"E1","name":"x","department":["3"],"position":9,
                                     "positiongrade":1})");
    EXPECT_EQ(got["code"], 105) << got;
    EXPECT_EQ(got["msg"], "数据查询失败！");
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel"), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel_content"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel_change_record"), "0");
}

// A value that its column cannot hold refuses the whole person, naming the value and the limit:
// no detail row, good or bad, is written without the others.
TEST_F(StaffApi, CreationStoresEverythingOrNothingAndNamesTheValueThatDoesNotFit) {
  positiontest::SeedPosition({.id = 9, .number = "P9", .name = "岗"});
  // One character more than the 255 the column holds, so the limit itself is tested and not just a
  // very long text.
  const std::string too_long(256, 'x');
  struct Case {
    const char* name;
    const char* path;  // JSON pointer of the odd value
    Json value;
    std::string reason;
  } cases[] = {
      {"family company", "/memberoffamily/1/company", too_long,
       "memberoffamily[1].company: 256 characters, the column holds 255"},
      {"contact name", "/emergencycontact/0/name", too_long,
       "emergencycontact[0].name: 256 characters, the column holds 255"},
      {"family affiliation", "/memberoffamily/0/politicaloutlook", int64_t{5000000000},
       "memberoffamily[0].politicaloutlook: 5000000000 is outside 0..4294967295"},
  };
  // All cases use the number F1. That works only while nothing is stored: a person left by one
  // case would make the next one fail as a duplicate.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The braces decide the JSON type: a list of pairs that start with a text becomes an object,
    // and one more pair of braces makes an array of such objects. `educationalexperience` is thus
    // an array with one object and `memberoffamily` an array with two.
    Json body = {{"number", "F1"},
                 {"name", "n"},
                 {"department", {"3"}},
                 {"position", 9},
                 {"positiongrade", 1},
                 {"educationalexperience", {{{"education", 7}}}},
                 {"emergencycontact", {{{"name", "王五"}}}},
                 {"memberoffamily", {{{"name", "赵六"}}, {{"name", "钱七"}}}}};
    // Puts the odd value into an otherwise valid body. Indexing by pointer replaces a member that
    // is there, such as the contact's name, and adds one that is not, such as the company of the
    // second relative.
    body[Json::json_pointer(c.path)] = c.value;
    Json got = Staff("addstaff", body.dump());
    EXPECT_EQ(got["code"], 104) << got;
    EXPECT_EQ(got["msg"], "数据写入失败！。" + c.reason);
    EXPECT_EQ(got["data"]["number"], "F1");
    for (const char* table : {"personnel", "personnel_content", "personnel_education",
                              "emergency_contact", "family_members", "personnel_change_record"})
      EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
  }
}

// A detail row the database refuses takes the person back with it.
TEST_F(StaffApi, CreationThatCannotStoreADetailRowStoresNothing) {
  positiontest::SeedPosition({.id = 9, .number = "P9", .name = "岗"});
  // The values sent are all valid, so the refusal comes from the database in the middle of the
  // writing, after the service's own checks have passed.
  MustExec(
      "CREATE TRIGGER refuse_family BEFORE INSERT ON family_members FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
  Json got = Staff("addstaff", R"({"number":"F2","name":"n","department":["3"],"position":9,
      "positiongrade":1,"emergencycontact":[{"name":"王五"}],"memberoffamily":[{"name":"赵六"}]})");
  // Dropped before anything is checked. A trigger belongs to the table and outlives a truncation,
  // so one left behind would refuse family rows in later tests.
  MustExec("DROP TRIGGER refuse_family");
  EXPECT_EQ(got["code"], 104) << got;
  // No reason follows the message here, unlike for a value that does not fit; the cause is found
  // on the console instead.
  EXPECT_EQ(got["msg"], "数据写入失败！");
  for (const char* table :
       {"personnel", "personnel_content", "emergency_contact", "personnel_change_record"})
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
  EXPECT_TRUE(svc_->WaitForOutput("addstaff F2: not stored:")) << svc_->Output();
}

// Eight creations run at once, so several may look for the number before any has stored it. A look
// before the insert is not enough to pass this test.
TEST_F(StaffApi, ConcurrentCreatesOfOneNumberMakeOnePerson) {
  positiontest::SeedPosition({.id = 9, .number = "P9", .name = "岗"});
  // "t1 " is the same number to the database (case and trailing spaces do not count).
  const std::string spellings[] = {"T1", "t1 ", "T1", "T1", "t1", "T1", "T1 ", "T1"};
  // Sized before the threads start and not resized afterwards. Each thread writes its own element,
  // so no lock is needed, and the answers are read only after every join.
  std::vector<Json> answers(std::size(spellings));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] {
      answers[i] = Staff("addstaff", Json{{"number", spellings[i]},
                                          {"name", "n"},
                                          {"department", {"3"}},
                                          {"position", 9},
                                          {"positiongrade", 1}}
                                         .dump());
    });
  for (auto& t : threads) t.join();
  int created = 0;
  for (const auto& a : answers) {
    if (a["code"] == 0) {
      ++created;
    } else {
      // Those who lose the race must get the same answer as a plain duplicate, not a general write
      // error.
      EXPECT_EQ(a["msg"], "。该工号已经被使用！请不要重复使用！") << a;
    }
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel"), "1");
  // The rows that go with a person are counted too, so a refused creation that left its details
  // behind would be found.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel_content"), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM personnel_change_record"), "1");
}

// The change record holds a department list of any length; one that cannot be stored is told on
// the console, and the person is created all the same.
TEST_F(StaffApi, ChangeRecordKeepsTheWholeDepartmentListOrSaysItIsLost) {
  positiontest::SeedPosition({.id = 9, .number = "P9", .name = "岗"});
  Json departments = Json::array();
  std::string joined;
  // A hundred ids of six digits and 99 commas make a list of 699 characters.
  for (int i = 0; i < 100; ++i) {
    departments.push_back(std::to_string(100000 + i));
    joined += (i ? "," : "") + std::to_string(100000 + i);
  }
  auto create = [&](const std::string& number) {
    return Staff("addstaff", Json{{"number", number},
                                  {"name", "n"},
                                  {"department", departments},
                                  {"position", 9},
                                  {"positiongrade", 1}}
                                 .dump());
  };
  ASSERT_EQ(create("W1")["code"], 0);
  EXPECT_EQ(Scalar("SELECT department FROM personnel_change_record WHERE number = 'W1'"), joined);

  // With the table renamed away the write of the change record fails while all other tables work.
  // Unlike a detail row, this record does not take the person back with it.
  MustExec("RENAME TABLE personnel_change_record TO personnel_change_record_away");
  Json lost = create("W2");
  // Renamed back before the checks, because the next set-up truncates the table under its own
  // name.
  MustExec("RENAME TABLE personnel_change_record_away TO personnel_change_record");
  EXPECT_EQ(lost["code"], 0) << lost;
  EXPECT_TRUE(svc_->WaitForOutput("personnel_change_record W2: not stored:")) << svc_->Output();
}

// In these cases, when the codes differ, every row with the greatest code gets 3, even the first
// one: 9,7,9 gives 3,1,3. A first row below the greatest gets 2, as in 7,9. When all codes are
// equal no row gets 3: the first gets 2 and the others 1, so 2,2 gives 2,1.
TEST_F(StaffApi, EducationLevelsMarkFirstAndHighest) {
  positiontest::SeedPosition({.id = 9, .number = "P9", .name = "岗"});
  struct Case {
    std::vector<int> codes;
    std::string levels;
  } cases[] = {{{9, 7, 9}, "3,1,3"}, {{7, 9}, "2,3"}, {{9}, "2"}, {{2, 2}, "2,1"}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string number = "L" + std::to_string(++n);
    Json list = Json::array();
    for (int code : c.codes) list.push_back(Json{{"education", code}});
    Json body = {{"number", number}, {"name", "n"},        {"department", {"3"}},
                 {"position", 9},    {"positiongrade", 1}, {"educationalexperience", list}};
    ASSERT_EQ(Staff("addstaff", body.dump())["code"], 0);
    // The people of earlier cases stay in the table, so the levels are read for this number only,
    // in the order the rows were inserted.
    EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(level ORDER BY id) FROM personnel_education WHERE "
                     "number = ?",
                     number),
              c.levels);
  }
}

// A role counts as held only when a whole element equals it: "5" is not found in "3,50" and is
// appended. The comparison is exact, so " 5" with its space is a different role from "5" and is
// stored as sent.
TEST_F(StaffApi, RoleGrantsAppendOnceAndAnswerTheList) {
  struct Case {
    std::string stored;
    std::string roleid;
    std::string want;
    bool written;
  } cases[] = {
      {"3,5", "5", "3,5", false},
      {"3,50", "5", "3,50,5", true},
      {"", "7", "7", true},
      {"3,5", " 5", "3,5, 5", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string number = "R" + std::to_string(++n);
    SeedPerson({.number = number, .role = c.stored});
    // Read as text and sent as text; the first refusal below shows that an `id` sent as a JSON
    // number is a format error.
    const std::string id = Scalar("SELECT id FROM personnel WHERE number = ?", number);
    Json got = Staff("allocationofrights", Json{{"id", id}, {"roleid", c.roleid}}.dump());
    ASSERT_EQ(got["code"], 0) << got;
    EXPECT_EQ(got["data"]["role"], c.want) << c.stored << " + " << c.roleid;
    // The answer carries the new role list, but its `id` is 0 and not the one asked for, so a
    // caller cannot read the person's id from it.
    EXPECT_EQ(got["data"]["id"], 0);
    EXPECT_EQ(got["data"]["password"], "");
    EXPECT_EQ(Scalar("SELECT role FROM personnel WHERE id = ?", id), c.want);
    // The seeding leaves `eite_time` out, so a value other than 0 means that the grant wrote the
    // row. A role already held must leave it untouched.
    EXPECT_EQ(Scalar("SELECT eite_time FROM personnel WHERE id = ?", id) != "0", c.written);
    EXPECT_EQ(got["data"]["eitetime"] != 0, c.written);
  }
  struct Refusal {
    std::string body;
    int code;
    std::string msg;
  } refusals[] = {
      {R"({"id":12,"roleid":"5"})", 1, "。数据格式错误！"},
      {R"({"roleid":"5"})", 1, "。ID不能为空！"},
      {R"({"id":"1"})", 1, "。请选择角色！"},
      {R"({"id":"999999","roleid":"5"})", 105, "数据查询失败！"},
  };
  for (const auto& r : refusals) {
    Json got = Staff("allocationofrights", r.body);
    EXPECT_EQ(got["code"], r.code) << r.body;
    EXPECT_EQ(got["msg"], r.msg) << r.body;
  }
}

// A grant extends the stored list, so two that start from the same old list could overwrite each
// other and lose a role. Twenty different roles are granted at once to one person, and all must
// answer success and be stored.
TEST_F(StaffApi, ConcurrentGrantsToOnePersonKeepEveryRole) {
  SeedPerson({.number = "C1"});
  const std::string id = Scalar("SELECT id FROM personnel WHERE number = 'C1'");
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int r = 1; r <= 20; ++r)
    threads.emplace_back([&, r] {
      Json got =
          Staff("allocationofrights", Json{{"id", id}, {"roleid", std::to_string(r)}}.dump());
      if (got["code"] == 0) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 20);
  const std::string stored = Scalar("SELECT role FROM personnel WHERE id = ?", id);
  std::set<std::string> roles;
  // Splits the list at its commas. With "1,2" it takes "1" from 0, then "2" from 2, where no comma
  // is found and the end of the text is used; `from` becomes 4, past the size 3, and the loop
  // ends.
  for (size_t from = 0; from <= stored.size();) {
    const size_t comma = std::min(stored.find(',', from), stored.size());
    roles.insert(stored.substr(from, comma - from));
    from = comma + 1;
  }
  EXPECT_EQ(roles.size(), 20u) << stored;
  // The set alone would hide a role stored twice. Nineteen commas mean exactly 20 elements, and
  // with 20 different ones there is no repeat.
  EXPECT_EQ(std::count(stored.begin(), stored.end(), ','), 19) << stored;
}

}  // namespace
