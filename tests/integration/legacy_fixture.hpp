// Rows of the older user store (worker_man, worker_man_data in the main schema) and of the
// WeChat Work member copy (wechatusers), for the suites that read legacy people.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/database.hpp"
#include "support/test_env.hpp"

namespace legacytest {

// Runs one statement on the given schema, binding the arguments to its ? marks in order. A failed
// statement throws, so a test stops while seeding and doesn't go on to assert against missing
// rows.
template <class... A>
void ExecOn(const std::string& schema, std::string_view sql, const A&... args) {
  auto s = platform::mysql::Exec(testsupport::Db(schema), sql, args...);
  if (!s.IsOk()) throw std::runtime_error("fixture statement failed: " + s.Message());
}

// Two calls are needed because the tables live in different schemas.
inline void TruncateLegacy() {
  testsupport::Truncate({"worker_man", "worker_man_data"}, testenv::MasterSchema());
  testsupport::Truncate({"wechatusers"}, testenv::WechatSchema());
}

struct WorkManSeed {
  int64_t id = 0;  // 0: the database chooses
  std::string number = "";
  std::string pwd = "legacy-pwd";
  int64_t depart = 0;    // wm_bf_id
  int64_t workshop = 0;  // wm_ws_id
  int64_t post = 0;      // wm_pt_id
  // Links the two tables: a DetailsSeed with the same key becomes this person's details in the
  // join.
  uint64_t key = 0;
  int64_t state = 1;
  int64_t group = 3;
  std::string work_wechat = "";  // qywx_key
  std::string wechat = "";       // wx_key
};

// Twelve columns but eleven arguments, since wm_time is the literal 1000 between wm_group and
// qywx_key. Keep the arguments in column order when adding a field. An id of 0 is bound as an
// empty Value, not as the number 0.
inline void SeedWorkMan(const WorkManSeed& w) {
  ExecOn(
      testenv::MasterSchema(),
      "INSERT INTO worker_man (wm_id, wm_number, wm_pwd, wm_bf_id, wm_ws_id, wm_pt_id, wm_key, "
      "wm_set, wm_group, wm_time, qywx_key, wx_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1000, ?, ?)",
      w.id == 0 ? platform::mysql::Value{} : platform::mysql::Value{w.id}, w.number, w.pwd,
      w.depart, w.workshop, w.post, w.key, w.state, w.group, w.work_wechat, w.wechat);
}

struct DetailsSeed {
  uint64_t key = 0;
  std::string name = "";
  int64_t gender = 1;
  std::string tel = "";
  std::optional<std::string> idcard{};  // nullopt: NULL
  int64_t birthday = 0;
  int64_t entry = 0;
  std::optional<std::string> address{};
  std::optional<std::string> icon{};
};

// Keeps NULL and the empty string apart: nullopt becomes monostate, while "" is still bound as a
// string.
inline platform::mysql::Value OrNull(const std::optional<std::string>& t) {
  if (!t) return std::monostate{};
  return *t;
}

// Writes the details row alone; the person it belongs to comes from SeedWorkMan with an equal key.
inline void SeedDetails(const DetailsSeed& d) {
  ExecOn(testenv::MasterSchema(),
         "INSERT INTO worker_man_data (wmd_key, wmd_name, wmd_gender, wmd_tel, "
         "wmd_certificates_number, wmd_birthday, wmd_entry_time, wmd_addrest, wmd_icon) VALUES "
         "(?, ?, ?, ?, ?, ?, ?, ?, ?)",
         d.key, d.name, d.gender, d.tel, OrNull(d.idcard), d.birthday, d.entry, OrNull(d.address),
         OrNull(d.icon));
}

// The name is built from userid, so "qy-a" is stored as "member qy-a". The columns without a
// parameter get empty strings, not NULL.
inline void SeedWechatUser(int64_t uid, const std::string& userid, const std::string& avatar,
                           const std::string& pwd = "wechat-pwd") {
  ExecOn(testenv::WechatSchema(),
         "INSERT INTO wechatusers (u_id, userid, name, position, mobile, email, avatar, "
         "thumb_avatar, user_number, pwd) VALUES (?, ?, ?, '', '', '', ?, '', '', ?)",
         uid, userid, "member " + userid, avatar, pwd);
}

}  // namespace legacytest
