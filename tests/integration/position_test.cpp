// Position handlers of /org over HTTP against the real database: the list with the names of
// what each position refers to, create and edit with their checks in order, read, state or
// delete, the menu tree with one position's grants, and how many statements a page or a tree
// costs.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "org_fixture.hpp"
#include "position_fixture.hpp"
#include "support/answers.hpp"
#include "support/database.hpp"

namespace {

using orgtest::BadBody;
using orgtest::Envelope;
using orgtest::Json;
using positiontest::PositionJson;
using positiontest::PositionSeed;
using positiontest::SeedMenu;
using positiontest::SeedOperation;
using positiontest::SeedPosition;
using testsupport::ListIds;
using testsupport::MustExec;
using testsupport::Paged;
using testsupport::Scalar;

const std::string kEmptyMsg = orgtest::kEmpty;
const std::string kNumberTaken = kEmptyMsg + "。该编号已经存在！请不要重复使用！";
const std::string kNameTaken = kEmptyMsg + "。该职位在本部门下已经存在！请不要重复添加";

struct Names {
  std::string duties = "";
  std::string duties_number = "";
  std::string ao = "";
  std::string ao_number = "";
  std::string job = "";
  std::string superior = "";
  std::string superior_number = "";
  std::string department = "";
};

Json PositionOutJson(const PositionSeed& p, const Names& n) {
  Json j = PositionJson(p);
  j["dutiesname"] = n.duties;
  j["dutiesnumber"] = n.duties_number;
  j["aoname"] = n.ao;
  j["aonumber"] = n.ao_number;
  j["jobname"] = n.job;
  j["superiorname"] = n.superior;
  j["superiornumber"] = n.superior_number;
  j["departmentname"] = n.department;
  return j;
}

// A duty class, two duties (one whose class is gone), a group and two departments; positions
// 1 to 4 listed, 5 marked deleted. 2 and 4 have superiors, 3 one that does not exist; 4
// refers to a duty, an organization and a department that do not exist.
const PositionSeed kP1{.id = 1,
                       .number = "GW1",
                       .name = "总经理",
                       .duties = 1,
                       .organization = 10,
                       .incharge = 1,
                       .department = 20};
const PositionSeed kP2{.id = 2,
                       .number = "GW2",
                       .name = "工程师岗",
                       .duties = 1,
                       .state = 2,
                       .organization = 10,
                       .superior = 1,
                       .department = 20};
const PositionSeed kP3{.id = 3,
                       .number = "GW3",
                       .name = "会计岗",
                       .duties = 2,
                       .organization = 10,
                       .superior = 99,
                       .department = 30};
const PositionSeed kP4{.id = 4,
                       .number = "GW4",
                       .name = "出纳岗",
                       .duties = 5,
                       .organization = 77,
                       .superior = 3,
                       .department = 88};
const PositionSeed kP5{.id = 5, .number = "GW5", .name = "旧岗", .state = 3, .department = 20};

class PositionApi : public orgtest::OrgApiTest {
 protected:
  void SetUp() override {
    OrgApiTest::SetUp();
    testsupport::Truncate({"position"});
    positiontest::TruncateMenus();
  }

  static void SeedScene() {
    MustExec("INSERT INTO job_class (id, name, time, state) VALUES (1, '技术类', 1000, 1)");
    MustExec(
        "INSERT INTO duties (id, name, job_type, number, time) VALUES "
        "(1, '工程师', 1, 'ZW1', 1000), (2, '会计', 99, 'ZW2', 1000)");
    MustExec(
        "INSERT INTO administrative_organization (id, number, name, time, state) VALUES "
        "(10, 'G10', '集团', 1000, 1), (20, 'D20', '研发部', 1000, 1), "
        "(30, 'D30', '财务部', 1000, 2)");
    for (const auto& p : {kP1, kP2, kP3, kP4, kP5}) SeedPosition(p);
  }
};

TEST_F(PositionApi, ListJoinsEveryNameAndOrdersByDepartmentThenDutyExactly) {
  SeedScene();
  Json list = Json::array({
      PositionOutJson(kP4, {.superior = "会计岗", .superior_number = "GW3"}),
      PositionOutJson(kP3, {.duties = "会计",
                            .duties_number = "ZW2",
                            .ao = "集团",
                            .ao_number = "G10",
                            .department = "财务部"}),
      PositionOutJson(kP1, {.duties = "工程师",
                            .duties_number = "ZW1",
                            .ao = "集团",
                            .ao_number = "G10",
                            .job = "技术类",
                            .department = "研发部"}),
      PositionOutJson(kP2, {.duties = "工程师",
                            .duties_number = "ZW1",
                            .ao = "集团",
                            .ao_number = "G10",
                            .job = "技术类",
                            .superior = "总经理",
                            .superior_number = "GW1",
                            .department = "研发部"}),
  });
  EXPECT_EQ(Raw("positionlist", "{}"), Envelope(0, orgtest::kOk, Paged(list, 0, 0, 4)));
}

TEST_F(PositionApi, ListFilters) {
  SeedScene();
  struct Case {
    const char* body;
    std::vector<int64_t> ids;
  };
  const Case cases[] = {
      {R"({"name":"岗"})", {4, 3, 2}},
      {R"({"number":"GW"})", {}},  // a code matches whole
      {R"({"number":"GW3"})", {3}},
      {R"({"number":"GW5"})", {}},  // deleted positions never list
      {R"({"duties":"1"})", {1, 2}},
      {R"({"organization":"77"})", {4}},
      {R"({"incharge":1})", {1}},
      {R"({"incharge":2})", {4, 3, 2}},
      {R"({"incharge":0})", {4, 3, 1, 2}},
      {R"({"department":"20"})", {1, 2}},
      {R"({"department":"20","incharge":2,"name":"工程"})", {2}},
      {R"({"incharge":"1","department":"30"})", {3}},  // a bind failure is ignored
      {"not json", {4, 3, 1, 2}},
  };
  for (const auto& c : cases) {
    Json a = Call("positionlist", c.body);
    EXPECT_EQ(a["code"], 0) << c.body;
    EXPECT_EQ(ListIds(a), c.ids) << c.body;
    EXPECT_EQ(a["data"]["total"], c.ids.size()) << c.body;
  }
}

TEST_F(PositionApi, ListPagesTiesInIdOrderSoNoRowRepeatsOrGoesMissing) {
  // Nine positions over three departments and two duties, inserted out of order.
  for (int64_t id : {9, 2, 7, 4, 1, 8, 3, 6, 5})
    SeedPosition({.id = id,
                  .number = "N" + std::to_string(id),
                  .name = "P",
                  .duties = 1 + id % 2,
                  .department = 1 + id % 3});
  // Department descending, then duty descending, then id.
  const std::vector<int64_t> order = {5, 2, 8, 1, 7, 4, 3, 9, 6};
  std::vector<int64_t> paged;
  for (int page = 1; page <= 5; ++page) {
    Json a = Call("positionlist", R"({"pagesize":2,"page":)" + std::to_string(page) + "}");
    EXPECT_EQ(a["data"]["total"], 9);
    for (auto id : ListIds(a)) paged.push_back(id);
  }
  EXPECT_EQ(paged, order);
  Json a = Call("positionlist", R"({"page":-1,"pagesize":-1})");
  EXPECT_EQ(a["data"]["page"], 1);
  EXPECT_EQ(a["data"]["pageSize"], 10);
  EXPECT_EQ(ListIds(a), order);
}

TEST_F(PositionApi, AddRefusesInOrderAndWritesNothing) {
  SeedScene();
  struct Case {
    const char* body;
    std::string answer;
  };
  Json taken_name = Json::object();
  taken_name["administrative_organization"] = 10;
  taken_name["department"] = 30;
  taken_name["name"] = "会计岗";
  const Case cases[] = {
      {"", BadBody()},
      {R"({"number":5})", BadBody()},
      {R"({"number":"","incharge":"1"})", BadBody()},  // binding comes first
      {"{}", Envelope(101, kEmptyMsg + "。职位编码不能为空！", "")},
      {R"({"number":"N"})", Envelope(101, kEmptyMsg + "。职位名称不能为空！", "")},
      {R"({"number":"N","name":"X"})", Envelope(101, kEmptyMsg + "。请指定该职位的职务！", "")},
      {R"({"number":"N","name":"X","duties":"1"})",
       Envelope(101, kEmptyMsg + "。请指定该职位归属的行政组织！", "")},
      // The department is checked before the code, whatever else is wrong.
      {R"({"number":"GW1","name":"X","duties":"1","organization":"10","superior":"1"})",
       Envelope(101, kEmptyMsg + "。请指定该职位归属的部门！", "")},
      // A code in use in any state, the deleted position's included; checked before the name.
      {R"({"number":"GW5","name":"会计岗","duties":"2","organization":"10","department":"30"})",
       Envelope(101, kNumberTaken, Json{{"number", "GW5"}})},
      {R"({"number":"N","name":"会计岗","duties":"2","organization":"10","department":"30"})",
       Envelope(101, kNameTaken, taken_name)},
  };
  for (const auto& c : cases) EXPECT_EQ(Raw("addpositioncont", c.body), c.answer) << c.body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM position"), "5");
}

// Creates of one code at once hold the code's turn over the checks and the insert: one is
// stored, every other finds the code taken. The names differ, so only the code check can tell.
TEST_F(PositionApi, ConcurrentCreatesOfOneCodeStoreOne) {
  const auto answers = AtOnce("addpositioncont", [](int i) {
    return R"({"number":"GW-ONE","name":"岗)" + std::to_string(i) +
           R"(","duties":"1","organization":"10","department":"20"})";
  });
  int created = 0;
  for (const auto& a : answers) {
    if (Json::parse(a).value("code", -1) == 0)
      ++created;
    else
      EXPECT_EQ(a, Envelope(101, kNumberTaken, Json{{"number", "GW-ONE"}}));
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM position WHERE number = 'GW-ONE'"), "1");
}

TEST_F(PositionApi, AddStoresDefaultsAndAnswersTheRow) {
  SeedScene();
  // The same name in the same department is free under another organization.
  std::string body =
      Raw("addpositioncont", R"({"number":"N1","name":"会计岗","duties":"x7","organization":"11",)"
                             R"("department":"30"})");
  Json a = Json::parse(body);
  ExpectNowish(a["data"]["time"]);
  PositionSeed want{.id = 6,
                    .number = "N1",
                    .name = "会计岗",
                    .duties = 0,  // not a number: read as 0
                    .organization = 11,
                    .superior = 0,
                    .incharge = 2,
                    .department = 30,
                    .menu_permit = "",
                    .button_permit = "",
                    .time = a["data"]["time"].get<int64_t>()};
  EXPECT_EQ(body, Envelope(0, orgtest::kOk, PositionJson(want)));
  EXPECT_EQ(
      Scalar("SELECT CONCAT_WS('|', number, name, duties, state, administrative_organization, "
             "superior, person_in_charge, department, IFNULL(menu_permit, 'NULL'), "
             "IFNULL(button_permit, 'NULL'), school, kingdeeid) FROM position WHERE id = 6"),
      "N1|会计岗|0|1|11|0|2|30|||0|");

  Json b = Call("addpositioncont",
                R"({"number":"N2","name":"主管","duties":"2","organization":"10","superior":"3",)"
                R"("incharge":1,"department":"30"})");
  ASSERT_EQ(b["code"], 0) << b;
  EXPECT_EQ(b["data"]["superior"], 3);
  EXPECT_EQ(b["data"]["personincharge"], 1);
  EXPECT_EQ(b["data"]["id"], 7);
}

TEST_F(PositionApi, GetReadsNamesButNotTheDepartmentName) {
  SeedScene();
  struct Case {
    const char* body;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"id":2})", Envelope(0, orgtest::kOk,
                               PositionOutJson(kP2, {.duties = "工程师",
                                                     .duties_number = "ZW1",
                                                     .ao = "集团",
                                                     .ao_number = "G10",
                                                     .job = "技术类",
                                                     .superior = "总经理",
                                                     .superior_number = "GW1"}))},
      {R"({"idstr":"3","id":99})",
       Envelope(
           0, orgtest::kOk,
           PositionOutJson(
               kP3, {.duties = "会计", .duties_number = "ZW2", .ao = "集团", .ao_number = "G10"}))},
      {R"({"id":5})", Envelope(0, orgtest::kOk, PositionOutJson(kP5, {}))},  // any state
  };
  for (const auto& c : cases) EXPECT_EQ(Raw("getpositioncont", c.body), c.answer) << c.body;
}

TEST_F(PositionApi, EditRefusesInOrderAndWritesNothing) {
  SeedScene();
  struct Case {
    const char* body;
    std::string answer;
  };
  Json moved = Json::object();
  moved["department"] = "20";
  moved["name"] = "总经理";
  const Case cases[] = {
      {"", BadBody()},
      {"{}", Envelope(101, kEmptyMsg, nullptr)},
      {R"({"id":42,"name":"X"})", Envelope(107, orgtest::kNotFound, Json::object())},
      {R"({"id":3,"number":"GW1"})", Envelope(101, kNumberTaken, Json{{"number", "GW1"}})},
      {R"({"id":3,"number":"GW5"})", Envelope(101, kNumberTaken, Json{{"number", "GW5"}})},
      // Moving into a department checks the new name there, in every organization.
      {R"({"id":4,"department":"20","name":"总经理"})", Envelope(101, kNameTaken, moved)},
  };
  for (const auto& c : cases) EXPECT_EQ(Raw("eitepositioncont", c.body), c.answer) << c.body;
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(CONCAT_WS(':', id, number, name, department, time) "
                   "ORDER BY id) FROM position"),
            "1:GW1:总经理:20:1000,2:GW2:工程师岗:20:1000,3:GW3:会计岗:30:1000,"
            "4:GW4:出纳岗:88:1000,5:GW5:旧岗:20:1000");
}

TEST_F(PositionApi, EditWritesOnlyWhatDiffers) {
  SeedScene();
  struct Case {
    const char* body;
    Json changes;
    std::string row;  // number|name|duties|organization|superior|incharge|department
  };
  const Case cases[] = {
      // Everything as stored: only the time.
      {R"({"id":3,"number":"GW3","name":"会计岗","duties":"2","organization":"10",)"
       R"("superior":"99","department":"30"})",
       Json::object(), "GW3|会计岗|2|10|99|2|30"},
      // A head flag is written even when it is the stored one.
      {R"({"id":3,"incharge":2})", Json{{"person_in_charge", 2}}, "GW3|会计岗|2|10|99|2|30"},
      // Renaming to a name already used in the same department is not checked.
      {R"({"idstr":"2","id":3,"name":"总经理"})", Json{{"name", "总经理"}},
       "GW2|总经理|1|10|1|2|20"},
      // Ids travel as text into the change set.
      {R"({"id":3,"number":"GW9","name":"新会计","department":"20","duties":"1",)"
       R"("organization":"77","superior":"1","incharge":1})",
       Json{{"administrative_organization", "77"},
            {"department", "20"},
            {"duties", "1"},
            {"name", "新会计"},
            {"number", "GW9"},
            {"person_in_charge", 1},
            {"superior", "1"}},
       "GW9|新会计|1|77|1|1|20"},
  };
  for (const auto& c : cases) {
    ExpectChangeSet(Raw("eitepositioncont", c.body), c.changes);
    const Json body = Json::parse(c.body);
    const int64_t id = body.contains("idstr") ? 2 : body["id"].get<int64_t>();
    EXPECT_EQ(Scalar("SELECT CONCAT_WS('|', number, name, duties, administrative_organization, "
                     "superior, person_in_charge, department) FROM position WHERE id = ?",
                     id),
              c.row)
        << c.body;
  }
}

// Menus: 2 (disabled, still shown) and 1 at the top, 4 and 3 under 1 with equal sort; 5 is
// deleted, so it and its child 6 are left out.
void SeedMenus() {
  SeedMenu(1, "人事", 0, 1, 2);
  SeedMenu(2, "系统", 0, 2, 1);
  SeedMenu(3, "档案", 1, 1, 0);
  SeedMenu(4, "报表", 1, 1, 0);
  SeedMenu(5, "已删", 0, 3, 0);
  SeedMenu(6, "子菜单", 5, 1, 0);
  SeedOperation(11, 1, "新增");
  SeedOperation(12, 1, "删除");
  SeedOperation(31, 3, "查看");
  SeedOperation(61, 6, "导出");
}

Json Node(int64_t id, const char* title, bool held, Json child, Json ops) {
  Json j = Json::object();
  j["id"] = id;
  j["title"] = title;
  j["istrue"] = held;
  j["child"] = std::move(child);
  j["menuOperation"] = std::move(ops);
  return j;
}

Json Op(int64_t id, const char* title, bool held) {
  return Json{{"id", id}, {"title", title}, {"istrue", held}};
}

// The tree of SeedMenus with the given ids held.
Json RoleTree(const std::vector<int64_t>& held) {
  auto h = [&](int64_t id) { return std::find(held.begin(), held.end(), id) != held.end(); };
  return Json::array({Node(2, "系统", h(2), Json::array(), nullptr),
                      Node(1, "人事", h(1),
                           Json::array({Node(4, "报表", h(4), Json::array(), nullptr),
                                        Node(3, "档案", h(3), Json::array(),
                                             Json::array({Op(31, "查看", h(31))}))}),
                           Json::array({Op(12, "删除", h(12)), Op(11, "新增", h(11))}))});
}

TEST_F(PositionApi, RoleTreeMarksGrantsAndAppliesItsOwnIdRule) {
  SeedMenus();
  // Menu 3 and 2 granted, buttons 12 (under the ungranted menu 1) and 31; 99 names nothing.
  SeedPosition({.id = 7,
                .number = "R7",
                .name = "R",
                .menu_permit = "[3,2,99]",
                .button_permit = "[12,31]"});
  const Json granted = RoleTree({3, 2, 12, 31});
  struct Case {
    const char* body;
    std::string answer;
  };
  auto request = [](int64_t id, const char* idstr) { return Json{{"id", id}, {"idstr", idstr}}; };
  const Case cases[] = {
      {R"({"id":7})", Envelope(0, orgtest::kOk, granted)},
      {R"({"idstr":"x","id":7})", Envelope(0, orgtest::kOk, granted)},
      {R"({"idstr":"99999999999999999999","id":7})", Envelope(0, orgtest::kOk, granted)},
      {R"({"idstr":"+7","id":3})", Envelope(0, orgtest::kOk, granted)},
      {R"({"idstr":"x","id":0})", Envelope(105, orgtest::kQueryFailed, request(0, "x"))},
      {R"({"id":8})", Envelope(105, orgtest::kQueryFailed, request(8, ""))},
      {"{}", Envelope(101, kEmptyMsg, request(0, ""))},
      {R"({"id":"7","idstr":"x"})", Envelope(100, orgtest::kBadBody, request(0, "x"))},
      {"", Envelope(100, orgtest::kBadBody, request(0, ""))},
  };
  for (const auto& c : cases) EXPECT_EQ(Raw("getpositionrole", c.body), c.answer) << c.body;
}

TEST_F(PositionApi, RoleTreeOfUnreadableGrantsHoldsNothing) {
  SeedMenus();
  struct Case {
    std::optional<std::string> menus, buttons;
  };
  const Case cases[] = {{"null", "null"},
                        {"", ""},
                        {std::nullopt, std::nullopt},
                        {"[3,\"2\"]", "[12"},
                        {"{\"3\":1}", "12"}};
  int64_t id = 20;
  for (const auto& c : cases) {
    SeedPosition({.id = id,
                  .number = "R" + std::to_string(id),
                  .name = "R",
                  .menu_permit = c.menus,
                  .button_permit = c.buttons});
    EXPECT_EQ(Raw("getpositionrole", R"({"id":)" + std::to_string(id) + "}"),
              Envelope(0, orgtest::kOk, RoleTree({})))
        << c.menus.value_or("NULL");
    ++id;
  }
  // No menu at all: an empty tree.
  positiontest::TruncateMenus();
  EXPECT_EQ(Raw("getpositionrole", R"({"id":20})"), Envelope(0, orgtest::kOk, Json::array()));
}

// The statements one request runs, from the server's own counter.
class StatementCount {
 public:
  template <class F>
  static int64_t Of(F&& request) {
    const int64_t before = positiontest::SelectsRun();
    request();
    return positiontest::SelectsRun() - before;
  }
};

TEST_F(PositionApi, ListPageCostsTheSameStatementsWhateverItsSize) {
  MustExec(
      "INSERT INTO administrative_organization (id, name, time) "
      "SELECT seq, CONCAT('部门', seq), 1000 FROM seq_1_to_20");
  MustExec(
      "INSERT INTO position (id, number, name, duties, superior, department, time) "
      "SELECT seq, CONCAT('N', seq), CONCAT('P', seq), 1, 1 + seq % 50, 1 + seq % 20, 1000 "
      "FROM seq_1_to_100");
  ASSERT_EQ(StatementCount::Of([] {}), 0) << "reading the counter must not count";
  for (int size : {1, 10, 100}) {
    Json a;
    const int64_t n = StatementCount::Of(
        [&] { a = Call("positionlist", R"({"page":1,"pagesize":)" + std::to_string(size) + "}"); });
    ASSERT_EQ(a["data"]["count"], size);
    EXPECT_NE(a["data"]["list"][size - 1]["superiorname"], "");
    EXPECT_NE(a["data"]["list"][size - 1]["departmentname"], "");
    // The count, the page, the superiors and the departments.
    EXPECT_EQ(n, 4) << "page of " << size;
  }
}

// A menu chain far deeper than a handler's stack, and a loop out of reach: answered with the
// grants marked, and the service goes on serving.
TEST_F(PositionApi, RoleTreeOfAChainOfAnyDepth) {
  constexpr int kDepth = 30000;
  SeedPosition(
      {.id = 1, .number = "R1", .name = "R", .menu_permit = "[30000]", .button_permit = "[1]"});
  positiontest::SeedMenuChainAndLoop(kDepth);
  for (int round = 0; round < 2; ++round) {
    // Read into sorted objects: an ordered object copies its members as it grows, and here
    // "menuOperation" follows the whole subtree in "child".
    using Sorted = nlohmann::json;
    const Sorted a = Sorted::parse(Raw("getpositionrole", R"({"id":1})"));
    ASSERT_EQ(a["code"], 0);
    const Sorted* bottom = nullptr;
    EXPECT_EQ(positiontest::ChainDepth(a["data"], &bottom), kDepth);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(*bottom, Sorted::parse(R"({"id":30000,"title":"m30000","istrue":true,"child":[],)"
                                     R"("menuOperation":[{"id":1,"title":"o1","istrue":true}]})"));
    EXPECT_EQ(a["data"][0]["istrue"], false);
  }
}

TEST_F(PositionApi, RoleTreeCostsTheSameStatementsWhateverTheMenuCount) {
  SeedPosition(
      {.id = 1, .number = "R1", .name = "R", .menu_permit = "[1]", .button_permit = "[1]"});
  for (int menus : {1, 5, 50}) {
    positiontest::TruncateMenus();
    // A chain of menus, each with two buttons.
    positiontest::MasterExec(
        "INSERT INTO system_menu (m_id, m_title, m_parent, m_url) "
        "SELECT seq, CONCAT('m', seq), seq - 1, '' FROM seq_1_to_" +
        std::to_string(menus));
    positiontest::MasterExec(
        "INSERT INTO menu_operation (menu_id, oper_title) "
        "SELECT 1 + seq DIV 2, CONCAT('o', seq) FROM seq_0_to_" +
        std::to_string(2 * menus - 1));
    Json a;
    const int64_t n = StatementCount::Of([&] { a = Call("getpositionrole", R"({"id":1})"); });
    ASSERT_EQ(a["code"], 0) << a;
    Json deepest = a["data"][0];
    int depth = 1;
    while (!deepest["child"].empty()) {
      deepest = deepest["child"][0];
      ++depth;
    }
    EXPECT_EQ(depth, menus);
    EXPECT_EQ(deepest["menuOperation"].size(), 2u);
    // The position, the menus and the buttons of them all.
    EXPECT_EQ(n, 3) << menus << " menus";
  }
}

}  // namespace
