// The writes of organization classes, organizations (with their codes), duty classes, duties,
// positions and a position's menu grants. Each holds the turns it needs, runs its checks in a
// fixed order and writes in one transaction; the caller answers from the outcome. Stateless;
// safe from any thread or I/O loop.
#pragma once

#include <cstdint>
#include <string>

#include "models/organization.hpp"
#include "models/write_rules.hpp"
#include "platform/record/record.hpp"

namespace models {

struct NewOrganizationClass {
  std::string name;
  int64_t level = 1;
};
// Class names are unique over every state, deleted rows included: kNameTaken with the holder.
[[nodiscard]] Created<AdministrativeOrganizationType> CreateOrganizationClass(
    const NewOrganizationClass& in);

// Empty or zero fields are left as stored.
struct OrganizationClassEdit {
  int64_t id = 0;
  std::string name;
  int64_t level = 0;
};
[[nodiscard]] Edited EditOrganizationClass(const OrganizationClassEdit& in);

// Ids of the superior and the class as sent (decimal text). An empty number is generated from
// the initials and the superior's children.
struct NewOrganization {
  std::string name;
  std::string number;
  std::string superior_id_text;
  std::string class_id_text;
  std::string abbreviation;
  int64_t wechat_id = 1;
};
// Only groups and companies (classes 1 and 2) keep their names to themselves: kNameTaken with
// the holder; kCheckFailed when that read or the numbering fails.
[[nodiscard]] Created<AdministrativeOrganization> CreateOrganization(const NewOrganization& in);

// Empty or zero fields are left as stored; ids go into the change set as sent. A new number is
// taken only together with a superior; under a new superior it is generated instead.
struct OrganizationEdit {
  int64_t id = 0;
  std::string name;
  std::string number;
  std::string superior_id_text;
  std::string class_id_text;
  std::string abbreviation;
  int64_t wechat_id = 0;
};
[[nodiscard]] Edited EditOrganization(const OrganizationEdit& in);

struct NewDutyClass {
  std::string name;
};
// Duty-class names are unique over every state, deleted rows included.
[[nodiscard]] Created<JobClass> CreateDutyClass(const NewDutyClass& in);

struct DutyClassEdit {
  int64_t id = 0;
  std::string name;
  int64_t state = 0;
};
[[nodiscard]] Edited EditDutyClass(const DutyClassEdit& in);

// An empty number is generated: "ZW", the local date as YYYYMMDD, then the count of every duty
// plus one, padded to 4 digits (8 beyond 9999).
struct NewDuty {
  std::string name;
  std::string number;
  int64_t duty_class = 0;  // not looked up
  int64_t weight = 1;
};
// Duty names are unique over every class and state, deleted rows included.
[[nodiscard]] Created<Duties> CreateDuty(const NewDuty& in);

struct DutyEdit {
  int64_t id = 0;
  std::string name;
  std::string duty_class_id_text;  // into the change set as sent
  int64_t weight = 0;
};
[[nodiscard]] Edited EditDuty(const DutyEdit& in);

// The duty, organization, department and superior are stored as given, not looked up.
struct NewPosition {
  std::string number;
  std::string name;
  int64_t duties = 0;
  int64_t organization = 0;
  int64_t superior = 0;
  int64_t department = 0;
  int64_t in_charge = 2;
};
// Codes are unique over every position (kNumberTaken); a name within its department and
// organization (kNameTaken), in any state.
[[nodiscard]] Created<Position> CreatePosition(const NewPosition& in);

// Empty or zero fields are left as stored; ids are compared as text and go into the change set
// as sent. Only a move to another department checks the name, against every organization.
struct PositionEdit {
  int64_t id = 0;
  std::string number;
  std::string name;
  std::string duties_id_text;
  std::string organization_id_text;
  std::string superior_id_text;
  std::string department_id_text;
  int64_t in_charge = 0;
};
[[nodiscard]] Edited EditPosition(const PositionEdit& in);

// The menu and button grants of a position, stored as the JSON text of their id lists. The id
// goes into the condition as sent.
struct MenuGrants {
  std::string position_id_text;
  platform::record::OptionalIntList menus;
  platform::record::OptionalIntList buttons;
};
[[nodiscard]] Edited GrantMenus(const MenuGrants& in);

}  // namespace models
