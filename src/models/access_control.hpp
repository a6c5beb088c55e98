// Access-control tables: the API clients that may obtain tokens (HR schema), and the menu tree
// with the buttons under each menu (main schema). The service only reads them. Plain records;
// their operations are stateless and safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/table.hpp"
#include "platform/record/forest.hpp"
#include "platform/record/json.hpp"

namespace models {

// A client system that may obtain API tokens; Password holds its keyed digest, never the
// plain password.
struct EmpowerUser {
  int64_t Id = 0;
  std::string UserKey{};
  std::string Password{};
  std::string Name{};
  int64_t State = 0;
  int64_t Time = 0;
  int64_t EiteTime = 0;
  std::string VerificationCode{};

  HR_TABLE_OPERATIONS(EmpowerUser)
};

// The row a token is issued or checked against. An account may have several rows (an old,
// disabled one beside its successor): of those with this password digest, an enabled one,
// else another, whose state says why the client is refused. Reads the state and the
// verification code; "record not found" when no row matches.
platform::mysql::Status FindClient(std::string_view user_key, std::string_view password_digest,
                                   EmpowerUser& out);

struct SystemMenu {
  int64_t Id = 0;
  std::string Title{};
  int64_t State = 0;
  int64_t ParentId = 0;
  std::string ApiUrl{};
  int64_t Time = 0;
  int64_t EiteTime = 0;
  int64_t UserId = 0;
  int64_t Sort = 0;

  HR_TABLE_OPERATIONS(SystemMenu)
};

struct MenuOperation {
  int64_t OperId = 0;
  int64_t MenuId = 0;
  std::string OperTitle{};

  HR_TABLE_OPERATIONS(MenuOperation)
};

// A menu with its buttons. The table operations read system_menu and fill only the menu
// fields; the handlers fill MenuPermit themselves. An empty list until then; nullopt (null in
// JSON) when the buttons could not be read.
struct SystemMenuOperation : SystemMenu {
  std::optional<std::vector<MenuOperation>> MenuPermit = std::vector<MenuOperation>{};

  HR_TABLE_OPERATIONS(SystemMenuOperation)
};

// A node of the menu tree: a menu with its buttons and its child menus.
struct MenuPermitThree : SystemMenuOperation {
  platform::record::TreeList<MenuPermitThree> Child{};

  HR_TABLE_OPERATIONS(MenuPermitThree)
};

// JSON forms: the menu's keys at the top level, then "menupermit" (null when the buttons could
// not be read), and for a node "child": the child nodes, or null when there are none.
platform::record::Json ToJson(const SystemMenuOperation& menu);
// The nodes as JSON text: an array, null when there are none. Any depth.
void AppendMenuThreeJson(std::string& out, const std::vector<MenuPermitThree>& nodes);

// The buttons of each of menu_ids, read with one query, in the order given (empty: the
// database's order), grouped by menu; a menu without buttons has no entry. nullopt when the
// read fails.
using OperationsByMenu = std::unordered_map<int64_t, std::vector<MenuOperation>>;
std::optional<OperationsByMenu> MenuOperationsOf(const std::vector<int64_t>& menu_ids,
                                                 std::string_view order = {});

}  // namespace models
