// Rows for the position and permission suites: positions in the HR schema, menus and their
// buttons in the main schema, and the server's count of SELECT statements run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "org_fixture.hpp"
#include "support/database.hpp"
#include "support/test_env.hpp"

namespace positiontest {

using orgtest::Json;

struct PositionSeed {
  int64_t id = 0;
  std::string number = "";
  std::string name;
  int64_t duties = 0;
  int64_t state = 1;
  int64_t organization = 0;
  int64_t superior = 0;
  int64_t incharge = 2;
  int64_t department = 0;
  std::optional<std::string> menu_permit{};  // nullopt: NULL
  std::optional<std::string> button_permit{};
  int64_t time = 1000;
};

inline void SeedPosition(const PositionSeed& p) {
  auto text = [](const std::optional<std::string>& t) -> platform::mysql::Value {
    if (!t) return std::monostate{};
    return *t;
  };
  testsupport::MustExec(
      "INSERT INTO position (id, number, name, duties, time, state, administrative_organization, "
      "superior, person_in_charge, department, menu_permit, button_permit) VALUES "
      "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      p.id, p.number, p.name, p.duties, p.time, p.state, p.organization, p.superior, p.incharge,
      p.department, text(p.menu_permit), text(p.button_permit));
}

// A position row as the service writes it, keys in column order.
inline Json PositionJson(const PositionSeed& p) {
  Json j = Json::object();
  j["id"] = p.id;
  j["number"] = p.number;
  j["name"] = p.name;
  j["duties"] = p.duties;
  j["time"] = p.time;
  j["state"] = p.state;
  j["administrativeorganization"] = p.organization;
  j["superior"] = p.superior;
  j["personincharge"] = p.incharge;
  j["department"] = p.department;
  j["menupermit"] = p.menu_permit.value_or("");
  j["buttonpermit"] = p.button_permit.value_or("");
  j["school"] = 0;
  j["kingdeeid"] = "";
  return j;
}

template <class... A>
void MasterExec(std::string_view sql, const A&... args) {
  auto s = platform::mysql::Exec(testsupport::Db(testenv::MasterSchema()), sql, args...);
  if (!s.IsOk()) throw std::runtime_error("fixture statement failed: " + s.Message());
}

inline void TruncateMenus() {
  testsupport::Truncate({"system_menu", "menu_operation"}, testenv::MasterSchema());
}

inline void SeedMenu(int64_t id, const std::string& title, int64_t parent, int64_t state = 1,
                     int64_t sort = 0) {
  MasterExec(
      "INSERT INTO system_menu (m_id, m_title, m_steat, m_parent, m_url, m_time, m_sort) VALUES "
      "(?, ?, ?, ?, ?, 1000, ?)",
      id, title, state, parent, "/m" + std::to_string(id), sort);
}

inline void SeedOperation(int64_t id, int64_t menu, const std::string& title) {
  MasterExec("INSERT INTO menu_operation (oper_id, menu_id, oper_title) VALUES (?, ?, ?)", id, menu,
             title);
}

// Menus 1 .. depth, each under the one before, with button 1 on the deepest; and a loop of a
// hundred menus (40001 under 40100) that no walk from the top reaches.
inline void SeedMenuChainAndLoop(int depth) {
  MasterExec(
      "INSERT INTO system_menu (m_id, m_title, m_parent, m_url) "
      "SELECT seq, CONCAT('m', seq), seq - 1, '' FROM seq_1_to_" +
      std::to_string(depth));
  MasterExec(
      "INSERT INTO system_menu (m_id, m_title, m_parent, m_url) "
      "SELECT seq, CONCAT('m', seq), IF(seq = 40001, 40100, seq - 1), '' FROM seq_40001_to_40100");
  SeedOperation(1, depth, "o1");
}

// Walks a menu tree answer that must be one chain of menus 1, 2, ... down to the node whose
// child is empty (null or []), without recursion; the number of levels, and that node.
template <class J>
int ChainDepth(const J& tree, const J** bottom) {
  const J* level = &tree;
  int depth = 0;
  *bottom = nullptr;
  while (level->is_array() && !level->empty()) {
    if (level->size() != 1 || (*level)[0]["id"] != depth + 1) return -1;
    *bottom = &(*level)[0];
    level = &(**bottom)["child"];
    ++depth;
  }
  return depth;
}

// SELECT statements the server has run since it started, over every connection. Reading it
// runs no SELECT itself.
inline int64_t SelectsRun() {
  platform::mysql::Rows rows;
  auto s = platform::mysql::Select(testsupport::Db(), rows, "SHOW GLOBAL STATUS LIKE 'Com_select'");
  if (!s.IsOk() || rows.rows.empty() || rows.rows[0].size() < 2)
    throw std::runtime_error("cannot read Com_select: " + s.Message());
  return platform::record::ValueAs<int64_t>(rows.rows[0][1]);
}

}  // namespace positiontest
