// The two menu trees: every enabled menu with its buttons (for picking grants, the permission
// handlers), and every enabled or disabled menu with one position's grants marked (the position
// handlers); and the grant texts stored in a position row. Both trees read the buttons of all
// their menus with one query and are built by the forest builder, so each menu is placed at most
// once whatever its parent chain; both are built, written and freed without recursion, whatever
// their depth. Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/access_control.hpp"
#include "platform/record/forest.hpp"
#include "platform/record/json.hpp"

namespace models {

// A menu or a button with whether the position holds it.
struct powerCont {
  int64_t Id = 0;
  std::string Title{};
  bool IsTrue = false;
};

// A node of a position's tree. MenuOperation is nullopt (null in JSON) when the menu has no
// buttons or they could not be read.
struct powerConfigList : powerCont {
  platform::record::TreeList<powerConfigList> Child{};
  std::optional<std::vector<powerCont>> MenuOperation{};
};

// A stored grant text as ids: anything but a JSON array of 64-bit integers ("", "null", bad
// text) grants nothing.
std::vector<int64_t> DecodeGrants(std::string_view text);

// A grant list as the JSON encoder writes it: "[3,5]", "[]", and "null" for a list not sent.
std::string EncodeGrants(const platform::record::OptionalIntList& ids);

// The nodes under parent, in the order of menus, with the grants marked; a grant is a mark,
// never a filter. operations holds each menu's buttons in their order (nullopt: unread).
std::vector<powerConfigList> GetMenuPowerThree(int64_t parent, const std::vector<SystemMenu>& menus,
                                               const std::vector<int64_t>& menu_grants,
                                               const std::vector<int64_t>& button_grants,
                                               const std::optional<OperationsByMenu>& operations);

// The tree of every menu in state 1 or 2 (by m_sort, then newest first) with the grants of the
// two stored texts marked; nullopt when the menus cannot be read.
std::optional<std::vector<powerConfigList>> GetMenuOperation(std::string_view menu_text,
                                                             std::string_view button_text);

// The nodes as JSON text, an array; each node as id, title, istrue, child (an empty list when
// none) and menuOperation.
void AppendPowerConfigJson(std::string& out, const std::vector<powerConfigList>& nodes);

// The nodes under parent in the order of menus, each with its buttons (an empty list when it
// has none, nullopt when they could not be read) and its children.
std::vector<MenuPermitThree> MenuThreePermit(int64_t parent, const std::vector<SystemMenu>& menus,
                                             const std::optional<OperationsByMenu>& operations);

}  // namespace models
