// Permission handlers of /permit over HTTP with a real token: the tree of enabled menus with
// their buttons, and the grants written into a position row, read back through the position's
// tree on /org.
#include <string>
#include <vector>

#include "org_fixture.hpp"
#include "position_fixture.hpp"
#include "support/database.hpp"
#include "token_fixture.hpp"

namespace {

using orgtest::BadBody;
using orgtest::Envelope;
using orgtest::Json;
using positiontest::SeedMenu;
using positiontest::SeedOperation;
using positiontest::SeedPosition;
using testsupport::MustExec;
using testsupport::Scalar;

// Each test starts with no positions, menus or buttons, seeds its own rows, sends a request
// through Permit and checks the answer text, the stored row, or both. Positions and menus live in
// different schemas, so SetUp clears them with separate helpers.
class PermitApi : public tokentest::ProtectedApiTest {
 protected:
  void SetUp() override {
    ProtectedApiTest::SetUp();
    testsupport::Truncate({"position"});
    positiontest::TruncateMenus();
  }

  // Returns the raw response body, so a test can compare it as exact text or parse it first.
  std::string Permit(const std::string& route, const std::string& body) const {
    return Protected("/permit/" + route, body);
  }
};

// A menu of the picker tree: the row's keys, its buttons, its children.
Json MenuNode(int64_t id, const char* title, int64_t parent, int64_t sort, Json buttons,
              Json child) {
  // Answers are compared as text, so the keys must be added in the order the service writes them.
  // The fixed values mirror SeedMenu: state 1 because disabled menus never appear, time 1000, and
  // a URL built from the id.
  Json j = Json::object();
  j["id"] = id;
  j["title"] = title;
  j["state"] = 1;
  j["parentId"] = parent;
  j["apiUrl"] = "/m" + std::to_string(id);
  j["time"] = 1000;
  j["eiteTime"] = 0;
  j["userId"] = 0;
  j["sort"] = sort;
  j["menupermit"] = std::move(buttons);
  // A leaf passes nullptr here and is written as null, whereas a menu without buttons carries an
  // empty array in menupermit.
  j["child"] = std::move(child);
  return j;
}

Json Button(int64_t id, int64_t menu, const char* title) {
  return Json{{"operId", id}, {"menuId", menu}, {"operTitle", title}};
}

TEST_F(PermitApi, MenuTreeOfEnabledMenusExactly) {
  SeedMenu(1, "人事", 0, 1, 1);
  SeedMenu(2, "系统", 0, 1, 1);  // same sort as 1: ascending id
  SeedMenu(3, "档案", 1, 1, 0);
  SeedMenu(4, "停用", 1, 2, 0);  // disabled: hides 5 below it
  SeedMenu(5, "子菜单", 4, 1, 0);
  SeedMenu(6, "报表", 0, 1, 0);
  SeedOperation(11, 1, "新增");
  SeedOperation(12, 1, "删除");
  SeedOperation(31, 3, "查看");
  SeedOperation(51, 5, "导出");
  // Siblings go by sort, then id: 6 has sort 0 and comes first although its id is highest, then 1
  // and 2 tie on sort 1. Menu 5 is enabled but sits under disabled 4, so neither it nor its button
  // 51 appears.
  Json tree = Json::array({
      MenuNode(6, "报表", 0, 0, Json::array(), nullptr),
      MenuNode(
          1, "人事", 0, 1, Json::array({Button(11, 1, "新增"), Button(12, 1, "删除")}),
          Json::array({MenuNode(3, "档案", 1, 0, Json::array({Button(31, 3, "查看")}), nullptr)})),
      MenuNode(2, "系统", 0, 1, Json::array(), nullptr),
  });
  EXPECT_EQ(Permit("permitlist", ""), Envelope(0, orgtest::kOk, tree));

  // No enabled menu: the tree is null.
  positiontest::MasterExec("UPDATE system_menu SET m_steat = 2 WHERE m_parent = 0");
  // Only the roots were switched off. Menu 3 is still enabled, but no path from the top reaches
  // it, so data is null and not an empty array.
  EXPECT_EQ(Permit("permitlist", "{}"), Envelope(0, orgtest::kOk, nullptr));

  // Behind the token check.
  Json no_token = Json::parse(testsupport::Post(svc_->port(), "/permit/permitlist", "{}").body);
  EXPECT_EQ(no_token["code"], 2001);
}

TEST_F(PermitApi, MenuTreeCostsTheSameStatementsWhateverTheMenuCount) {
  for (int menus : {1, 30}) {
    positiontest::TruncateMenus();
    // Parent seq DIV 2 gives a binary tree with menu 1 as its single root: 2 and 3 go under 1, and
    // 30 under 15.
    positiontest::MasterExec(
        "INSERT INTO system_menu (m_id, m_title, m_parent, m_url) "
        "SELECT seq, CONCAT('m', seq), seq DIV 2, '' FROM seq_1_to_" +
        std::to_string(menus));
    // The 90 buttons spread evenly, since both menu counts divide 90: one menu gets all 90, thirty
    // menus get 3 each.
    positiontest::MasterExec(
        "INSERT INTO menu_operation (menu_id, oper_title) "
        "SELECT 1 + seq % ?, 'o' FROM seq_1_to_90",
        menus);
    // The counter covers the whole server, so nothing else may run a SELECT between this reading
    // and the next one.
    const int64_t before = positiontest::SelectsRun();
    Json a = Json::parse(Permit("permitlist", ""));
    // The token check's client row, the menus and the buttons of them all.
    EXPECT_EQ(positiontest::SelectsRun() - before, 3) << menus << " menus";
    ASSERT_EQ(a["code"], 0);
    EXPECT_EQ(a["data"][0]["id"], 1);
    EXPECT_EQ(a["data"][0]["menupermit"].size(), 90u / menus);
  }
}

// A menu chain far deeper than a handler's stack, and a loop out of reach: answered, and the
// service goes on serving.
TEST_F(PermitApi, MenuTreeOfAChainOfAnyDepth) {
  constexpr int kDepth = 30000;
  positiontest::SeedMenuChainAndLoop(kDepth);
  // The second round shows that the service still answers after building the deep tree once.
  for (int round = 0; round < 2; ++round) {
    const Json a = Json::parse(Permit("permitlist", ""));
    ASSERT_EQ(a["code"], 0);
    const Json* bottom = nullptr;
    // ChainDepth gives -1 if a level has siblings or an unexpected id, so this also proves the
    // looped menus stayed out. It points bottom into a, which must outlive its use.
    EXPECT_EQ(positiontest::ChainDepth(a["data"], &bottom), kDepth);
    ASSERT_NE(bottom, nullptr);
    Json want =
        MenuNode(kDepth, "", kDepth - 1, 0, Json::array({Button(1, kDepth, "o1")}), nullptr);
    // The chain is inserted in bulk without SeedMenu's URL and time, so those two expectations are
    // overridden, along with the title.
    want["title"] = "m" + std::to_string(kDepth);
    want["apiUrl"] = "";
    want["time"] = 0;
    EXPECT_EQ(*bottom, want);
  }
}

TEST_F(PermitApi, AllotmentStoresTheTextsAndAnswersThemInBase64) {
  SeedPosition({.id = 7, .number = "P7", .name = "岗"});
  SeedMenu(1, "人事", 0);
  SeedOperation(11, 1, "新增");
  struct Case {
    const char* body;
    const char* menus;
    const char* buttons;
    const char* menus64;
    const char* buttons64;
  };
  // The cases overwrite the same row in turn. A list that is absent or null is stored as the text
  // null, replacing the earlier value, and repeated or negative ids are kept as sent. Key case
  // does not matter. The answer encodes the stored text itself: [1] becomes WzFd.
  const Case cases[] = {
      {R"({"id":"7","menupermit":[3,5],"buttonpermit":[]})", "[3,5]", "[]", "WzMsNV0=", "W10="},
      {R"({"ID":"7","MenuPermit":[1]})", "[1]", "null", "WzFd", "bnVsbA=="},
      {R"({"id":"7","menupermit":null,"buttonpermit":[11,11,-2]})", "null", "[11,11,-2]",
       "bnVsbA==", "WzExLDExLC0yXQ=="},
  };
  for (const auto& c : cases) {
    std::string body = Permit("positionallotment", c.body);
    Json a = Json::parse(body);
    ExpectNowish(a["data"]["time"]);
    Json want = Json::object();
    want["button_permit"] = c.buttons64;
    want["menu_permit"] = c.menus64;
    // The time comes from the service's clock, so it is checked for plausibility first and then
    // copied into the expected answer. The stored row must carry the same value.
    want["time"] = a["data"]["time"];
    EXPECT_EQ(body, Envelope(0, orgtest::kOk, want)) << c.body;
    // CONCAT_WS skips SQL NULL, so a column left NULL would shorten the result and could not pass
    // for the text null.
    EXPECT_EQ(Scalar("SELECT CONCAT_WS('|', menu_permit, button_permit, time) FROM position"),
              std::string(c.menus) + "|" + c.buttons + "|" + a["data"]["time"].dump())
        << c.body;
  }

  // Without buttons the position's tree holds no button; the menu stays granted.
  Permit("positionallotment", R"({"id":"7","menupermit":[1]})");
  Json role = Call("getpositionrole", R"({"id":7})");
  // The last case left button 11 granted, so a false button here shows that omitting buttonpermit
  // withdrew the earlier grant.
  EXPECT_EQ(role["data"][0]["istrue"], true) << role;
  EXPECT_EQ(role["data"][0]["menuOperation"][0]["istrue"], false) << role;
}

TEST_F(PermitApi, AllotmentRefusesInOrderAndWritesNothing) {
  SeedPosition(
      {.id = 7, .number = "P7", .name = "岗", .menu_permit = "[1]", .button_permit = "[2]"});
  struct Case {
    const char* body;
    std::string answer;
  };
  // A body that does not bind is refused first, then an empty or absent id with 101, then an id
  // matching no position with 107. Text that is not a number, such as x, ends like the unknown id
  // 8. The 101 answers carry an empty string as data, the 107 answers an empty object.
  const Case cases[] = {
      {"", BadBody()},
      {R"({"id":7,"menupermit":[1]})", BadBody()},  // the id is text
      {R"({"id":"7","menupermit":["1"]})", BadBody()},
      {R"({"id":"7","buttonpermit":[1.5]})", BadBody()},
      {R"({"id":"","menupermit":[1]})", Envelope(101, orgtest::kEmpty, "")},
      {R"({"menupermit":[1]})", Envelope(101, orgtest::kEmpty, "")},
      {R"({"id":"8","menupermit":[1]})", Envelope(107, orgtest::kNotFound, Json::object())},
      {R"({"id":"x","menupermit":[1]})", Envelope(107, orgtest::kNotFound, Json::object())},
  };
  for (const auto& c : cases) EXPECT_EQ(Permit("positionallotment", c.body), c.answer) << c.body;
  // One check after the loop is enough: any write by a refused request would change the row count,
  // the seeded permits or the seeded time of 1000.
  EXPECT_EQ(Scalar("SELECT CONCAT_WS('|', COUNT(*), MAX(menu_permit), MAX(button_permit), "
                   "MAX(time)) FROM position"),
            "1|[1]|[2]|1000");
}

}  // namespace
