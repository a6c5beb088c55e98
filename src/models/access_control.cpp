/*
 * Binds the access-control records to their tables and JSON keys, and runs the reads that go
 * beyond the generic table operations. Each Desc() builds its descriptor on the first call and
 * keeps it; the two derived menu types take their columns from SystemMenu. MenuOperationsOf reads
 * buttons grouped by menu id, from which a caller can fill MenuPermit. The JSON writers then put
 * out the menu's own keys first and the buttons after them.
 */
#include "models/access_control.hpp"

namespace models {

using platform::record::Db;
using platform::record::Descriptor;

const Descriptor<EmpowerUser>& EmpowerUser::Desc() {
  using R = EmpowerUser;
  // A function-local static: built once even when threads race for it, and valid until the program
  // ends. Each entry gives the column first and the JSON key second, and the two can differ, as
  // with verification_code and verificationcode.
  static const Descriptor<R> d{
      "empoweruser",
      {
          KeyCol("id", "id", &R::Id),
          BareCol("userkey", "userkey", &R::UserKey),
          SecretCol("password", "password", &R::Password, Value{std::string()}),
          Col("name", "name", &R::Name, ""),
          Col("state", "state", &R::State, 1),
          Col("addtime", "addtime", &R::Time, 0),
          Col("eitetime", "eitetime", &R::EiteTime, 0),
          NullCol("verification_code", "verificationcode", &R::VerificationCode),
      },
      Db::kHr};
  return d;
}

platform::mysql::Status FindClient(std::string_view user_key, std::string_view password_digest,
                                   EmpowerUser& out) {
  // The digest is part of the condition, so an unknown key and a wrong password both end as no
  // row. The order term is 0 for state 1 and 1 for state 2, which puts the enabled row first.
  return QueryOf<EmpowerUser>()
      .Where({{"userkey", std::string(user_key)}, {"password", std::string(password_digest)}})
      .Select("verification_code,state")
      .Order("state <> 1")  // enabled rows first
      .First(out);
}

const Descriptor<SystemMenu>& SystemMenu::Desc() {
  using R = SystemMenu;
  static const Descriptor<R> d{"system_menu",
                               {
                                   KeyCol("m_id", "id", &R::Id),
                                   BareCol("m_title", "title", &R::Title),
                                   Col("m_steat", "state", &R::State, 1),
                                   Col("m_parent", "parentId", &R::ParentId, 0),
                                   BareCol("m_url", "apiUrl", &R::ApiUrl),
                                   Col("m_time", "time", &R::Time, 0),
                                   Col("m_eite_time", "eiteTime", &R::EiteTime, 0),
                                   Col("m_user_id", "userId", &R::UserId, 0),
                                   Col("m_sort", "sort", &R::Sort, 0),
                               },
                               Db::kMaster};
  return d;
}

const Descriptor<MenuOperation>& MenuOperation::Desc() {
  using R = MenuOperation;
  static const Descriptor<R> d{"menu_operation",
                               {
                                   KeyCol("oper_id", "operId", &R::OperId),
                                   Col("menu_id", "menuId", &R::MenuId, 0),
                                   BareCol("oper_title", "operTitle", &R::OperTitle),
                               },
                               Db::kMaster};
  return d;
}

const Descriptor<SystemMenuOperation>& SystemMenuOperation::Desc() {
  // Extend gets no further columns: MenuPermit is not stored in system_menu. Calling
  // SystemMenu::Desc() here also makes sure that the base descriptor exists first.
  static const Descriptor<SystemMenuOperation> d =
      SystemMenu::Desc().Extend<SystemMenuOperation>({});
  return d;
}

const Descriptor<MenuPermitThree>& MenuPermitThree::Desc() {
  static const Descriptor<MenuPermitThree> d = SystemMenu::Desc().Extend<MenuPermitThree>({});
  return d;
}

platform::record::Json ToJson(const SystemMenuOperation& menu) {
  platform::record::Json out = platform::record::ToJson<SystemMenu>(menu, SystemMenu::Desc());
  // An empty list is written as [], so null is left to mean that the buttons could not be read.
  if (menu.MenuPermit)
    out["menupermit"] = platform::record::ToJsonList(*menu.MenuPermit, MenuOperation::Desc());
  else
    out["menupermit"] = nullptr;
  return out;
}

void AppendMenuThreeJson(std::string& out, const std::vector<MenuPermitThree>& nodes) {
  platform::record::AppendTreeJson(
      out, nodes, "null",
      [](std::string& text, const MenuPermitThree& node) {
        // The menu's object stays open for its buttons and its child.
        platform::record::AppendJsonText<SystemMenu>(text, node, SystemMenu::Desc());
        // Overwrites the object's closing brace: {"id":5} becomes {"id":5, and the next key can
        // follow. This needs an object with at least one key, which SystemMenu's columns provide.
        // The brace is put back by the second callback, after the child value.
        text.back() = ',';
        text += R"("menupermit":)";
        if (node.MenuPermit)
          platform::record::AppendJsonList(text, *node.MenuPermit, MenuOperation::Desc());
        else
          text += "null";
        text += R"(,"child":)";
      },
      [](std::string& text, const MenuPermitThree&) { text += '}'; });
}

std::optional<OperationsByMenu> MenuOperationsOf(const std::vector<int64_t>& menu_ids,
                                                 std::string_view order) {
  OperationsByMenu out;
  // Without ids there is nothing to ask; the empty map says "no buttons", unlike the nullopt of a
  // failed read.
  if (menu_ids.empty()) return out;
  std::vector<MenuOperation> rows;
  auto q = QueryOf<MenuOperation>();
  q.Where("`menu_id` IN ?", menu_ids).Order(order);
  if (!q.Find(rows).IsOk()) return std::nullopt;
  // Appending in row order keeps the read's order within each menu.
  for (auto& r : rows) out[r.MenuId].push_back(std::move(r));
  return out;
}

}  // namespace models
