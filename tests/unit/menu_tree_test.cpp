// The grant texts and the two menu trees built from rows already read: the JSON form of each
// tree (null against empty), marks that never filter, order kept, unreadable buttons, and menu
// chains far deeper than a fiber's stack allows.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "models/menu_tree.hpp"
#include "platform/concurrency/fiber.hpp"
#include "platform/record/json.hpp"

namespace {

using models::DecodeGrants;
using models::EncodeGrants;
using models::MenuOperation;
using models::OperationsByMenu;
using models::SystemMenu;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

SystemMenu Menu(int64_t id, int64_t parent) {
  SystemMenu m;
  m.Id = id;
  m.ParentId = parent;
  m.Title = "m" + std::to_string(id);
  m.State = 1;
  return m;
}

MenuOperation Op(int64_t id, int64_t menu) {
  return {.OperId = id, .MenuId = menu, .OperTitle = "o" + std::to_string(id)};
}

std::string PowerText(const std::vector<models::powerConfigList>& nodes) {
  std::string out;
  models::AppendPowerConfigJson(out, nodes);
  return out;
}

std::string MenuText(const std::vector<models::MenuPermitThree>& nodes) {
  std::string out;
  models::AppendMenuThreeJson(out, nodes);
  return out;
}

TEST(Grants, TextsThatAreNotAListOfIntegersGrantNothing) {
  struct Case {
    const char* text;
    std::vector<int64_t> ids;
  };
  const Case cases[] = {
      {"[3,5]", {3, 5}},
      {" [ 5 , 3 , 5 ] ", {5, 3, 5}},  // order and repeats as stored
      {"[]", {}},
      {"", {}},
      {"null", {}},
      {"[3,\"5\"]", {}},  // one bad element spoils the list
      {"[1.5]", {}},
      {"[true]", {}},
      {"{\"a\":1}", {}},
      {"3", {}},
      {"[3,5", {}},
      {"[3]x", {}},
      {"[-1,9223372036854775807]", {-1, kMax}},
      {"[9223372036854775808]", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeGrants(c.text), c.ids) << c.text;
}

TEST(Grants, EncodedAsTheJsonEncoderWritesAListAndReadBackUnchanged) {
  struct Case {
    platform::record::OptionalIntList ids;
    const char* text;
  };
  const Case cases[] = {
      {std::nullopt, "null"},
      {std::vector<int64_t>{}, "[]"},
      {std::vector<int64_t>{3, 5}, "[3,5]"},
      {std::vector<int64_t>{5, 5, -2, kMax}, "[5,5,-2,9223372036854775807]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeGrants(c.ids), c.text);
    EXPECT_EQ(DecodeGrants(EncodeGrants(c.ids)), c.ids.value_or(std::vector<int64_t>{}));
  }
}

// 1 (buttons 12, 11) and 2 are top menus, 3 sits under 1, 4 under a menu that was not read.
const std::vector<SystemMenu> kMenus = {Menu(2, 0), Menu(1, 0), Menu(4, 9), Menu(3, 1)};
const OperationsByMenu kOps = {{1, {Op(12, 1), Op(11, 1)}}, {3, {Op(31, 3)}}};

TEST(PositionTree, GrantsAreMarksAndEveryFormIsExact) {
  // Menu 3 and button 12 granted, their menu 1 not; 99 and 98 name nothing.
  auto tree = models::GetMenuPowerThree(0, kMenus, {3, 99}, {12, 98}, kOps);
  EXPECT_EQ(PowerText(tree),
            R"([{"id":2,"title":"m2","istrue":false,"child":[],"menuOperation":null},)"
            R"({"id":1,"title":"m1","istrue":false,"child":[)"
            R"({"id":3,"title":"m3","istrue":true,"child":[],"menuOperation":)"
            R"([{"id":31,"title":"o31","istrue":false}]}],"menuOperation":)"
            R"([{"id":12,"title":"o12","istrue":true},{"id":11,"title":"o11","istrue":false}]}])");
}

TEST(PositionTree, UnreadButtonsAndEmptyInputs) {
  struct Case {
    const char* name;
    std::vector<SystemMenu> menus;
    std::optional<OperationsByMenu> ops;
    const char* json;
  };
  const Case cases[] = {
      {"no menus", {}, kOps, "[]"},
      {"buttons unread",
       {Menu(1, 0)},
       std::nullopt,
       R"([{"id":1,"title":"m1","istrue":true,"child":[],"menuOperation":null}])"},
      {"an empty button list reads as none",
       {Menu(1, 0)},
       OperationsByMenu{{1, {}}},
       R"([{"id":1,"title":"m1","istrue":true,"child":[],"menuOperation":null}])"},
      // A menu that is its own parent, or id 0 under 0, ends the walk instead of looping.
      {"self loop",
       {Menu(5, 5), Menu(0, 0)},
       OperationsByMenu{},
       R"([{"id":0,"title":"m0","istrue":false,"child":[],"menuOperation":null}])"},
  };
  for (const auto& c : cases) {
    auto tree = models::GetMenuPowerThree(0, c.menus, {1}, {}, c.ops);
    EXPECT_EQ(PowerText(tree), c.json) << c.name;
  }
}

TEST(PickerTree, LeavesHaveNullChildAndButtonsAreNullOnlyWhenUnread) {
  auto tree = models::MenuThreePermit(0, kMenus, kOps);
  const std::string menu_keys = R"("state":1,"parentId":%P,"apiUrl":"","time":0,"eiteTime":0,)"
                                R"("userId":0,"sort":0,)";
  auto keys = [&](int64_t parent) {
    std::string s = menu_keys;
    s.replace(s.find("%P"), 2, std::to_string(parent));
    return s;
  };
  EXPECT_EQ(MenuText(tree),
            R"([{"id":2,"title":"m2",)" + keys(0) + R"("menupermit":[],"child":null},)" +
                R"({"id":1,"title":"m1",)" + keys(0) +
                R"("menupermit":[{"operId":12,"menuId":1,"operTitle":"o12"},)" +
                R"({"operId":11,"menuId":1,"operTitle":"o11"}],"child":[)" +
                R"({"id":3,"title":"m3",)" + keys(1) +
                R"("menupermit":[{"operId":31,"menuId":3,"operTitle":"o31"}],"child":null}]}])");

  auto unread = models::MenuThreePermit(0, {Menu(1, 0)}, std::nullopt);
  EXPECT_EQ(MenuText(unread),
            R"([{"id":1,"title":"m1",)" + keys(0) + R"("menupermit":null,"child":null}])");
  EXPECT_EQ(MenuText(models::MenuThreePermit(0, {}, kOps)), "null");
  EXPECT_EQ(MenuText(models::MenuThreePermit(0, {Menu(4, 9)}, kOps)), "null");
}

// Both trees built, written and freed on a fiber, over a menu chain listed deepest first whose
// top also hangs under its bottom: a recursive step anywhere would overflow the fiber's stack.
TEST(MenuTrees, ChainsFarDeeperThanAFiberStackOnAFiber) {
  constexpr int kDepth = 50000;
  std::vector<SystemMenu> menus;
  for (int id = kDepth; id >= 1; --id) menus.push_back(Menu(id, id - 1));
  menus.push_back(Menu(1, kDepth));
  const OperationsByMenu ops = {{kDepth, {Op(7, kDepth)}}};
  std::string power;
  std::string picker;
  {
    platform::concurrency::FiberThread loop;
    loop.Spawn([&] {
      models::AppendPowerConfigJson(power, models::GetMenuPowerThree(0, menus, {1}, {7}, ops));
      models::AppendMenuThreeJson(picker, models::MenuThreePermit(0, menus, ops));
    });
  }
  struct Case {
    const char* name;
    const std::string& text;
    std::string head;
    std::string bottom;  // the last node of the chain, up to its closing
    std::string closing;
  };
  const Case cases[] = {
      {"position tree", power, R"([{"id":1,"title":"m1","istrue":true,"child":[)",
       R"({"id":1,"title":"m1","istrue":true,"child":[],"menuOperation":null}],)"
       R"("menuOperation":[{"id":7,"title":"o7","istrue":true}]})",
       R"(],"menuOperation":null})"},
      {"picker tree", picker, R"([{"id":1,"title":"m1","state":1,"parentId":0,)",
       R"("menupermit":[],"child":null}]})", "]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string end = c.bottom;
    for (int i = 1; i < kDepth; ++i) end += c.closing;
    end += ']';
    ASSERT_GT(c.text.size(), end.size());
    EXPECT_EQ(c.text.substr(0, c.head.size()), c.head);
    EXPECT_EQ(c.text.substr(c.text.size() - end.size()), end);
  }
}

}  // namespace
