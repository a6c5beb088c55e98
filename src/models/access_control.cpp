#include "models/access_control.hpp"

#include "overall/overall.hpp"

namespace models {

using platform::record::Descriptor;

std::shared_ptr<platform::mysql::Handle> EmpowerUser::Db() { return overall::CONSTANT_DB_HR; }

#define HR_ON_MASTER_HANDLE(Record) \
  std::shared_ptr<platform::mysql::Handle> Record::Db() { return overall::CONSTANT_DB_Master; }

HR_ON_MASTER_HANDLE(SystemMenu)
HR_ON_MASTER_HANDLE(MenuOperation)
HR_ON_MASTER_HANDLE(SystemMenuOperation)
HR_ON_MASTER_HANDLE(MenuPermitThree)
#undef HR_ON_MASTER_HANDLE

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
      }};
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
                               }};
  return d;
}

const Descriptor<MenuOperation>& MenuOperation::Desc() {
  using R = MenuOperation;
  static const Descriptor<R> d{"menu_operation",
                               {
                                   KeyCol("oper_id", "operId", &R::OperId),
                                   Col("menu_id", "menuId", &R::MenuId, 0),
                                   BareCol("oper_title", "operTitle", &R::OperTitle),
                               }};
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

platform::http::Json ToJson(const SystemMenuOperation& menu) {
  platform::http::Json out = platform::http::ToJson<SystemMenu>(menu, SystemMenu::Desc());
  platform::http::Json buttons = platform::http::Json::array();
  for (const auto& b : menu.MenuPermit)
    buttons.push_back(platform::http::ToJson(b, MenuOperation::Desc()));
  out["menupermit"] = std::move(buttons);
  return out;
}

platform::http::Json ToJson(const MenuPermitThree& node) {
  platform::http::Json out = ToJson(static_cast<const SystemMenuOperation&>(node));
  platform::http::Json children = platform::http::Json::array();
  for (const auto& c : node.Child) children.push_back(ToJson(c));
  out["child"] = std::move(children);
  return out;
}

}  // namespace models
