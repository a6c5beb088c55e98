// Administrative-organization handlers of /org over HTTP against the real database: list with
// class join, create with generated codes, read, edit, state-or-delete and the tree.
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
using testsupport::OrgSeed;
using testsupport::Scalar;
using testsupport::SeedOrg;

void SeedClass(int64_t id, const std::string& name, int64_t level) {
  MustExec(
      "INSERT INTO administrative_organization_type (id, name, time, state, level) VALUES "
      "(?, ?, 1000, 1, ?)",
      id, name, level);
}

// Group (level 1), company (level 2) and department (level 3) classes.
void SeedClasses() {
  SeedClass(1, "集团", 1);
  SeedClass(2, "公司", 2);
  SeedClass(3, "部门", 3);
}

// An organization row as the service writes it, keys in column order.
Json OrgJson(const OrgSeed& o) {
  Json j = Json::object();
  j["id"] = o.id;
  j["number"] = o.number;
  j["name"] = o.name;
  j["superior"] = o.superior;
  j["organizationtype"] = o.type;
  j["abbreviation"] = o.abbreviation;
  j["time"] = o.time;
  j["state"] = o.state;
  j["wechatorganizationid"] = o.wechat;
  j["superiorsun"] = "";
  j["schoole"] = 0;
  j["kingdeeid"] = "";
  j["ispower"] = 2;
  return j;
}

Json OutJson(const OrgSeed& o, const std::string& class_name, int64_t level) {
  Json j = OrgJson(o);
  j["classname"] = class_name;
  j["level"] = level;
  return j;
}

Json Node(const OrgSeed& o, const std::string& class_name, int64_t level, Json child) {
  Json j = OutJson(o, class_name, level);
  j["child"] = std::move(child);
  return j;
}

std::string StoredOrg(int64_t id) {
  return Scalar(
      "SELECT CONCAT_WS('|', number, name, superior, organization_type, abbreviation, state, "
      "wechat_organization_id) FROM administrative_organization WHERE id = ?",
      id);
}

class OrgGov : public orgtest::OrgApiTest {};

TEST_F(OrgGov, ListJoinsTheClassAndHidesDeletedExactly) {
  SeedClasses();
  const OrgSeed group{.id = 1, .number = "JT", .name = "集团", .type = 1};
  const OrgSeed company{.id = 2,
                        .number = "JT01",
                        .name = "某公司",
                        .superior = 1,
                        .type = 2,
                        .abbreviation = "MGS",
                        .state = 2,
                        .wechat = 5};
  const OrgSeed orphan{.id = 4, .name = "无类单位", .superior = 2, .type = 9};
  SeedOrg(group);
  SeedOrg(company);
  SeedOrg({.id = 3, .name = "已删部门", .superior = 2, .type = 3, .state = 3});
  SeedOrg(orphan);

  Json data = Json::object();
  data["count"] = 3;
  data["list"] =
      Json::array({OutJson(group, "集团", 1), OutJson(company, "公司", 2), OutJson(orphan, "", 0)});
  data["page"] = 0;
  data["pageSize"] = 0;
  data["total"] = 3;
  EXPECT_EQ(Raw("govlist", "{}"), Envelope(0, orgtest::kOk, data));
}

TEST_F(OrgGov, ListFilters) {
  SeedClasses();
  SeedOrg({.id = 1, .number = "JT", .name = "集团", .type = 1});
  SeedOrg({.id = 2,
           .number = "JT01",
           .name = "华东公司",
           .superior = 1,
           .type = 2,
           .abbreviation = "华东"});
  SeedOrg({.id = 3,
           .number = "JT0101",
           .name = "财务部",
           .superior = 2,
           .type = 3,
           .abbreviation = "华东财务",
           .state = 2});
  SeedOrg({.id = 4, .number = "JT0102", .name = "旧部门", .superior = 2, .type = 3, .state = 3});
  struct Case {
    const char* body;
    std::vector<int64_t> ids;
  };
  const Case cases[] = {
      {R"({"state":3})", {4}},
      {R"({"state":2})", {3}},
      {R"({"name":"华东"})", {2, 3}},  // the abbreviation matches as well as the name
      {R"({"name":"财务"})", {3}},
      {R"({"number":"JT01"})", {2, 3}},
      {R"({"level":2})", {2}},
      {R"({"govclass":"3"})", {3}},
      {R"({"superior":"2"})", {3}},
      {R"({"superior":"2","state":3})", {4}},
      {R"({"page":"x","level":1})", {1}},  // a bind failure is ignored; level still read
  };
  for (const auto& c : cases) {
    Json a = Call("govlist", c.body);
    EXPECT_EQ(a["code"], 0) << c.body;
    EXPECT_EQ(ListIds(a), c.ids) << c.body;
    EXPECT_EQ(a["data"]["total"], c.ids.size()) << c.body;
  }
}

TEST_F(OrgGov, AddRefusesInOrder) {
  SeedClasses();
  SeedOrg({.id = 1, .name = "集团", .type = 1, .state = 3});
  SeedOrg({.id = 2, .name = "某公司", .superior = 1, .type = 2, .state = 2});
  struct Case {
    const char* body;
    std::string answer;
  };
  const std::string empty = orgtest::kEmpty;
  const Case cases[] = {
      {"", BadBody()},
      {R"({"name":1,"superior":"0","govclass":"1"})", BadBody()},
      {R"({"name":"甲","superior":0,"govclass":"1"})", BadBody()},  // ids travel as text
      {"{}", Envelope(101, empty + "。行政组织名称为空！", "")},
      {R"({"superior":"0","govclass":"1"})", Envelope(101, empty + "。行政组织名称为空！", "")},
      {R"({"name":"甲","govclass":"1"})", Envelope(101, empty + "。请指定归属上级！", "")},
      {R"({"name":"甲","superior":"0"})", Envelope(101, empty + "。请指定归属行政组织类型！", "")},
      // Groups and companies keep their names in every state, deleted included.
      {R"({"name":"集团","superior":"0","govclass":"3"})",
       Envelope(103, orgtest::kDuplicate, "集团")},
      {R"({"name":"某公司","superior":"1","govclass":"3"})",
       Envelope(103, orgtest::kDuplicate, "某公司")},
  };
  for (const auto& c : cases) EXPECT_EQ(Raw("addgovcont", c.body), c.answer) << c.body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM administrative_organization"), "2");
}

TEST_F(OrgGov, ConcurrentCreatesOfOneCompanyNameStoreOne) {
  SeedClasses();
  ExpectOneOfConcurrentCreates("addgovcont",
                               R"({"name":"某公司","superior":"0","govclass":"2","number":"C1"})",
                               "administrative_organization", "某公司");
}

TEST_F(OrgGov, AddStoresGivenCodeDefaultsAndSharedDepartmentNames) {
  SeedClasses();
  SeedOrg({.id = 1, .number = "AB01", .name = "甲公司", .type = 2});
  SeedOrg({.id = 2, .number = "AB0101", .name = "财务部", .superior = 1, .type = 3});
  // A department may share its name with a unit below company level; a given code is kept
  // even when another organization has it; wechatid 0 stores 1.
  std::string body = Raw(
      "addgovcont",
      R"({"name":"财务部","superior":"1","govclass":"3","number":"AB0101","abbreviation":"CW","wechatid":0})");
  Json a = Json::parse(body);
  ExpectNowish(a["data"]["time"]);
  OrgSeed want{.id = 3,
               .number = "AB0101",
               .name = "财务部",
               .superior = 1,
               .type = 3,
               .abbreviation = "CW",
               .wechat = 1,
               .time = a["data"]["time"].get<int64_t>()};
  EXPECT_EQ(body, Envelope(0, orgtest::kOk, OrgJson(want)));
  EXPECT_EQ(StoredOrg(3), "AB0101|财务部|1|3|CW|1|1");
  EXPECT_EQ(Scalar("SELECT CONCAT_WS('|', ispower, schoole, superior_sun IS NULL, kingdeeid) "
                   "FROM administrative_organization WHERE id = 3"),
            "2|0|0|");
  // A sent wechatid and a text class that is not a number (stored as class 0).
  Json b = Call("addgovcont",
                R"({"name":"乙","superior":"1","govclass":"x","number":"N","wechatid":8})");
  ASSERT_EQ(b["code"], 0) << b;
  EXPECT_EQ(StoredOrg(b["data"]["id"].get<int64_t>()), "N|乙|1|0||1|8");
}

TEST_F(OrgGov, AddGeneratesCodesFromTheSuperior) {
  SeedClasses();
  SeedOrg({.id = 1, .number = "JT", .name = "集团", .type = 1});
  SeedOrg({.id = 2, .number = "AB01", .name = "某公司", .superior = 1, .type = 2});
  SeedOrg({.id = 3, .number = "AB0101", .name = "旧部", .superior = 2, .type = 3, .state = 3});
  struct Case {
    const char* body;
    const char* number;
  };
  const Case cases[] = {
      // Under a company: its code and the count of its children (any state) plus one.
      {R"({"name":"新部门","superior":"2","govclass":"3"})", "AB0102"},
      // Under the group: the initials of the abbreviation and the count of the group's
      // children (the company added above is not its child).
      {R"({"name":"华东实业有限公司","abbreviation":"华东","superior":"1","govclass":"2"})",
       "HD01"},
      // A second one under the group counts the first.
      {R"({"name":"中国实业","superior":"1","govclass":"2"})", "ZGSY02"},
      // A root: no superior row, so initials of the name and the count of roots.
      {R"({"name":"新集团","superior":"0","govclass":"1"})", "XJT01"},
  };
  for (const auto& c : cases) {
    Json a = Call("addgovcont", c.body);
    ASSERT_EQ(a["code"], 0) << c.body << a;
    EXPECT_EQ(a["data"]["number"], c.number) << c.body;
    EXPECT_EQ(Scalar("SELECT number FROM administrative_organization WHERE id = ?",
                     a["data"]["id"].get<int64_t>()),
              c.number);
  }
}

TEST_F(OrgGov, GetAnswersTheRowExactly) {
  const OrgSeed o12{.id = 12, .number = "A", .name = "甲", .type = 9, .state = 3};
  SeedOrg(o12);
  EXPECT_EQ(Raw("getgovcont", R"({"id":12})"), Envelope(0, orgtest::kOk, OrgJson(o12)));
}

TEST_F(OrgGov, EditWritesOnlyWhatDiffersAndTakesCodesOnlyWithASuperior) {
  struct Case {
    const char* body;
    Json changes;        // besides time
    const char* stored;  // number|name|superior|type|abbreviation|state|wechat afterwards
  };
  const Case cases[] = {
      {R"({"id":5,"name":"部门","superior":"2","govclass":"3","abbreviation":"BM","wechatid":7,"number":"AB0101"})",
       Json::object(), "AB0101|部门|2|3|BM|1|7"},
      {R"({"id":5,"wechatid":0})", Json::object(), "AB0101|部门|2|3|BM|1|7"},
      // A new code alone is not taken.
      {R"({"id":5,"number":"NEW1"})", Json::object(), "AB0101|部门|2|3|BM|1|7"},
      // With the stored superior it is taken as sent.
      {R"({"id":5,"number":"NEW1","superior":"2"})", {{"number", "NEW1"}}, "NEW1|部门|2|3|BM|1|7"},
      // With a new superior a code is generated from it instead.
      {R"({"idstr":"5","number":"NEW1","superior":"6","govclass":"3"})",
       {{"number", "CD01"}, {"superior", "6"}},
       "CD01|部门|6|3|BM|1|7"},
      // A new superior alone keeps the code.
      {R"({"id":5,"superior":"6"})", {{"superior", "6"}}, "AB0101|部门|6|3|BM|1|7"},
      // No name check: a company's name is accepted.
      {R"({"id":5,"name":"某公司","abbreviation":"XM","wechatid":9,"govclass":"4"})",
       {{"abbreviation", "XM"},
        {"name", "某公司"},
        {"organization_type", "4"},
        {"wechat_organization_id", 9}},
       "AB0101|某公司|2|4|XM|1|9"},
  };
  for (const auto& c : cases) {
    SetUp();
    SeedClasses();
    SeedOrg({.id = 1, .number = "JT", .name = "集团", .type = 1});
    SeedOrg({.id = 2, .number = "AB01", .name = "某公司", .superior = 1, .type = 2});
    SeedOrg({.id = 6, .number = "CD", .name = "另公司", .superior = 1, .type = 2});
    SeedOrg({.id = 5,
             .number = "AB0101",
             .name = "部门",
             .superior = 2,
             .type = 3,
             .abbreviation = "BM",
             .wechat = 7});
    ExpectChangeSet(Raw("eitegovcont", c.body), c.changes);
    EXPECT_EQ(StoredOrg(5), c.stored) << c.body;
  }
}

TEST_F(OrgGov, StateOrDeleteLeavesChildrenAsTheyAre) {
  for (const char* body : {R"({"id":5,"state":3})", R"({"id":5,"state":3,"istrue":1})"}) {
    SetUp();
    SeedOrg({.id = 5, .name = "部门", .state = 2});
    SeedOrg({.id = 7, .name = "子部门", .superior = 5});
    ExpectChangeSet(Raw("eitegovstateordel", body), {{"state", 3}});
    EXPECT_EQ(
        Scalar("SELECT CONCAT(state, superior) FROM administrative_organization WHERE id = 7"),
        "15")
        << body;
  }
}

TEST_F(OrgGov, TreeOfEnabledOrganizationsExactly) {
  SeedClasses();
  const OrgSeed group{.id = 1, .number = "JT", .name = "集团", .type = 1};
  const OrgSeed company{.id = 2, .number = "JT01", .name = "公司", .superior = 1, .type = 2};
  const OrgSeed dept{.id = 3, .number = "JT0101", .name = "部一", .superior = 2, .type = 3};
  const OrgSeed orphan{.id = 6, .name = "无类根", .type = 9};
  SeedOrg(group);
  SeedOrg(company);
  SeedOrg(dept);
  // A disabled department hides its enabled child.
  SeedOrg({.id = 4, .name = "停用部", .superior = 2, .type = 3, .state = 2});
  const OrgSeed hidden{.id = 5, .name = "停用部下级", .superior = 4, .type = 3};
  SeedOrg(hidden);
  SeedOrg(orphan);

  const Json leaf_dept = Node(dept, "部门", 3, nullptr);
  const Json full = Json::array(
      {Node(group, "集团", 1, Json::array({Node(company, "公司", 2, Json::array({leaf_dept}))})),
       Node(orphan, "", 0, nullptr)});
  const Json upto_company =
      Json::array({Node(group, "集团", 1, Json::array({Node(company, "公司", 2, nullptr)}))});
  struct Case {
    const char* body;
    Json data;
  };
  const Case cases[] = {
      {"{}", full},
      {R"({"level":"x"})", full},  // a bind failure is ignored
      // Deeper classes drop out, and so does a unit whose class row is missing.
      {R"({"level":2})", upto_company},
      {R"({"id":2})", Json::array({leaf_dept})},
      {R"({"idstr":"2","id":1})", Json::array({leaf_dept})},
      {R"({"id":3})", nullptr},
      // Starting below the disabled unit: the start itself is never read.
      {R"({"id":4})", Json::array({Node(hidden, "部门", 3, nullptr)})},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Raw("govthree", c.body), Envelope(0, orgtest::kOk, c.data)) << c.body;
  testsupport::Truncate({"administrative_organization"});
  EXPECT_EQ(Raw("govthree", "{}"), Envelope(0, orgtest::kOk, nullptr));
}

// A superior chain far deeper than a handler's stack, and a long loop of superiors: answered
// exactly, cut by the level limit, and the service goes on serving.
TEST_F(OrgGov, TreeOfChainsAndLoopsOfAnyDepth) {
  constexpr int kChain = 30000;
  constexpr int kLoopFirst = 40001;
  constexpr int kLoopLast = 60000;
  SeedClasses();
  // 1 .. kChain, each under the one before; the top ten are companies, the rest departments.
  MustExec(
      "INSERT INTO administrative_organization (id, number, name, superior, organization_type, "
      "abbreviation, time, state, wechat_organization_id) SELECT seq, CONCAT('N', seq), "
      "CONCAT('单位', seq), seq - 1, IF(seq <= 10, 2, 3), '', 1000, 1, 1 FROM seq_1_to_" +
      std::to_string(kChain));
  // kLoopFirst .. kLoopLast, each under the one before, and the first under the last.
  MustExec(
      "INSERT INTO administrative_organization (id, number, name, superior, organization_type, "
      "abbreviation, time, state, wechat_organization_id) SELECT seq, CONCAT('N', seq), "
      "CONCAT('单位', seq), IF(seq = ?, ?, seq - 1), 3, '', 1000, 1, 1 FROM seq_" +
          std::to_string(kLoopFirst) + "_to_" + std::to_string(kLoopLast),
      kLoopFirst, kLoopLast);

  // The exact text of a chain of ids, each node as the service writes it.
  auto chain = [](const std::vector<int64_t>& ids) {
    std::string text;
    for (int64_t id : ids) {
      const OrgSeed o{.id = id,
                      .number = "N" + std::to_string(id),
                      .name = "单位" + std::to_string(id),
                      .superior = id == kLoopFirst ? kLoopLast : id - 1,
                      .type = id <= 10 ? 2 : 3,
                      .wechat = 1};
      std::string node = Node(o, id <= 10 ? "公司" : "部门", id <= 10 ? 2 : 3, nullptr).dump();
      node.resize(node.size() - 5);  // "null}": the child goes there
      text += '[' + node;
    }
    text += "null}";
    for (size_t i = 1; i < ids.size(); ++i) text += "]}";
    text += ']';
    return std::string(R"({"code":0,"msg":"成功","data":)") + text + '}';
  };
  auto range = [](int64_t first, int64_t last) {
    std::vector<int64_t> ids;
    for (int64_t id = first; id <= last; ++id) ids.push_back(id);
    return ids;
  };
  std::vector<int64_t> loop = range(kLoopFirst + 1, kLoopLast);
  loop.push_back(kLoopFirst);  // the walk ends where the loop would repeat

  EXPECT_EQ(Raw("govthree", "{}"), chain(range(1, kChain)));
  EXPECT_EQ(Raw("govthree", R"({"level":2})"), chain(range(1, 10)));
  EXPECT_EQ(Raw("govthree", R"({"id":40001})"), chain(loop));
  EXPECT_EQ(Raw("govthree", R"({"id":29999})"), chain({kChain}));
}

}  // namespace

// Rows inserted out of id order and walked five at a time: each comes once, in id order.
TEST_F(OrgGov, ListPagesMeetEveryRowOnceInIdOrder) {
  SeedClasses();
  std::vector<int64_t> want;
  for (int64_t id = 23; id >= 1; --id) {
    SeedOrg({.id = id, .name = "单位" + std::to_string(id), .type = 2});
    want.insert(want.begin(), id);
  }
  std::vector<int64_t> seen;
  for (int page = 1; page <= 6; ++page) {
    Json got =
        Json::parse(Raw("govlist", R"({"page":)" + std::to_string(page) + R"(,"pagesize":5})"));
    EXPECT_EQ(got["data"]["total"], 23);
    for (const auto& row : got["data"]["list"]) seen.push_back(row["id"]);
  }
  EXPECT_EQ(seen, want);
}
