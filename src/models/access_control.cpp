#include "models/access_control.hpp"

namespace models {

using platform::record::Db;
using platform::record::Descriptor;

const Descriptor<EmpowerUser>& EmpowerUser::Desc() {
  using R = EmpowerUser;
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
  platform::record::Json buttons = platform::record::Json::array();
  for (const auto& b : menu.MenuPermit)
    buttons.push_back(platform::record::ToJson(b, MenuOperation::Desc()));
  out["menupermit"] = std::move(buttons);
  return out;
}

platform::record::Json ToJson(const MenuPermitThree& node) {
  platform::record::Json out = ToJson(static_cast<const SystemMenuOperation&>(node));
  platform::record::Json children = platform::record::Json::array();
  for (const auto& c : node.Child) children.push_back(ToJson(c));
  out["child"] = std::move(children);
  return out;
}

}  // namespace models
