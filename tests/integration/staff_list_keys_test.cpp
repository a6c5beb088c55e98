// The staff list read through its side tables answers exactly what the list's own statement
// answers when run directly on `personnel` (rows, order, total), on people with ties, filters and
// deep pages; and the triggers keep the side tables as a fresh fill would build them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "platform/mysql/script.hpp"
#include "support/database.hpp"
#include "support/test_env.hpp"
#include "token_fixture.hpp"

namespace {

using orgtest::Json;
using testsupport::MustExec;

struct Filter {
  std::string number{}, name{};
  int64_t hireclass = 0, company = 0;
  std::string deparment{};
  int64_t adminorg = 0, position = 0, emptype = 0;
  std::string role{};
  int64_t page = 1, pagesize = 10;
};

Json Body(const Filter& f) {
  return Json{{"number", f.number},     {"name", f.name},           {"hireclass", f.hireclass},
              {"company", f.company},   {"deparment", f.deparment}, {"adminorg", f.adminorg},
              {"position", f.position}, {"emptype", f.emptype},     {"role", f.role},
              {"page", f.page},         {"pagesize", f.pagesize}};
}

// The list's statement as written for `personnel`, run directly: the numbers of the page, in
// order, and the count of every match.
std::pair<std::vector<std::string>, int64_t> Direct(const Filter& f) {
  using platform::mysql::Arg;
  using platform::mysql::detail::ToArg;
  std::string where;
  std::vector<Arg> args;
  auto add = [&](const std::string& condition, std::vector<Arg> bound = {}) {
    where += (where.empty() ? " WHERE " : " AND ") + condition;
    args.insert(args.end(), bound.begin(), bound.end());
  };
  if (!f.number.empty()) add("p.number LIKE ?", {ToArg("%" + f.number + "%")});
  if (!f.name.empty()) add("p.name LIKE ?", {ToArg("%" + f.name + "%")});
  if (f.hireclass != 0) add("p.hire_class = ?", {ToArg(f.hireclass)});
  if (f.company != 0) add("p.company = ?", {ToArg(f.company)});
  if (!f.deparment.empty()) add("FIND_IN_SET(?,p.`deparment`)", {ToArg(f.deparment)});
  if (f.adminorg != 0) add("p.admin_org = ?", {ToArg(f.adminorg)});
  if (f.position != 0) add("p.position = ?", {ToArg(f.position)});
  if (f.emptype != 0)
    add("p.emp_type = ?", {ToArg(f.emptype)});
  else
    add("p.emp_type IN (1,2,3,4,5)");
  if (!f.role.empty()) add("FIND_IN_SET(?,p.`role`)", {ToArg(f.role)});
  add("p.state = 1");
  const std::string from =
      " FROM personnel as p left join personnel_content as pc on pc.number = p.number" + where;
  platform::mysql::Rows count, page;
  auto s =
      platform::mysql::ExecArgs(testsupport::Db(), "SELECT count(*)" + from, args, &count, nullptr);
  EXPECT_TRUE(s.IsOk()) << s.Message();
  std::string order =
      " ORDER BY p.company ASC,p.deparment ASC,p.admin_org ASC,p.position ASC,p.id ASC";
  if (f.pagesize > 0)
    order += " LIMIT " + std::to_string(f.pagesize) + " OFFSET " +
             std::to_string((std::max<int64_t>(f.page, 1) - 1) * f.pagesize);
  s = platform::mysql::ExecArgs(testsupport::Db(), "SELECT p.*,pc.mobilephone" + from + order, args,
                                &page, nullptr);
  EXPECT_TRUE(s.IsOk()) << s.Message();
  std::vector<std::string> numbers;
  for (size_t r = 0; r < page.rows.size(); ++r)
    numbers.push_back(std::get<std::string>(*page.Get(r, "number")));
  return {numbers, std::get<int64_t>(count.rows.at(0).at(0))};
}

// The fill of the side tables, as the upgrade script does it (it also recreates the triggers).
void Refill() {
  std::ifstream in(testenv::SourceDir() + "/db/migrations/0007_staff_list_tables.sql");
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(text.empty());
  const auto s = testsupport::Db()->RunScript(platform::mysql::SplitScript(text));
  ASSERT_TRUE(s.IsOk()) << s.Message();
}

std::string Text(const platform::record::Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return "NULL";
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (auto* u = std::get_if<uint64_t>(&v)) return std::to_string(*u);
  if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  return std::get<std::string>(v);
}

// Every side table's rows as sorted lines "table|cell|cell|..." (counts fallen to 0 left out).
std::vector<std::string> SideTables() {
  std::vector<std::string> lines;
  for (auto t : testsupport::kStaffListTables) {
    const std::string table(t);
    platform::mysql::Rows rows;
    EXPECT_TRUE(platform::mysql::Select(
                    testsupport::Db(), rows,
                    "SELECT * FROM " + table + (table.ends_with("count") ? " WHERE n <> 0" : ""))
                    .IsOk());
    for (const auto& row : rows.rows) {
      std::string line = table;
      for (const auto& v : row) line += "|" + Text(v);
      // Texts equal by the collation ("A", "a") are one key, spelt as either.
      std::transform(line.begin(), line.end(), line.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      lines.push_back(line);
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The lines of a that b lacks.
std::vector<std::string> Missing(const std::vector<std::string>& a,
                                 const std::vector<std::string>& b) {
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

class StaffListKeys : public tokentest::ProtectedApiTest {
 protected:
  void SetUp() override {
    ProtectedApiTest::SetUp();
    testsupport::Truncate({"personnel", "personnel_content"});
    // Many ties in the list's order; names and departments that differ only by case, NULL and
    // empty department lists, wildcards in names; every relation and some disabled people.
    const char* departments[] = {nullptr, "", "12", "12,345", "3,12", "112", "5", "5,6", "A", "a"};
    const char* names[] = {"王小明", "王五", "李四",   "Ann",     "ann lee",
                           "张王",   "王",   "O'Neil", "50%折扣", "a_b"};
    for (int i = 0; i < 240; ++i) {
      char number[8];
      std::snprintf(number, sizeof number, "N%03d", i);
      const char* d = departments[i % 10];
      MustExec(
          "INSERT INTO personnel (number, name, hire_class, company, deparment, admin_org, "
          "position, emp_type, state, role) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          number, names[(i / 3) % 10], i % 2 + 1, i % 3 + 1,
          d ? platform::mysql::Value(std::string(d)) : platform::mysql::Value(), i % 2, i % 4,
          i % 8 + 1, i % 13 == 0 ? 2 : 1, i % 5 == 0 ? "4,40" : "");
      if (i % 3 != 0)
        MustExec("INSERT INTO personnel_content (number, mobilephone) VALUES (?, ?)", number,
                 "138" + std::to_string(i));
    }
  }
  void ExpectSameAsDirect() {
    const Filter cases[] = {
        {},
        {.page = 3},
        {.page = 15},  // past the end
        {.page = 12, .pagesize = 9},
        {.pagesize = 0},
        {.name = "王"},
        {.name = "王", .page = 2, .pagesize = 7},
        {.name = "王", .emptype = 3},
        {.name = "王小"},
        {.name = "a"},  // Ann, ann lee and a_b alike
        {.name = "%"},
        {.name = "_"},
        {.name = "%折"},
        {.name = "'"},
        {.deparment = "12"},
        {.deparment = "a", .pagesize = 0},
        {.deparment = "12,345"},  // never a whole element
        {.deparment = "5", .page = 2, .pagesize = 3},
        {.name = "王", .deparment = "12"},
        {.company = 2},
        {.name = "王", .company = 2, .pagesize = 0},
        {.emptype = 7},
        {.role = "4"},
        {.number = "00"},
        {.adminorg = 1, .position = 2, .pagesize = 0},
        {.hireclass = 2, .page = 2},
    };
    for (const auto& c : cases) {
      const Json body = Body(c);
      Json got = Json::parse(Protected("/staff/stafflist", body.dump()));
      ASSERT_EQ(got["code"], 0) << body << got;
      std::vector<std::string> numbers;
      for (const auto& row : got["data"]["list"]) numbers.push_back(row["number"]);
      const auto [want, total] = Direct(c);
      EXPECT_EQ(numbers, want) << body;
      EXPECT_EQ(got["data"]["total"], total) << body;
      EXPECT_EQ(got["data"]["count"], want.size()) << body;
    }
  }
};

TEST_F(StaffListKeys, AnswersAsTheStatementOnPersonnel) {
  ExpectSameAsDirect();
  // The answers come from the side tables: a kept count out of step shows in the total.
  MustExec("UPDATE staff_count SET n = n + 1000 WHERE state = 1 AND emp_type = 1 LIMIT 1");
  Json got = Json::parse(Protected("/staff/stafflist", Body({}).dump()));
  EXPECT_EQ(got["data"]["total"], Direct({}).second + 1000);
  Refill();
  ExpectSameAsDirect();
}

// A department list longer than the key, or with an element that a comparison would pad, is
// answered from `personnel` itself.
TEST_F(StaffListKeys, ListsTheKeysCannotHoldAreReadFromPersonnel) {
  for (const std::string& list : {std::string(300, '7'), std::string("12 ,3")}) {
    MustExec("UPDATE personnel SET deparment = ? WHERE number = 'N004'", list);
    ExpectSameAsDirect();
    MustExec("UPDATE personnel SET deparment = '5' WHERE number = 'N004'");
  }
  ExpectSameAsDirect();
}

// Inserts, updates of every key (a change of case too) and deletes, one by one and in sets:
// the triggers leave the side tables as a fill from scratch builds them.
TEST_F(StaffListKeys, TriggersKeepWhatAFreshFillBuilds) {
  const char* writes[] = {
      "INSERT INTO personnel (number, name, deparment) VALUES ('X1', 'Ääb 王', '9,9,10')",
      "UPDATE personnel SET name = 'ANN' WHERE name = 'Ann'",
      "UPDATE personnel SET deparment = 'A,B' WHERE deparment = 'a'",
      "UPDATE personnel SET company = 9 WHERE number = 'N010'",
      "UPDATE personnel SET emp_type = 7, state = 1 WHERE number LIKE 'N00%'",
      "UPDATE personnel SET deparment = NULL WHERE number = 'N020'",
      "UPDATE personnel SET admin_org = 3, position = 4 WHERE number = 'N021'",
      "UPDATE personnel SET icon = 'x.png' WHERE number = 'N022'",
      "DELETE FROM personnel WHERE number IN ('N030', 'N031', 'X1')",
      "UPDATE personnel SET name = '' WHERE number = 'N040'",
  };
  for (const char* w : writes) MustExec(w);
  const auto kept = SideTables();
  Refill();
  const auto filled = SideTables();
  EXPECT_EQ(Missing(kept, filled), std::vector<std::string>{}) << "kept by the triggers only";
  EXPECT_EQ(Missing(filled, kept), std::vector<std::string>{}) << "filled only";
  ExpectSameAsDirect();
}

}  // namespace
