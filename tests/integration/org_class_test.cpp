// Organization-class and duty-class handlers of /org over HTTP against the real database.
// The rules every administration handler shares are tested over all of them in
// admin_rules_test.cpp; what is particular to the class handlers is tested here.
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
using testsupport::Scalar;

// Seeds class rows with direct SQL, sends requests to the running service, and compares the answer
// text and the stored rows with values built here. A Family holds what differs between the two
// class tables, so the read and refused-edit tests run one body over both; lists, adds and
// accepted edits are tested per table. The helpers branch on with_level, so that a seeded row, its
// expected answer and its stored form agree.
struct Family {
  const char* table;
  const char* get;
  const char* edit;
  bool with_level;  // organization classes carry a level; duty classes a Kingdee code
};

const Family kGovClass{"administrative_organization_type", "getgovclasscont", "eitegovclasscont",
                       true};
const Family kJobClass{"job_class", "getutiesclassinfo", "eiteutiesclassinfo", false};

// The time is fixed at 1000, the default ClassJson expects. The level is dropped for a duty class,
// whose insert has no such column.
void SeedClass(const Family& f, int64_t id, const std::string& name, int64_t state = 1,
               int64_t level = 1) {
  if (f.with_level)
    MustExec(
        "INSERT INTO administrative_organization_type (id, name, time, state, level) VALUES "
        "(?, ?, 1000, ?, ?)",
        id, name, state, level);
  else
    MustExec("INSERT INTO job_class (id, name, time, state) VALUES (?, ?, 1000, ?)", id, name,
             state);
}

// A class row as the service writes it, keys in column order.
Json ClassJson(const Family& f, int64_t id, const std::string& name, int64_t state = 1,
               int64_t level = 1, int64_t time = 1000) {
  // Keys must be added in this order because whole answers are compared as text. A seeded row sets
  // neither Kingdee column and is expected to answer empty strings.
  Json j = Json::object();
  j["id"] = id;
  j["name"] = name;
  j["time"] = time;
  j["state"] = state;
  if (f.with_level) j["level"] = level;
  j["kingdeeid"] = "";
  if (!f.with_level) j["kingdeenum"] = "";
  return j;
}

// Joins the columns with a bar so that one comparison covers them: 部门 in state 2 with level 3
// reads 部门|2|3. CONCAT_WS would skip a NULL, leaving a part out.
std::string StoredClass(const Family& f, int64_t id) {
  return Scalar("SELECT CONCAT_WS('|', name, state" + std::string(f.with_level ? ", level" : "") +
                    ") FROM " + f.table + " WHERE id = ?",
                id);
}

// The brackets build a std::string first; base + "。" alone would add two pointers and not compile.
std::string With(const char* base, const std::string& text) { return base + ("。" + text); }

class OrgClass : public orgtest::OrgApiTest {};

TEST_F(OrgClass, ReadAnswersTheRowExactly) {
  for (const Family* f : {&kGovClass, &kJobClass}) {
    SetUp();
    // State 3 marks a deleted class, which a read by id still answers. Level 4 matters only for
    // the organization class.
    SeedClass(*f, 12, "甲", 3, 4);
    EXPECT_EQ(Raw(f->get, R"({"id":12})"), Envelope(0, orgtest::kOk, ClassJson(*f, 12, "甲", 3, 4)))
        << f->get;
  }
}

TEST_F(OrgClass, EditRefusesATakenNameEvenOfADeletedClass) {
  for (const Family* f : {&kGovClass, &kJobClass}) {
    SetUp();
    SeedClass(*f, 1, "甲");
    SeedClass(*f, 2, "乙", 3);
    // Only the data names it.
    EXPECT_EQ(Raw(f->edit, R"({"id":1,"name":"乙"})"), Envelope(103, orgtest::kDuplicate, "乙"))
        << f->edit;
    EXPECT_EQ(StoredClass(*f, 1), f->with_level ? "甲|1|1" : "甲|1");
  }
}

TEST_F(OrgClass, GovClassListFiltersAndPages) {
  SeedClass(kGovClass, 1, "集团", 1, 1);
  SeedClass(kGovClass, 2, "公司", 2, 2);
  SeedClass(kGovClass, 3, "部门", 3, 3);
  SeedClass(kGovClass, 4, "分部", 1, 3);

  Json data = Json::object();
  // Row 3 is deleted, so three of the four rows count. With no page sent, both page fields answer
  // 0 and the list is not cut.
  data["count"] = 3;
  data["list"] =
      Json::array({ClassJson(kGovClass, 1, "集团", 1, 1), ClassJson(kGovClass, 2, "公司", 2, 2),
                   ClassJson(kGovClass, 4, "分部", 1, 3)});
  data["page"] = 0;
  data["pageSize"] = 0;
  data["total"] = 3;
  EXPECT_EQ(Raw("govclasslist", "{}"), Envelope(0, orgtest::kOk, data));

  struct Case {
    const char* body;
    std::vector<int64_t> ids;
  };
  // Unless a state is sent, state 3 stays hidden under the other filters: 部 matches rows 3 and 4
  // but yields only 4, and so does level 3.
  const Case cases[] = {
      {R"({"state":3})", {3}},  // deleted classes show when asked for
      {R"({"state":2})", {2}},
      {R"({"name":"部"})", {4}},
      {R"({"name":"%"})", {1, 2, 4}},  // not escaped: a wildcard
      {R"({"level":3})", {4}},
      {R"({"level":3,"state":3})", {3}},
      {R"({"page":"x","level":1})", {1}},  // a bind failure is ignored
  };
  for (const auto& c : cases) {
    Json a = Call("govclasslist", c.body);
    EXPECT_EQ(ListIds(a), c.ids) << c.body;
    EXPECT_EQ(a["data"]["total"], c.ids.size()) << c.body;
  }
}

TEST_F(OrgClass, AddGovClassRefusesThenStoresLevelOne) {
  // A deleted row still holds its name. It also takes id 1, so the accepted add below gets id 2.
  SeedClass(kGovClass, 1, "已删类别", 3);
  struct Case {
    const char* body;
    std::string answer;
  };
  // A level sent as a string fails binding although the name is usable. An empty object does bind,
  // and is refused for its missing name.
  const Case cases[] = {
      {"", BadBody()},
      {R"({"name":"新","level":"2"})", BadBody()},
      {"{}", Envelope(101, With(orgtest::kEmpty, "行政组织类别名称为空！"), nullptr)},
      {R"({"name":"已删类别","level":2})", Envelope(103, orgtest::kDuplicate, "已删类别")},
  };
  for (const auto& c : cases) EXPECT_EQ(Raw("addgovclass", c.body), c.answer) << c.body;

  std::string body = Raw("addgovclass", R"({"name":"事业部","level":0})");
  Json a = Json::parse(body);
  ExpectNowish(a["data"]["time"]);
  // The time cannot be known beforehand, so it is taken from the answer after ExpectNowish has
  // bounded it. Level 0 was sent and 1 is expected.
  EXPECT_EQ(body,
            Envelope(0, orgtest::kOk,
                     ClassJson(kGovClass, 2, "事业部", 1, 1, a["data"]["time"].get<int64_t>())));
  EXPECT_EQ(StoredClass(kGovClass, 2), "事业部|1|1");
}

TEST_F(OrgClass, EditGovClassWritesNameOnlyWhenChangedAndAnyNonZeroLevel) {
  SeedClass(kGovClass, 1, "部门", 2, 3);
  // Own name and level 0: only the time; the level stays.
  ExpectChangeSet(Raw("eitegovclasscont", R"({"id":1,"name":"部门","level":0})"), Json::object());
  EXPECT_EQ(StoredClass(kGovClass, 1), "部门|2|3");
  // The level is written even when unchanged.
  ExpectChangeSet(Raw("eitegovclasscont", R"({"idstr":"1","name":"科室","level":3})"),
                  {{"level", 3}, {"name", "科室"}});
  EXPECT_EQ(StoredClass(kGovClass, 1), "科室|2|3");
}

TEST_F(OrgClass, DutiesClassListHasNoStateFilterAndNeverShowsDeleted) {
  SeedClass(kJobClass, 1, "技术类");
  SeedClass(kJobClass, 2, "管理类", 2);
  SeedClass(kJobClass, 3, "技术辅助类", 3);

  Json data = Json::object();
  data["count"] = 2;
  data["list"] =
      Json::array({ClassJson(kJobClass, 1, "技术类"), ClassJson(kJobClass, 2, "管理类", 2)});
  data["page"] = 0;
  data["pageSize"] = 0;
  data["total"] = 2;
  EXPECT_EQ(Raw("utiesclasslist", "{}"), Envelope(0, orgtest::kOk, data));

  struct Case {
    const char* body;
    std::vector<int64_t> ids;
  };
  // 技术 matches rows 1 and 3, but 3 is deleted. A pagesize that cannot be bound does not stop the
  // name from filtering.
  const Case cases[] = {
      {R"({"name":"技术"})", {1}},
      {R"({"state":3})", {1, 2}},
      {R"({"pagesize":"x","name":"管理"})", {2}},
  };
  for (const auto& c : cases) EXPECT_EQ(ListIds(Call("utiesclasslist", c.body)), c.ids) << c.body;
}

TEST_F(OrgClass, AddDutiesClassRefusesThenStores) {
  SeedClass(kJobClass, 1, "已删分类", 3);
  struct Case {
    const char* body;
    std::string answer;
  };
  const Case cases[] = {
      {"[]", BadBody()},
      {R"({"name":false})", BadBody()},
      {R"({"name":""})", Envelope(101, With(orgtest::kEmpty, "职务分类名称为空！"), nullptr)},
      {R"({"name":"已删分类"})", Envelope(103, orgtest::kDuplicate, "已删分类")},
  };
  for (const auto& c : cases) EXPECT_EQ(Raw("adddutiesclass", c.body), c.answer) << c.body;

  std::string body = Raw("adddutiesclass", R"({"NAME":"营销类"})");  // keys match in any case
  Json a = Json::parse(body);
  ExpectNowish(a["data"]["time"]);
  // ClassJson ignores the level for this family; it is passed only to reach the time argument.
  EXPECT_EQ(body,
            Envelope(0, orgtest::kOk,
                     ClassJson(kJobClass, 2, "营销类", 1, 1, a["data"]["time"].get<int64_t>())));
  EXPECT_EQ(StoredClass(kJobClass, 2), "营销类|1");
}

TEST_F(OrgClass, ConcurrentCreatesOfOneClassNameStoreOne) {
  // Nothing is seeded, so eight identical requests compete for a free name: one must answer 0 and
  // the other seven 103.
  ExpectOneOfConcurrentCreates("addgovclass", R"({"name":"集团","level":1})",
                               "administrative_organization_type", "集团");
  ExpectOneOfConcurrentCreates("adddutiesclass", R"({"name":"管理类"})", "job_class", "管理类");
}

TEST_F(OrgClass, EditDutiesClassSetsStateButNeverDeletes) {
  struct Case {
    const char* body;
    Json changes;
    const char* stored;
  };
  // The row starts as 技术类 in state 2. Its own name and state 0 change nothing; state 3 is written
  // like another value and the row stays in the table.
  const Case cases[] = {
      {R"({"id":1,"name":"技术类","state":0})", Json::object(), "技术类|2"},
      {R"({"id":1,"state":3})", {{"state", 3}}, "技术类|3"},
      {R"({"id":1,"name":"研发类","state":1})", {{"name", "研发类"}, {"state", 1}}, "研发类|1"},
  };
  for (const auto& c : cases) {
    // Id 1 is seeded again in each round, so the table must be emptied first.
    SetUp();
    SeedClass(kJobClass, 1, "技术类", 2);
    ExpectChangeSet(Raw("eiteutiesclassinfo", c.body), c.changes);
    EXPECT_EQ(StoredClass(kJobClass, 1), c.stored) << c.body;
  }
}

}  // namespace
