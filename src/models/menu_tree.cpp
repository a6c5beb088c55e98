/*
 * Turns flat menu rows into nested trees and writes one of the two kinds as JSON. GetMenuOperation
 * reads the menus, gathers their buttons in one call, decodes the two grant texts and hands it all
 * to GetMenuPowerThree, whose nodes AppendPowerConfigJson can then write. MenuThreePermit builds
 * the other tree, which keeps the whole menu row and carries no grant marks. BuildForest does the
 * nesting for both; the code here fills one node at a time.
 */
#include "models/menu_tree.hpp"

#include <unordered_set>

#include "platform/record/forest.hpp"

namespace models {

using platform::record::Json;

std::vector<int64_t> DecodeGrants(std::string_view text) {
  // The last argument turns parse exceptions off, so malformed text comes back as a discarded
  // value for the check below instead of throwing.
  const Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
  std::vector<int64_t> ids;
  // One element that is not a 64-bit integer spoils the whole text, as a typed decode would.
  if (parsed.is_discarded() || !platform::record::FromJson(parsed, ids)) return {};
  return ids;
}

std::string EncodeGrants(const platform::record::OptionalIntList& ids) {
  if (!ids) return "null";
  return Json(*ids).dump();
}

std::vector<powerConfigList> GetMenuPowerThree(int64_t parent, const std::vector<SystemMenu>& menus,
                                               const std::vector<int64_t>& menu_grants,
                                               const std::vector<int64_t>& button_grants,
                                               const std::optional<OperationsByMenu>& operations) {
  const std::unordered_set<int64_t> menu_held(menu_grants.begin(), menu_grants.end());
  const std::unordered_set<int64_t> button_held(button_grants.begin(), button_grants.end());
  auto make = [&](const SystemMenu& m) {
    powerConfigList node;
    node.Id = m.Id;
    node.Title = m.Title;
    node.IsTrue = menu_held.contains(m.Id);
    if (operations) {
      // A menu with no entry and one with an empty list both leave MenuOperation unset, which is
      // written as null rather than [].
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
  auto q = QueryOf<SystemMenu>();
  // Menus with equal m_sort come with the larger m_id first, and the tree keeps this order among
  // siblings.
  q.Where("`m_steat` IN ?", std::vector<int64_t>{1, 2}).Order("m_sort asc").Order("m_id desc");
  if (!q.Find(menus).IsOk()) return std::nullopt;
  std::vector<int64_t> ids;
  ids.reserve(menus.size());
  for (const auto& m : menus) ids.push_back(m.Id);
  // A nullopt here does not fail the call: the tree is still built, with MenuOperation unset on
  // its nodes.
  const auto operations = MenuOperationsOf(ids, "oper_id desc");
  return GetMenuPowerThree(0, menus, DecodeGrants(menu_text), DecodeGrants(button_text),
                           operations);
}

namespace {
// The object is left without its closing brace, so a tree node can go on with child and
// menuOperation, while a button is closed at once by the caller.
void AppendPowerCont(std::string& out, const powerCont& c) {
  out += R"({"id":)";
  out += std::to_string(c.Id);
  out += R"(,"title":)";
  platform::record::AppendJsonString(out, c.Title);
  out += c.IsTrue ? R"(,"istrue":true)" : R"(,"istrue":false)";
}
}  // namespace

void AppendPowerConfigJson(std::string& out, const std::vector<powerConfigList>& nodes) {
  platform::record::AppendTreeJson(
      out, nodes, "[]",
      [](std::string& text, const powerConfigList& node) {
        AppendPowerCont(text, node);
        text += R"(,"child":)";
      },
      [](std::string& text, const powerConfigList& node) {
        text += R"(,"menuOperation":)";
        if (!node.MenuOperation) {
          text += "null}";
          return;
        }
        text += '[';
        for (size_t i = 0; i < node.MenuOperation->size(); ++i) {
          if (i) text += ',';
          AppendPowerCont(text, (*node.MenuOperation)[i]);
          text += '}';
        }
        text += "]}";
      });
}

std::vector<MenuPermitThree> MenuThreePermit(int64_t parent, const std::vector<SystemMenu>& menus,
                                             const std::optional<OperationsByMenu>& operations) {
  auto make = [&](const SystemMenu& m) {
    MenuPermitThree node;
    static_cast<SystemMenu&>(node) = m;
    // Three cases stay apart: nullopt for unread buttons, the list that was found, and otherwise
    // the value the node starts with.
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

}  // namespace models
