// Access-control tables: the API clients that may obtain tokens (HR schema), and the menu tree
// with the buttons under each menu (main schema). The service only reads them. Plain records;
// their operations are stateless and safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "models/table.hpp"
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
// fields; the handlers fill MenuPermit themselves.
struct SystemMenuOperation : SystemMenu {
  std::vector<MenuOperation> MenuPermit{};

  HR_TABLE_OPERATIONS(SystemMenuOperation)
};

// A node of the menu tree: a menu with its buttons and its child menus.
struct MenuPermitThree : SystemMenuOperation {
  std::vector<MenuPermitThree> Child{};

  HR_TABLE_OPERATIONS(MenuPermitThree)
};

// JSON forms: the menu's keys at the top level, then "menupermit" (and "child" for a node).
platform::record::Json ToJson(const SystemMenuOperation& menu);
platform::record::Json ToJson(const MenuPermitThree& node);

}  // namespace models
