/*
 * Maps the older user store and the WeChat Work member table onto C++ records, so that queries can
 * fill rows and name columns through member pointers. Each Desc() builds its descriptor on first
 * use and then returns the same object. The joined person record is composed from the descriptors
 * of its two parts, so a column added to either reaches it as well. PersonalDetailsQuery supplies
 * the matching select and join; the migration adds group, order and paging to it and reads the
 * rows with PersonalDetails::Desc().
 */
#include "models/legacy_user.hpp"

namespace models {

using platform::record::Db;
using platform::record::Descriptor;

// Each entry ties a column and an output name to a member. WorkshopId and PostId share one type,
// so swapping their pointers would still compile and silently misplace people.
const Descriptor<WorkMan>& WorkMan::Desc() {
  using R = WorkMan;
  static const Descriptor<R> d{"worker_man",
                               {
                                   KeyCol("wm_id", "id", &R::Id),
                                   BareCol("wm_number", "number", &R::Number),
                                   SecretCol("wm_pwd", "pwd", &R::Password),
                                   Col("wm_bf_id", "departmentid", &R::DepartmentId, 0),
                                   Col("wm_ws_id", "workshopid", &R::WorkshopId, 0),
                                   Col("wm_pt_id", "postid", &R::PostId, 0),
                                   Col("wm_key", "key", &R::Key, uint64_t{0}),
                                   Col("wm_set", "state", &R::State, 1),
                                   Col("wm_hire_set", "hireset", &R::HireSet, 1),
                                   Col("wm_time", "time", &R::Time, 0),
                                   Col("wm_eite_time", "eitetime", &R::EiteTime, 0),
                                   Col("wm_user_id", "userid", &R::UserId, 0),
                                   Col("wm_quit_time", "quitime", &R::QuitTime, 0),
                                   Col("wm_group", "group", &R::Group, 0),
                                   Col("wm_soptcheck", "soptcheck", &R::Soptcheck, 1),
                                   Col("wm_tema", "tema", &R::Tema, 0),
                                   Col("wm_one", "isone", &R::IsOne, 1),
                                   BareCol("qywx_key", "workwechatid", &R::WorkWechatId),
                                   BareCol("wx_key", "wechatid", &R::WechatId),
                               },
                               Db::kMaster};
  return d;
}

// wmd_key is declared as a plain column, not a key: it only repeats worker_man.wm_key for the
// join.
const Descriptor<WorkManAttribute>& WorkManAttribute::Desc() {
  using R = WorkManAttribute;
  static const Descriptor<R> d{
      "worker_man_data",
      {
          Col("wmd_key", "key", &R::KeyAttr, uint64_t{0}),
          BareCol("wmd_name", "name", &R::Name),
          Col("wmd_gender", "gender", &R::Gender, 1),
          Col("wmd_age", "age", &R::Age, 1),
          BareCol("wmd_tel", "tel", &R::Tel),
          Col("wmd_category", "category", &R::Category, 1),
          Col("wmd_certificates_type", "certificatesType", &R::CertificatesType, 1),
          NullCol("wmd_certificates_number", "certificatesNum", &R::CertificatesNum),
          Col("wmd_birthday", "birthday", &R::Birthday, 0),
          Col("wmd_entry_time", "entryTime", &R::EntryTime, 0),
          Col("wmd_quit_time", "quitTime", &R::QuitTimeAttr, 0),
          Col("wmd_eite_time", "eiteTime", &R::EiteTimeAttr, 0),
          NullCol("wmd_addrest", "addrest", &R::Addrest),
          NullCol("wmd_icon", "icon", &R::Icon),
          NullCol("wmd_nickname", "nickName", &R::NickName),
      },
      Db::kMaster};
  return d;
}

const Descriptor<PersonalDetails>& PersonalDetails::Desc() {
  // The lambda runs once, under the language's lock for local statics, and calls both parts'
  // Desc() itself, so no initialization order between them has to be arranged.
  static const Descriptor<PersonalDetails> d = [] {
    // Extending with no fields restates the detail columns as columns of the joined type. The
    // result is a separate object, so clearing an output name below leaves WorkManAttribute's own
    // descriptor intact.
    auto details = WorkManAttribute::Desc().Extend<PersonalDetails>({});
    // Both parts carry the person key under "key"; the worker_man one stands for both.
    for (auto& f : details.fields)
      if (f.column == "wmd_key") f.json = {};
    // Starting from WorkMan keeps worker_man as the table, with the detail columns added to its
    // own.
    return WorkMan::Desc().Extend<PersonalDetails>(std::move(details.fields));
  }();
  return d;
}

platform::mysql::Query PersonalDetailsQuery() {
  auto q = QueryOf<PersonalDetails>();
  // A left join keeps people without a details row, so the paged rows still cover everyone counted
  // in worker_man alone. A person with two details rows would come back twice.
  q.Select("worker_man.*,wmd.*").Joins(kWorkManDataJoin);
  return q;
}

// Lives in another schema than the staff tables, hence kWechat and a separate avatar lookup by
// userid instead of a join.
const Descriptor<WechatUsers>& WechatUsers::Desc() {
  using R = WechatUsers;
  static const Descriptor<R> d{
      "wechatusers",
      {
          Col("u_id", "uid", &R::Uid, 0),
          BareCol("userid", "userid", &R::Userid),
          BareCol("name", "name", &R::Name),
          NullCol("department", "department", &R::Department),
          BareCol("position", "position", &R::Position),
          BareCol("mobile", "mobile", &R::Mobile),
          Col("gender", "gender", &R::Gender, 1),
          BareCol("email", "email", &R::Email),
          BareCol("avatar", "avatar", &R::Avatar),
          Col("status", "status", &R::Status, 1),
          NullCol("extattr", "extattr", &R::Extattr),
          Col("main_department", "main_department", &R::MainDepartment, 0),
          NullCol("qr_code", "qr_code", &R::QrCode),
          NullCol("is_leader_in_dept", "is_leader_in_dept", &R::IsLeaderInDept),
          BareCol("thumb_avatar", "thumb_avatar", &R::ThumbAvatar),
          BareCol("user_number", "user_number", &R::UserNumber),
          Col("sys_bf", "sys_bf", &R::SysBf, 0),
          Col("sys_ws", "sys_ws", &R::SysWs, 0),
          Col("sys_ps", "sys_ps", &R::SysPs, 0),
          Col("wm_tema", "wm_tema", &R::WmTema, 0),
          Col("is_admin", "is_admin", &R::IsAdmin, 1),
          Col("is_role", "is_role", &R::IsRole, 0),
          SecretCol("pwd", "pwd", &R::Pwd),
          Col("time", "time", &R::Time, 0),
      },
      Db::kWechat};
  return d;
}

}  // namespace models
