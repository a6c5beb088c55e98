/*
 * Builds menu trees for granting permissions and converts grant lists to and from their stored
 * JSON text. GetMenuOperation reads the menus and their operations, decodes both grant texts and
 * has GetMenuPowerThree mark what is held; PowerConfigJson then turns such a tree into JSON.
 * MenuThreePermit builds the other kind of tree, with whole menu rows and no marks. Both builders
 * work on rows already read and leave the nesting to BuildForest.
 */
#include "api/version1/permitpowerapi/menu_tree.hpp"

#include <unordered_set>

#include "platform/record/forest.hpp"

namespace permitpowerapi {

using models::MenuOperation;
using models::MenuPermitThree;
using models::OperationsByMenu;
using models::SystemMenu;

std::vector<int64_t> DecodeGrants(std::string_view text) {
  // With exceptions switched off, broken text gives a discarded value, which the check below turns
  // into no grants. "[3,5]" gives 3 and 5.
  const Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
  std::vector<int64_t> ids;
  // One element that is not a 64-bit integer spoils the whole text, as a typed decode would.
  if (parsed.is_discarded() || !platform::record::detail::Assign(parsed, ids)) return {};
  return ids;
}

std::string EncodeGrants(const platform::record::OptionalIntList& ids) {
  // A list that is absent is written as null and an empty one as [], so the two stay distinct in
  // the text.
  if (!ids) return "null";
  return Json(*ids).dump();
}

std::vector<powerConfigList> GetMenuPowerThree(int64_t parent, const std::vector<SystemMenu>& menus,
                                               const std::vector<int64_t>& menu_grants,
                                               const std::vector<int64_t>& button_grants,
                                               const std::optional<OperationsByMenu>& operations) {
  // Sets make each mark a single lookup, however long the grant lists are.
  const std::unordered_set<int64_t> menu_held(menu_grants.begin(), menu_grants.end());
  const std::unordered_set<int64_t> button_held(button_grants.begin(), button_grants.end());
  auto make = [&](const SystemMenu& m) {
    powerConfigList node;
    node.Id = m.Id;
    node.Title = m.Title;
    node.IsTrue = menu_held.contains(m.Id);
    if (operations) {
      // A menu without operations keeps MenuOperation unset, as does every menu when operations is
      // absent; PowerConfigJson writes that as null.
      if (auto it = operations->find(m.Id); it != operations->end() && !it->second.empty()) {
        auto& list = node.MenuOperation.emplace();
        list.reserve(it->second.size());
        for (const auto& op : it->second)
          list.push_back({op.OperId, op.OperTitle, button_held.contains(op.OperId)});
      }
    }
    return node;
  };
  return platform::record::BuildForest(parent, menus, &SystemMenu::Id, &SystemMenu::ParentId, make,
                                       &powerConfigList::Child);
}

std::optional<std::vector<powerConfigList>> GetMenuOperation(std::string_view menu_text,
                                                             std::string_view button_text) {
  std::vector<SystemMenu> menus;
  auto q = models::QueryOf<SystemMenu>();
  q.Where("`m_steat` IN ?", std::vector<int64_t>{1, 2}).Order("m_sort asc").Order("m_id desc");
  // Without menus there is no tree, whereas operations that are absent below still give one, with
  // no buttons on it.
  if (!q.Find(menus).IsOk()) return std::nullopt;
  std::vector<int64_t> ids;
  ids.reserve(menus.size());
  for (const auto& m : menus) ids.push_back(m.Id);
  const auto operations = models::MenuOperationsOf(ids, "oper_id desc");
  return GetMenuPowerThree(0, menus, DecodeGrants(menu_text), DecodeGrants(button_text),
                           operations);
}

namespace {
Json PowerContJson(const powerCont& c) {
  Json out = Json::object();
  out["id"] = c.Id;
  out["title"] = c.Title;
  out["istrue"] = c.IsTrue;
  return out;
}
}  // namespace

Json PowerConfigJson(const std::vector<powerConfigList>& nodes) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(nodes.size());
  for (const auto& n : nodes) {
    Json node = PowerContJson(n);
    // The recursion ends at a leaf, whose empty list gives "child": [].
    node["child"] = PowerConfigJson(n.Child);
    if (n.MenuOperation) {
      Json ops = Json::array();
      for (const auto& op : *n.MenuOperation) ops.push_back(PowerContJson(op));
      node["menuOperation"] = std::move(ops);
    } else {
      node["menuOperation"] = nullptr;
    }
    out.push_back(std::move(node));
  }
  return out;
}

std::vector<MenuPermitThree> MenuThreePermit(int64_t parent, const std::vector<SystemMenu>& menus,
                                             const std::optional<OperationsByMenu>& operations) {
  auto make = [&](const SystemMenu& m) {
    MenuPermitThree node;
    // Copies the menu's own columns into the base part of the node and leaves Child and MenuPermit
    // alone.
    static_cast<SystemMenu&>(node) = m;
    // Absent operations clear MenuPermit on every node. When they are present, a menu that has
    // none keeps the value a new node starts with.
    if (!operations) {
      node.MenuPermit = std::nullopt;
    } else if (auto it = operations->find(m.Id); it != operations->end()) {
      node.MenuPermit = it->second;
    }
    return node;
  };
  return platform::record::BuildForest(parent, menus, &SystemMenu::Id, &SystemMenu::ParentId, make,
                                       &MenuPermitThree::Child);
}

}  // namespace permitpowerapi
