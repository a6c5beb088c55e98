#include "models/staff_list_keys.hpp"

#include <string_view>

#include "models/personnel.hpp"
#include "overall/overall.hpp"
#include "platform/mysql/query.hpp"
#include "platform/numbers.hpp"

namespace models {
namespace {

using platform::mysql::Query;

// The characters of text (UTF-8), each as its own text.
std::vector<std::string> Characters(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    out.emplace_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// A character every name matching the pattern "%text%" holds, or "" when there is none (the
// text is all wildcards, escapes and blanks, which the character table leaves out).
std::string LiteralCharacter(std::string_view text) {
  for (auto& c : Characters(text))
    if (c != "%" && c != "_" && c != "\\" && c != " ") return c;
  return "";
}

// A department the table keys exactly: FIND_IN_SET never matches a text holding a comma, and
// compares without padding where the key would pad a trailing blank.
bool Keyable(std::string_view department) {
  return department.size() <= 255 && department.find(',') == std::string_view::npos &&
         department.back() != ' ';
}

// The side tables mark relations 1 to 5 as in service; the list's own set is checked against
// that, so that a change to it is never answered from a stale mark.
bool InServiceIsOneToFive() {
  static const bool same = overall::EmployeeStatusIng == std::vector<int64_t>{1, 2, 3, 4, 5};
  return same;
}

}  // namespace

platform::Status ReadStaffPageKeys(const StaffFilter& f, int64_t page, int64_t page_size,
                                   StaffPageKeys& out) {
  out = {};
  // Every row at once costs what the rows cost: the full statement reads them in one go.
  if (page_size <= 0) return {};
  const auto handle = platform::mysql::HandleOf(Personnel::Desc().db);
  // Not built yet, or unreadable: the full statement answers, and reports a failure itself.
  std::vector<int64_t> inexact;
  if (!Query(handle, "staff_order")
           .Where("dept_inexact = 1")
           .Limit(1)
           .Pluck("id", inexact)
           .IsOk() ||
      !inexact.empty())
    return {};
  if (!f.Deparment.empty() && !Keyable(f.Deparment)) return {};
  std::string character;
  if (f.Deparment.empty() && !f.Name.empty()) {
    character = LiteralCharacter(f.Name);
    if (character.empty()) return {};
  }
  // One character alone is the whole filter: the character table answers it without the name.
  const bool name_checked = !f.Name.empty() && (!character.empty() && f.Name == character);
  const bool person_needed = !f.Number.empty() || (!f.Name.empty() && !name_checked) ||
                             f.HireClass != 0 || !f.Role.empty();

  Query q(handle, !f.Deparment.empty() ? "staff_department as s"
                  : character.empty()  ? "staff_order as s"
                                       : "staff_name_char as s");
  if (!f.Deparment.empty()) q.Where("s.dept = ?", f.Deparment);
  if (!character.empty()) q.Where("s.ch = ?", character);
  // The keys start with state and "in service" (relations 1 to 5): the default page is one range.
  q.Where("s.state = 1");
  if (f.EmpType != 0)
    q.Where("s.in_service = ?", f.EmpType >= 1 && f.EmpType <= 5)
        .Where("s.emp_type = ?", f.EmpType);
  else if (InServiceIsOneToFive())
    q.Where("s.in_service = 1");
  else
    q.Where("s.emp_type IN ?", overall::EmployeeStatusIng);
  if (f.Company != 0) q.Where("s.company = ?", f.Company);
  if (f.AdminOrg != 0) q.Where("s.admin_org = ?", f.AdminOrg);
  if (f.Position != 0) q.Where("s.position = ?", f.Position);
  if (person_needed) {
    q.Joins("join personnel as p on p.id = s.id");
    // The texts go into the patterns unchanged: % and _ in them act as wildcards.
    if (!f.Number.empty()) q.Where("p.number LIKE ?", "%" + f.Number + "%");
    if (!f.Name.empty() && !name_checked) q.Where("p.name LIKE ?", "%" + f.Name + "%");
    if (f.HireClass != 0) q.Where("p.hire_class = ?", f.HireClass);
    if (!f.Role.empty()) q.Where("FIND_IN_SET(?,p.`role`)", f.Role);
  }
  q.Order("s.company").Order("s.dept_set").Order("s.dept_key").Order("s.admin_org");
  q.Order("s.position").Order("s.id");

  // The kept counts answer a total that only state, relation and one department or character
  // decide.
  platform::Status s;
  if (!person_needed && f.Company == 0 && f.AdminOrg == 0 && f.Position == 0) {
    Query kept(handle, !f.Deparment.empty() ? "staff_department_count"
                       : character.empty()  ? "staff_count"
                                            : "staff_name_count");
    if (!f.Deparment.empty()) kept.Where("dept = ?", f.Deparment);
    if (!character.empty()) kept.Where("ch = ?", character);
    kept.Where("state = 1");
    if (f.EmpType != 0)
      kept.Where("emp_type = ?", f.EmpType);
    else
      kept.Where("emp_type IN ?", overall::EmployeeStatusIng);
    std::vector<int64_t> sum;
    s = kept.Pluck("IFNULL(SUM(n), 0)", sum);
    if (s.IsOk() && !sum.empty()) out.total = sum[0];
  } else {
    s = q.Count(out.total);
  }
  if (!s.IsOk()) return s;
  q.Limit(page_size).Offset(platform::LimitPage(page, page_size));
  if (s = q.Pluck("s.id", out.ids); !s.IsOk()) return s;
  out.served = true;
  return s;
}

}  // namespace models
