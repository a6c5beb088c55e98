// Trees from flat lists whose items name their parent's key (the organization tree, the menu
// trees), their JSON text, and their freeing. A tree's depth comes from stored data, so nothing
// here recurses over it: a fiber's stack is small and fixed. Stateless templates; safe from any
// thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::record {

// The children of a tree node, kept in the node's member Child. A plain nested std::vector frees a
// chain of n nodes n calls deep; this list frees its whole subtree with a work list instead.
// Copying a tree still copies it level by level: trees are moved, never copied, in the service.
template <class Node>
class TreeList : public std::vector<Node> {
 public:
  using std::vector<Node>::vector;
  TreeList() = default;
  TreeList(std::vector<Node>&& nodes) : std::vector<Node>(std::move(nodes)) {}  // NOLINT
  TreeList(const TreeList&) = default;
  TreeList(TreeList&&) noexcept = default;
  TreeList& operator=(const TreeList&) = default;
  TreeList& operator=(TreeList&&) noexcept = default;

  ~TreeList() {
    // A copying move would copy whole subtrees, level by level.
    static_assert(std::is_nothrow_move_constructible_v<Node>);
    if (this->empty()) return;
    // Every node below is moved onto the work list before it dies, so each node dies with an
    // empty Child and no destructor here runs more than one level deep.
    std::vector<Node> work;
    Unhook(*this, work);
    while (!work.empty()) {
      Node node = std::move(work.back());
      work.pop_back();
      Unhook(node.Child, work);
    }
  }

 private:
  static void Unhook(std::vector<Node>& from, std::vector<Node>& work) {
    work.insert(work.end(), std::make_move_iterator(from.begin()),
                std::make_move_iterator(from.end()));
    from.clear();
  }
};

// The key type of a forest: what parent(item) gives.
template <class Item, class ParentOf>
using ForestKey = std::remove_cvref_t<std::invoke_result_t<ParentOf&, const Item&>>;

// The node type of a forest: what make(item) gives.
template <class Item, class MakeNode>
using ForestNode = std::remove_cvref_t<std::invoke_result_t<MakeNode&, const Item&>>;

// The trees below root: a node for each item whose parent is root, in list order, each with
// the nodes of the items whose parent is its key below it, and so on. Items not reachable from
// root are left out. Each item is placed at most once: a node's children are placed together,
// then expanded depth first, so a parent chain that loops ends where it would first repeat,
// and the children of a key held by several items go under the first of them expanded.
//
// key(item) and parent(item) give the same hashable key type; make(item) gives a node without
// children; children(node) gives a reference to the node's std::vector<Node> (or TreeList<Node>,
// which also frees a deep result without recursion). Member pointers serve as well as lambdas.
// Linear in the list size and iterative, so a deep chain does not grow the call stack.
template <class Item, class KeyOf, class ParentOf, class MakeNode, class ChildrenOf>
std::vector<ForestNode<Item, MakeNode>> BuildForest(const ForestKey<Item, ParentOf>& root,
                                                    const std::vector<Item>& items, KeyOf key,
                                                    ParentOf parent, MakeNode make,
                                                    ChildrenOf children) {
  using Key = ForestKey<Item, ParentOf>;
  using Node = ForestNode<Item, MakeNode>;
  using Children = std::invoke_result_t<ChildrenOf&, Node&>;
  static_assert(std::is_lvalue_reference_v<Children> &&
                    std::is_base_of_v<std::vector<Node>, std::remove_reference_t<Children>>,
                "children(node) must give a reference to the node's std::vector<Node>");

  constexpr size_t kEnd = static_cast<size_t>(-1);
  // The items under each parent key, chained through next in list order: one array of links
  // instead of a vector per parent.
  struct Siblings {
    size_t first;
    size_t last;
    size_t count;
  };
  std::unordered_map<Key, Siblings> under;
  under.reserve(items.size());
  std::vector<size_t> next(items.size(), kEnd);
  for (size_t i = 0; i < items.size(); ++i) {
    auto [it, fresh] = under.try_emplace(std::invoke(parent, items[i]), Siblings{i, i, 1});
    if (fresh) continue;
    next[it->second.last] = i;
    it->second.last = i;
    ++it->second.count;
  }

  // Nodes waiting for their children, with their item. A child vector is reserved once and
  // filled once, so pointers into it stay valid until the build ends.
  std::vector<std::pair<Node*, size_t>> todo;
  auto place = [&](const Key& k, std::vector<Node>& out) {
    auto it = under.find(k);
    if (it == under.end() || it->second.count == 0) return;
    // Emptied on first use: this is what places an item at most once, and what keeps a key
    // held by many nodes (duplicates, loops) at one walk instead of one per node.
    Siblings s = std::exchange(it->second, Siblings{kEnd, kEnd, 0});
    out.reserve(out.size() + s.count);
    const size_t mark = todo.size();
    for (size_t i = s.first; i != kEnd; i = next[i]) {
      out.push_back(std::invoke(make, items[i]));
      todo.emplace_back(&out.back(), i);
    }
    // The first sibling goes on top, to be expanded first.
    std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(mark), todo.end());
  };

  std::vector<Node> roots;
  place(root, roots);
  while (!todo.empty()) {
    auto [node, i] = todo.back();
    todo.pop_back();
    place(std::invoke(key, items[i]), std::invoke(children, *node));
  }
  return roots;
}

// Writes nodes as JSON text, depth first with a work list instead of recursion: a JSON array of
// the nodes, each written as head(out, node), then its Child list written the same way, then
// tail(out, node). An empty list, at the top or below a node, is written as empty ("null" or
// "[]", as the answer's format has it).
template <class Node, class Head, class Tail>
void AppendTreeJson(std::string& out, const std::vector<Node>& nodes, std::string_view empty,
                    Head head, Tail tail) {
  struct Level {
    const std::vector<Node>* list;
    size_t next;
  };
  if (nodes.empty()) {
    out += empty;
    return;
  }
  std::vector<Level> stack;
  out += '[';
  stack.push_back({&nodes, 0});
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.list->size()) {
      out += ']';
      stack.pop_back();
      // The list just closed was the Child of its level's last node written.
      if (!stack.empty()) tail(out, (*stack.back().list)[stack.back().next - 1]);
      continue;
    }
    if (top.next > 0) out += ',';
    const Node& node = (*top.list)[top.next++];
    head(out, node);
    if (node.Child.empty()) {
      out += empty;
      tail(out, node);
    } else {
      out += '[';
      stack.push_back({&node.Child, 0});  // top is not used past this point
    }
  }
}

}  // namespace platform::record
