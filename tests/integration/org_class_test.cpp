// Organization-class and duty-class handlers of /org over HTTP against the real database.
// The read and state-or-delete handlers of both families share one shape and one table of
// cases; lists, creation and edits differ and are tested per family.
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

struct Family {
  const char* table;
  const char* get;
  const char* edit;
  const char* state;
  const char* no_id_get;  // appended to 101 by the read
  const char* no_id;      // appended to 101 by the edit and the state handler
  bool with_level;        // organization classes carry a level; duty classes a Kingdee code
};

const Family kGovClass{"administrative_organization_type",
                       "getgovclasscont",
                       "eitegovclasscont",
                       "eitegovclassstateordel",
                       "行政组织类别Id不能为空！",
                       "行政类别Id不能为空！",
                       true};
const Family kJobClass{"job_class",
                       "getutiesclassinfo",
                       "eiteutiesclassinfo",
                       "delutiesclassinfo",
                       "职务分类Id不能为空！",
                       "职务分类Id不能为空！",
                       false};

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

std::string StoredClass(const Family& f, int64_t id) {
  return Scalar("SELECT CONCAT_WS('|', name, state" + std::string(f.with_level ? ", level" : "") +
                    ") FROM " + f.table + " WHERE id = ?",
                id);
}

std::string With(const char* base, const std::string& text) { return base + ("。" + text); }

class OrgClass : public orgtest::OrgApiTest {};

TEST_F(OrgClass, ReadAppliesTheIdRule) {
  for (const Family* f : {&kGovClass, &kJobClass}) {
    SetUp();
    SeedClass(*f, 12, "甲", 3, 4);
    SeedClass(*f, 99, "乙");
    struct Case {
      const char* body;
      std::string answer;
    };
    const std::string none = Envelope(105, orgtest::kQueryFailed, Json::object());
    const Case cases[] = {
        {R"({"idstr":"12","id":99})", Envelope(0, orgtest::kOk, ClassJson(*f, 12, "甲", 3, 4))},
        {R"({"idstr":"x12","id":12})", none},
        {R"({"idstr":"9223372036854775808"})", none},
        {R"({"id":5})", none},
        {"{}", Envelope(101, With(orgtest::kEmpty, f->no_id_get), nullptr)},
        {R"({"idstr":12})", BadBody()},
        {"", BadBody()},
    };
    for (const auto& c : cases) EXPECT_EQ(Raw(f->get, c.body), c.answer) << f->get << c.body;
  }
}

TEST_F(OrgClass, StateOrDeleteRefusesInOrder) {
  for (const Family* f : {&kGovClass, &kJobClass}) {
    SetUp();
    SeedClass(*f, 1, "甲", 2);
    struct Case {
      const char* body;
      std::string answer;
    };
    const std::string missing = Envelope(107, orgtest::kNotFound, Json::object());
    const Case cases[] = {
        {R"({"id":1,"istrue":true})", BadBody()},
        {R"({"state":3,"istrue":1})", Envelope(101, With(orgtest::kEmpty, f->no_id), nullptr)},
        {R"({"id":5,"state":3,"istrue":1})", missing},
        {R"({"idstr":"x1","id":1,"state":3,"istrue":1})", missing},
    };
    for (const auto& c : cases) EXPECT_EQ(Raw(f->state, c.body), c.answer) << f->state << c.body;
    EXPECT_EQ(Scalar("SELECT state FROM " + std::string(f->table) + " WHERE id = 1"), "2");
  }
}

TEST_F(OrgClass, StateOrDeleteSetsStateOrRemovesTheRow) {
  struct Case {
    const char* body;
    int64_t state;
    const char* stored;  // "" when the row is gone
  };
  const Case cases[] = {
      {R"({"id":1})", 1, "1"},
      {R"({"id":1,"state":2})", 2, "2"},
      {R"({"idstr":"1","id":7,"state":3,"istrue":0})", 3, "3"},
      {R"({"id":1,"state":3,"istrue":1})", 3, ""},
  };
  for (const Family* f : {&kGovClass, &kJobClass}) {
    for (const auto& c : cases) {
      SetUp();
      SeedClass(*f, 1, "甲", 2);
      ExpectChangeSet(Raw(f->state, c.body), {{"state", c.state}});
      EXPECT_EQ(Scalar("SELECT state FROM " + std::string(f->table) + " WHERE id = 1"), c.stored)
          << f->state << c.body;
    }
  }
}

TEST_F(OrgClass, EditRefusesInOrder) {
  for (const Family* f : {&kGovClass, &kJobClass}) {
    SetUp();
    SeedClass(*f, 1, "甲");
    SeedClass(*f, 2, "乙", 3);
    struct Case {
      const char* body;
      std::string answer;
    };
    const std::string missing = Envelope(107, orgtest::kNotFound, Json::object());
    const Case cases[] = {
        {R"({"id":1,"name":["乙"]})", BadBody()},
        {R"({"name":"乙"})", Envelope(101, With(orgtest::kEmpty, f->no_id), nullptr)},
        {R"({"id":3,"name":"乙"})", missing},
        {R"({"idstr":"x1","id":1,"name":"乙"})", missing},
        // The name of a deleted class stays taken; only the data names it.
        {R"({"id":1,"name":"乙"})", Envelope(103, orgtest::kDuplicate, "乙")},
    };
    for (const auto& c : cases) EXPECT_EQ(Raw(f->edit, c.body), c.answer) << f->edit << c.body;
    EXPECT_EQ(StoredClass(*f, 1), f->with_level ? "甲|1|1" : "甲|1");
  }
}

TEST_F(OrgClass, GovClassListFiltersAndPages) {
  SeedClass(kGovClass, 1, "集团", 1, 1);
  SeedClass(kGovClass, 2, "公司", 2, 2);
  SeedClass(kGovClass, 3, "部门", 3, 3);
  SeedClass(kGovClass, 4, "分部", 1, 3);

  Json data = Json::object();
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

TEST_F(OrgClass, ListsEchoPagingAndCountOnlyThePage) {
  struct Case {
    const char* body;
    int64_t page, page_size, first, count;
  };
  const Case cases[] = {
      {R"({"page":-5,"pagesize":-1})", 1, 10, 1, 10},
      {R"({"page":3,"pagesize":20})", 3, 20, 41, 5},
      {R"({"page":4,"pagesize":20})", 4, 20, 0, 0},
      {R"({"page":0,"pagesize":0})", 0, 0, 1, 45},
  };
  const std::pair<const Family*, const char*> lists[] = {{&kGovClass, "govclasslist"},
                                                         {&kJobClass, "utiesclasslist"}};
  for (const auto& [f, route] : lists) {
    SetUp();
    MustExec("INSERT INTO " + std::string(f->table) +
             " (id, name) SELECT seq, CONCAT('c', seq) FROM seq_1_to_45");
    for (const auto& c : cases) {
      Json a = Call(route, c.body);
      EXPECT_EQ(a["data"]["page"], c.page) << route << c.body;
      EXPECT_EQ(a["data"]["pageSize"], c.page_size) << route << c.body;
      EXPECT_EQ(a["data"]["total"], 45) << route << c.body;
      EXPECT_EQ(a["data"]["count"], c.count) << route << c.body;
      std::vector<int64_t> want;
      for (int64_t i = 0; i < c.count; ++i) want.push_back(c.first + i);
      EXPECT_EQ(ListIds(a), want) << route << c.body;
    }
  }
}

TEST_F(OrgClass, AddGovClassRefusesThenStoresLevelOne) {
  SeedClass(kGovClass, 1, "已删类别", 3);
  struct Case {
    const char* body;
    std::string answer;
  };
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
  EXPECT_EQ(body,
            Envelope(0, orgtest::kOk,
                     ClassJson(kJobClass, 2, "营销类", 1, 1, a["data"]["time"].get<int64_t>())));
  EXPECT_EQ(StoredClass(kJobClass, 2), "营销类|1");
}

TEST_F(OrgClass, ConcurrentCreatesOfOneClassNameStoreOne) {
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
  const Case cases[] = {
      {R"({"id":1,"name":"技术类","state":0})", Json::object(), "技术类|2"},
      {R"({"id":1,"state":3})", {{"state", 3}}, "技术类|3"},
      {R"({"id":1,"name":"研发类","state":1})", {{"name", "研发类"}, {"state", 1}}, "研发类|1"},
  };
  for (const auto& c : cases) {
    SetUp();
    SeedClass(kJobClass, 1, "技术类", 2);
    ExpectChangeSet(Raw("eiteutiesclassinfo", c.body), c.changes);
    EXPECT_EQ(StoredClass(kJobClass, 1), c.stored) << c.body;
  }
}

}  // namespace
