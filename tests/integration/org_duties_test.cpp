// Duty handlers of /org over HTTP against the real database: list with class names, create
// with generated codes, read, edit and state-or-delete, each refusal in its order.
#include <string>
#include <vector>

#include "org_fixture.hpp"
#include "support/answers.hpp"
#include "support/database.hpp"

namespace {

using orgtest::BadBody;
using orgtest::Envelope;
using orgtest::Json;
using testsupport::ListIds;
using testsupport::MustExec;
using testsupport::Paged;
using testsupport::Scalar;

// Runs the duty routes against rows seeded by SQL and checks both the answers and what the table
// holds afterwards. One DutySeed feeds the insert in SeedDuty and the expected text in DutyJson,
// so a test states a row once and names only the fields that matter to it. Class names come from
// job_class rows, which a test seeds only where a name should appear. The fixture empties both
// tables before each test.
struct DutySeed {
  int64_t id = 0;
  std::string name;
  int64_t job_type = 0;
  int64_t weight = 1;
  std::string number = "";
  int64_t state = 1;
  // A fixed old time, so a row that an edit has touched can be told from one left alone.
  int64_t time = 1000;
};

void SeedDuty(const DutySeed& d) {
  MustExec(
      "INSERT INTO duties (id, name, job_type, weight, time, number, state) VALUES "
      "(?, ?, ?, ?, ?, ?, ?)",
      d.id, d.name, d.job_type, d.weight, d.time, d.number, d.state);
}

void SeedJobClass(int64_t id, const std::string& name, int64_t state = 1) {
  MustExec("INSERT INTO job_class (id, name, time, state) VALUES (?, ?, 1000, ?)", id, name, state);
}

// A duty row as the service writes it, keys in column order.
Json DutyJson(const DutySeed& d) {
  // The order of the keys counts, since answers are compared as text. The class is a number here,
  // although requests send it as a string.
  Json j = Json::object();
  j["id"] = d.id;
  j["name"] = d.name;
  j["jobtype"] = d.job_type;
  j["weight"] = d.weight;
  j["time"] = d.time;
  j["number"] = d.number;
  j["state"] = d.state;
  j["kingdeeid"] = "";
  j["kingdeenum"] = "";
  return j;
}

// List and read answers end with the class name; the answer to a create is the plain DutyJson row.
Json DutyOutJson(const DutySeed& d, const std::string& class_name) {
  Json j = DutyJson(d);
  j["dutiesclassname"] = class_name;
  return j;
}

class OrgDuties : public orgtest::OrgApiTest {};

TEST_F(OrgDuties, ListShowsEnabledAndDisabledWithClassNameExactly) {
  SeedJobClass(1, "技术类");
  const DutySeed d1{.id = 1, .name = "工程师", .job_type = 1, .weight = 3, .number = "ZW1"};
  // No class 99 exists, so this duty must still be listed, with an empty class name.
  const DutySeed d2{.id = 2, .name = "助理工程师", .job_type = 99, .state = 2};
  SeedDuty(d1);
  SeedDuty(d2);
  SeedDuty({.id = 3, .name = "高级工程师", .job_type = 1, .state = 3});

  Json list = Json::array({DutyOutJson(d1, "技术类"), DutyOutJson(d2, "")});
  EXPECT_EQ(Raw("dutieslist", "{}"), Envelope(0, orgtest::kOk, Paged(list, 0, 0, 2, 2)));
}

TEST_F(OrgDuties, ListFiltersByNameAndClassAndNeverShowsDeleted) {
  SeedJobClass(1, "技术类");
  SeedDuty({.id = 1, .name = "工程师", .job_type = 1});
  SeedDuty({.id = 2, .name = "助理工程师", .job_type = 2, .state = 2});
  SeedDuty({.id = 3, .name = "高级工程师", .job_type = 1, .state = 3});
  SeedDuty({.id = 4, .name = "会计", .job_type = 1});
  struct Case {
    const char* body;
    std::vector<int64_t> ids;
  };
  // 工程 matches duties 1, 2 and 3, but 3 is deleted. Duty 2 lists although its class has no row,
  // and a body that is not JSON acts as no filter.
  const Case cases[] = {
      {R"({"name":"工程"})", {1, 2}},
      {R"({"jobid":"1"})", {1, 4}},
      {R"({"jobid":"1","name":"工程"})", {1}},
      {R"({"state":3})", {1, 2, 4}},         // no state filter: deleted duties never list
      {R"({"page":"x","name":"会"})", {4}},  // a bind failure is ignored; name still read
      {"not json", {1, 2, 4}},
  };
  for (const auto& c : cases) {
    Json a = Call("dutieslist", c.body);
    EXPECT_EQ(a["code"], 0) << c.body;
    EXPECT_EQ(ListIds(a), c.ids) << c.body;
    EXPECT_EQ(a["data"]["total"], c.ids.size()) << c.body;
  }
}

TEST_F(OrgDuties, AddRefusesInOrder) {
  SeedDuty({.id = 1, .name = "已删职务", .state = 3});
  struct Case {
    const char* body;
    std::string answer;
  };
  const std::string empty = orgtest::kEmpty;
  // The class must be a string, so the number 3 fails binding before the empty name is looked at.
  // A missing name is reported before a missing class, and a taken name comes last.
  const Case cases[] = {
      {"", BadBody()},
      {R"({"name":5})", BadBody()},
      {R"({"name":"","jobtype":3})", BadBody()},  // binding comes before the name check
      {"{}", Envelope(101, empty + "。职务名称为空！", nullptr)},
      {R"({"jobtype":"1"})", Envelope(101, empty + "。职务名称为空！", nullptr)},
      {R"({"name":"新职务"})", Envelope(101, empty + "。请指定归属职务类型！", nullptr)},
      {R"({"name":"已删职务","jobtype":"1"})", Envelope(103, orgtest::kDuplicate, "已删职务")},
  };
  for (const auto& c : cases) EXPECT_EQ(Raw("adddutiescont", c.body), c.answer) << c.body;
  // Only the seeded row may remain after the refusals.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM duties"), "1");
}

TEST_F(OrgDuties, ConcurrentCreatesOfOneNameStoreOne) {
  ExpectOneOfConcurrentCreates("adddutiescont", R"({"name":"工程师","jobtype":"1"})", "duties",
                               "工程师");
}

TEST_F(OrgDuties, AddGeneratesCodeAndDefaultsWeight) {
  std::string body = Raw("adddutiescont", R"({"name":"工程师","jobtype":"7","weight":0})");
  Json a = Json::parse(body);
  ExpectNowish(a["data"]["time"]);
  // The weight was sent as 0 and becomes 1. The table is empty, so the generated code ends in
  // 0001.
  DutySeed want{.id = 1,
                .name = "工程师",
                .job_type = 7,
                .weight = 1,
                .number = "ZW" + orgtest::Today() + "0001",
                .time = a["data"]["time"].get<int64_t>()};
  EXPECT_EQ(body, Envelope(0, orgtest::kOk, DutyJson(want)));
  // The closing bar shows that kingdeeid is stored as an empty string: CONCAT_WS would skip a NULL
  // and its separator.
  EXPECT_EQ(Scalar("SELECT CONCAT_WS('|', name, job_type, weight, number, state, kingdeeid) "
                   "FROM duties WHERE id = 1"),
            "工程师|7|1|" + want.number + "|1|");
}

TEST_F(OrgDuties, AddKeepsSentCodeAndUnreadableClassListsWithoutName) {
  SeedDuty({.id = 1, .name = "甲", .number = "ZWX"});
  Json a = Call("adddutiescont", R"({"name":"乙","jobtype":"abc","number":"ZWX","weight":4})");
  ASSERT_EQ(a["code"], 0) << a;
  EXPECT_EQ(a["data"]["number"], "ZWX");  // codes are not required to be unique
  // A class that is not a number is stored as 0 instead of being refused.
  EXPECT_EQ(a["data"]["jobtype"], 0);
  EXPECT_EQ(a["data"]["weight"], 4);
  Json list = Call("dutieslist", R"({"name":"乙"})");
  ASSERT_EQ(list["data"]["count"], 1) << list;
  EXPECT_EQ(list["data"]["list"][0]["dutiesclassname"], "");
}

TEST_F(OrgDuties, GeneratedCodeCountsEveryStateAndWidensBeyond9999) {
  struct Case {
    int rows;
    std::string sequence;
  };
  // The sequence is the row count plus one, padded to four digits up to 9999 and to eight beyond:
  // 9999 rows give 00010000.
  const Case cases[] = {{41, "0042"}, {9998, "9999"}, {9999, "00010000"}, {12345, "00012346"}};
  for (const auto& c : cases) {
    testsupport::Truncate({"duties"});
    // Uses MariaDB's sequence tables to fill the rows, with states cycling 2, 3, 1. Of 41 rows 14
    // are deleted; counting only the other 27 would give 0028 instead of 0042.
    MustExec(
        "INSERT INTO duties (name, state) SELECT CONCAT('d', seq), 1 + seq % 3 FROM seq_1_to_" +
        std::to_string(c.rows));
    Json a = Call("adddutiescont", R"({"name":"新职务","jobtype":"1"})");
    ASSERT_EQ(a["code"], 0) << a;
    EXPECT_EQ(a["data"]["number"], "ZW" + orgtest::Today() + c.sequence) << c.rows;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM duties"), std::to_string(c.rows + 1));
  }
}

TEST_F(OrgDuties, GetAnswersTheRowWithItsClassName) {
  SeedJobClass(1, "技术类");
  const DutySeed d12{.id = 12, .name = "工程师", .job_type = 1, .number = "ZW12"};
  // Deleted, and of a class with no row, yet a read by id still answers it.
  const DutySeed d99{.id = 99, .name = "会计", .job_type = 5, .state = 3};
  SeedDuty(d12);
  SeedDuty(d99);
  EXPECT_EQ(Raw("getdutiescont", R"({"id":12})"),
            Envelope(0, orgtest::kOk, DutyOutJson(d12, "技术类")));
  // A class that cannot be read leaves the name empty.
  EXPECT_EQ(Raw("getdutiescont", R"({"id":99})"), Envelope(0, orgtest::kOk, DutyOutJson(d99, "")));
}

TEST_F(OrgDuties, EditRefusesATakenNameEvenOfADeletedDuty) {
  SeedDuty({.id = 1, .name = "甲", .weight = 5});
  SeedDuty({.id = 2, .name = "乙", .state = 3});
  // Named in the data and the message.
  EXPECT_EQ(Raw("eitedutiescont", R"({"id":1,"name":"乙","weight":9})"),
            Envelope(103, std::string(orgtest::kDuplicate) + "。乙", "乙"));
  // The refusal covers the whole edit: the weight 9 sent along is not written, and the time stays
  // 1000.
  EXPECT_EQ(Scalar("SELECT CONCAT_WS('|', name, weight, time) FROM duties WHERE id = 1"),
            "甲|5|1000");
}

TEST_F(OrgDuties, EditWritesOnlyWhatChanged) {
  SeedDuty({.id = 1, .name = "甲", .job_type = 1, .weight = 5, .number = "ZW1", .state = 2});
  // Own name and weight 0: nothing but the time.
  ExpectChangeSet(Raw("eitedutiescont", R"({"id":1,"name":"甲","weight":0})"), Json::object());
  EXPECT_EQ(Scalar("SELECT CONCAT_WS('|', name, job_type, weight) FROM duties WHERE id = 1"),
            "甲|1|5");
  // The class is written as sent, even when unchanged.
  ExpectChangeSet(Raw("eitedutiescont", R"({"id":1,"jobtype":"1"})"), {{"job_type", "1"}});

  // The change set is keyed by column name, job_type and not jobtype, and carries the class as the
  // string that was sent.
  ExpectChangeSet(Raw("eitedutiescont", R"({"idstr":"1","name":"丙","jobtype":"7","weight":3})"),
                  {{"job_type", "7"}, {"name", "丙"}, {"weight", 3}});
  // The code and state were not sent and must survive the three edits.
  EXPECT_EQ(
      Scalar(
          "SELECT CONCAT_WS('|', name, job_type, weight, number, state) FROM duties WHERE id = 1"),
      "丙|7|3|ZW1|2");
  EXPECT_NE(Scalar("SELECT time FROM duties WHERE id = 1"), "1000");
}

}  // namespace
