// The organization tree builder and its JSON form: sibling order, unreachable items, null
// children, loops in the superior chain, agreement with the plain recursive definition and its
// recursive rendering byte for byte, and a chain far deeper than a fiber's stack allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "models/organization_out.hpp"
#include "models/organization_rules.hpp"
#include "platform/concurrency/fiber.hpp"
#include "platform/record/json.hpp"

namespace {

using models::govThree;
using models::GovThreeList;
using models::OutGovCont;
using platform::record::Json;

std::string Text(const std::vector<govThree>& nodes) {
  std::string out;
  models::AppendGovThreeJson(out, nodes);
  return out;
}

// The rendering the text writer must match: each node as a JSON value, serialised at the end.
Json RecursiveJson(const std::vector<govThree>& nodes) {
  if (nodes.empty()) return nullptr;
  Json out = Json::array();
  for (const auto& n : nodes) {
    Json node = Json::object();
    platform::record::AppendFields<OutGovCont>(node, n, OutGovCont::Desc());
    node["child"] = RecursiveJson(n.Child);
    out.push_back(std::move(node));
  }
  return out;
}

OutGovCont Org(int64_t id, int64_t superior) {
  OutGovCont o;
  o.Id = id;
  o.Superior = superior;
  o.Name = "单位" + std::to_string(id);
  return o;
}

// "1(2,3(4))": ids with their children in brackets, siblings in order.
std::string Shape(const std::vector<govThree>& nodes) {
  std::string out;
  for (const auto& n : nodes) {
    if (!out.empty()) out += ',';
    out += std::to_string(n.Id);
    if (!n.Child.empty()) out += '(' + Shape(n.Child) + ')';
  }
  return out;
}

// The definition the builder must agree with: every level scans the whole list.
std::vector<govThree> Recursive(int64_t parent, const std::vector<OutGovCont>& list) {
  std::vector<govThree> out;
  for (const auto& item : list)
    if (item.Superior == parent) out.push_back(govThree{item, Recursive(item.Id, list)});
  return out;
}

TEST(GovThree, EmptyListGivesNoNodesWrittenAsNull) {
  auto tree = GovThreeList(0, {});
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(Text(tree), "null");
}

TEST(GovThree, ForestKeepsListOrderAndLeavesOutUnreachableItems) {
  // 7 hangs under 99, which is not in the list.
  std::vector<OutGovCont> list = {Org(3, 1), Org(1, 0), Org(7, 99), Org(2, 1),
                                  Org(4, 3), Org(5, 0), Org(6, 3)};
  EXPECT_EQ(Shape(GovThreeList(0, list)), "1(3(4,6),2),5");
  EXPECT_EQ(Shape(GovThreeList(3, list)), "4,6");
  EXPECT_EQ(Shape(GovThreeList(99, list)), "7");
  EXPECT_EQ(Shape(GovThreeList(4, list)), "");
}

TEST(GovThree, JsonHasTheRecordFieldsThenChildNullForLeaves) {
  OutGovCont root = Org(1, 0);
  root.Number = "ZG";
  root.ClassName = "集团";
  root.Level = 1;
  auto json = Json::parse(Text(GovThreeList(0, {Org(2, 1), root})));
  ASSERT_TRUE(json.is_array());
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0]["child"][0]["child"], nullptr);
  json[0]["child"] = "children";
  EXPECT_EQ(json[0].dump(),
            R"({"id":1,"number":"ZG","name":"单位1","superior":0,"organizationtype":0,)"
            R"("abbreviation":"","time":0,"state":0,"wechatorganizationid":0,"superiorsun":"",)"
            R"("schoole":0,"kingdeeid":"","ispower":0,"classname":"集团","level":1,)"
            R"("child":"children"})");
}

TEST(GovThree, LoopsInTheSuperiorChainEndWithEachItemOnce) {
  struct Case {
    const char* name;
    int64_t parent;
    std::vector<OutGovCont> list;
    std::string shape;
  };
  const Case cases[] = {
      // The parent itself sits in the loop 5 -> 6 -> 5.
      {"two-item loop through the parent", 5, {Org(6, 5), Org(5, 6)}, "6(5)"},
      {"item that is its own superior", 3, {Org(3, 3)}, "3"},
      // Roots are placed before the loop comes back to the parent: 8 stays a root.
      {"loop back to the parent's other children", 5, {Org(6, 5), Org(8, 5), Org(5, 6)}, "6(5),8"},
      {"loop out of reach of the root", 0, {Org(1, 0), Org(7, 8), Org(8, 7)}, "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shape(GovThreeList(c.parent, c.list)), c.shape) << c.name;
}

TEST(GovThree, AgreesWithTheRecursiveDefinitionOnRandomForests) {
  // Names the writer must escape or repair exactly as the serialiser does.
  const std::string names[] = {"单位",
                               "a\"b\\c",
                               "tab\there",
                               "\x01",
                               "bad \xff\xfe utf-8",
                               "cut \xe4\xb8",
                               "\xed\xa0\x80 surrogate",
                               "\x7f",
                               ""};
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    // Ids 1..n in a random order; each superior is a smaller id (or 0, or a missing id), so
    // there is no loop and the recursive definition ends.
    int n = 1 + static_cast<int>(rng() % 60);
    std::vector<OutGovCont> list;
    for (int id = 1; id <= n; ++id) {
      int64_t superior = rng() % 4 == 0 ? 0 : static_cast<int64_t>(rng() % id);
      if (rng() % 20 == 0) superior = 1000 + id;
      list.push_back(Org(id, superior));
      list.back().Name = names[rng() % std::size(names)];
      list.back().Time = static_cast<int64_t>(rng()) - (int64_t{1} << 31);
    }
    std::shuffle(list.begin(), list.end(), rng);
    for (int64_t parent : {int64_t{0}, int64_t{1}, int64_t{2}}) {
      auto fast = GovThreeList(parent, list);
      EXPECT_EQ(Shape(fast), Shape(Recursive(parent, list))) << "round " << round;
      EXPECT_EQ(Text(fast), platform::record::Dump(RecursiveJson(Recursive(parent, list))));
    }
  }
}

// Built, written and freed on a fiber, whose stack is what a handler has: a recursive step at
// any of the three would overflow it long before the end of the chain.
TEST(GovThree, ChainsAndLoopsFarDeeperThanAFiberStackOnAFiber) {
  constexpr int kDepth = 50000;
  // The chain listed deepest first; its top also hangs under its bottom, so the links loop.
  std::vector<OutGovCont> list;
  for (int id = kDepth; id >= 1; --id) list.push_back(Org(id, id - 1));
  list.push_back(Org(1, kDepth));
  std::string text;
  size_t roots = 0;
  {
    platform::concurrency::FiberThread loop;
    loop.Spawn([&] {
      auto tree = GovThreeList(0, list);
      roots = tree.size();
      models::AppendGovThreeJson(text, tree);
    });
  }
  // 1 under 0, then 2 .. kDepth, and the second 1 under kDepth, where the walk stops.
  EXPECT_EQ(roots, 1u);
  std::string closing = R"("child":null})";
  for (int i = 0; i < kDepth; ++i) closing += "]}";
  closing += ']';
  ASSERT_GT(text.size(), closing.size());
  EXPECT_EQ(text.substr(0, 8), R"([{"id":1)");
  EXPECT_EQ(text.substr(text.size() - closing.size()), closing);
  const Json parsed = Json::parse(text);
  const Json* node = &parsed;
  int depth = 0;
  while (node->is_array()) {
    ASSERT_EQ(node->size(), 1u);
    node = &(*node)[0]["child"];
    ++depth;
  }
  EXPECT_EQ(depth, kDepth + 1);
}

}  // namespace
