// The generic forest builder over text keys: sibling order, unreachable items, loops and
// repeated keys placing each item once, a deep chain built without recursion, and a deep tree
// of TreeList children written and freed on a fiber's stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/concurrency/fiber.hpp"
#include "platform/record/forest.hpp"

namespace {

struct Item {
  std::string key;
  std::string parent;
};

struct Node {
  std::string key;
  std::vector<Node> kids;
};

std::vector<Node> Build(const std::string& root, const std::vector<Item>& items) {
  return platform::record::BuildForest(
      root, items, &Item::key, &Item::parent,
      [](const Item& item) {
        return Node{item.key, {}};
      },
      &Node::kids);
}

// "a(b,c(d))": keys with their children in brackets, siblings in order.
std::string Shape(const std::vector<Node>& nodes) {
  std::string out;
  for (const auto& n : nodes) {
    if (!out.empty()) out += ',';
    out += n.key;
    if (!n.kids.empty()) out += '(' + Shape(n.kids) + ')';
  }
  return out;
}

TEST(Forest, ShapesFromLists) {
  struct Case {
    const char* name;
    std::string root;
    std::vector<Item> items;
    std::string shape;
  };
  const Case cases[] = {
      {"empty list", "", {}, ""},
      {"no item under the root", "x", {{"a", ""}}, ""},
      // Children listed before their parents, interleaved with other branches; wide levels
      // under several nodes would expose a child vector that moves while it is being filled.
      {"siblings keep list order",
       "",
       {{"c", "a"},
        {"a", ""},
        {"f", "b"},
        {"d", "a"},
        {"b", ""},
        {"g", "b"},
        {"e", "a"},
        {"h", "d"},
        {"i", "d"}},
       "a(c,d(h,i),e),b(f,g)"},
      {"items under a missing parent are left out", "", {{"a", ""}, {"z", "q"}, {"y", "z"}}, "a"},
      {"a subtree as the root", "a", {{"a", ""}, {"b", "a"}, {"c", "b"}}, "b(c)"},
      {"loop out of reach of the root", "", {{"r", ""}, {"a", "b"}, {"b", "a"}}, "r"},
      {"root inside a loop", "a", {{"b", "a"}, {"a", "b"}}, "b(a)"},
      {"item that is its own parent", "a", {{"a", "a"}}, "a"},
      // The loop comes back to the root after its other children were placed: c stays a root.
      {"loop back to the root's other children",
       "a",
       {{"b", "a"}, {"c", "a"}, {"a", "b"}},
       "b(a),c"},
      // A second item keyed a closes a loop below the root; a's children go under the first a.
      {"loop below the root through a repeated key",
       "",
       {{"a", ""}, {"b", "a"}, {"a", "b"}},
       "a(b(a))"},
      {"repeated key: children under the first one expanded",
       "",
       {{"a", ""}, {"a", ""}, {"c", "a"}},
       "a(c),a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shape(Build(c.root, c.items)), c.shape) << c.name;
}

TEST(Forest, DeepChainDoesNotGrowTheStack) {
  constexpr int kDepth = 100000;
  std::vector<Item> items;
  items.reserve(kDepth);
  // Listed deepest first, so the index cannot follow list order by luck.
  for (int i = kDepth; i >= 1; --i) items.push_back({std::to_string(i), std::to_string(i - 1)});

  auto level = Build("0", items);
  // Walked and taken apart a level at a time: both a recursive walk and the nested vectors'
  // own destructor would recurse 100 000 deep.
  int depth = 0;
  while (!level.empty()) {
    ASSERT_EQ(level.size(), 1u) << "at depth " << depth;
    ++depth;
    ASSERT_EQ(level[0].key, std::to_string(depth));
    std::vector<Node> below = std::move(level[0].kids);
    level = std::move(below);
  }
  EXPECT_EQ(depth, kDepth);
}

struct Kept {
  std::string key;
  platform::record::TreeList<Kept> Child;
};

TEST(Forest, DeepTreeListIsWrittenAndFreedOnAFiber) {
  constexpr int kDepth = 100000;
  std::vector<Item> items;
  for (int i = kDepth; i >= 1; --i) items.push_back({std::to_string(i), std::to_string(i - 1)});
  // A second branch under the root, so that freeing also meets siblings.
  items.push_back({"x", "0"});
  std::string text;
  size_t after_move = 0;
  {
    platform::concurrency::FiberThread loop;
    loop.Spawn([&] {
      auto tree = platform::record::BuildForest(
          std::string("0"), items, &Item::key, &Item::parent,
          [](const Item& item) {
            return Kept{item.key, {}};
          },
          &Kept::Child);
      platform::record::AppendTreeJson(
          text, tree, "null", [](std::string& out, const Kept& n) { out += "{" + n.key + ":"; },
          [](std::string& out, const Kept&) { out += '}'; });
      // Moving a deep subtree out and freeing the rest, then the subtree.
      platform::record::TreeList<Kept> below = std::move(tree[0].Child[0].Child);
      tree.clear();
      after_move = below.size();
    });
  }
  EXPECT_EQ(after_move, 1u);
  std::string expected;
  for (int i = 1; i <= kDepth; ++i) expected += "[{" + std::to_string(i) + ":";
  expected += "null}";
  for (int i = 1; i < kDepth; ++i) expected += "]}";
  expected += ",{x:null}]";
  EXPECT_EQ(text, expected);
}

}  // namespace
