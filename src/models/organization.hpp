// Organization tables of the HR schema (handle CONSTANT_DB_HR): organization classes,
// administrative organizations, duty classes, duties, the duty/class pairing and positions.
// Plain records; their operations are stateless and safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "models/table.hpp"

namespace models {

struct AdministrativeOrganizationType {
  int64_t Id = 0;
  std::string Name{};
  int64_t Time = 0;
  int64_t State = 0;
  int64_t Level = 0;
  std::string KingdeeId{};

  HR_TABLE_OPERATIONS(AdministrativeOrganizationType)
};

struct AdministrativeOrganization {
  int64_t Id = 0;
  std::string Number{};
  std::string Name{};
  int64_t Superior = 0;
  int64_t OrganizationType = 0;
  std::string Abbreviation{};
  int64_t Time = 0;
  int64_t State = 0;
  int64_t WechatOrganizationId = 0;
  std::string SuperiorSun{};
  int64_t Schoole = 0;
  std::string KingdeeId{};
  int64_t IsPower = 0;

  HR_TABLE_OPERATIONS(AdministrativeOrganization)
};

struct JobClass {
  int64_t Id = 0;
  std::string Name{};
  int64_t Time = 0;
  int64_t State = 0;
  std::string KingdeeId{};
  std::string KingdeeNum{};

  HR_TABLE_OPERATIONS(JobClass)
  ::platform::mysql::Status EiteJobClassCont(const ConditionMap& where,
                                             const ValueMap& values) const {
    return EiteCont(where, values);
  }
};

struct Duties {
  int64_t Id = 0;
  std::string Name{};
  int64_t JobType = 0;
  int64_t Weight = 0;
  int64_t Time = 0;
  std::string Number{};
  int64_t State = 0;
  std::string KingdeeId{};
  std::string KingdeeNum{};

  HR_TABLE_OPERATIONS(Duties)
};

// Read-only pairing of each duty with its duty class; keyed by (d_id, c_id).
struct DutiesClassLeve {
  int64_t Id = 0;  // d_id
  std::string Name{};
  int64_t Weight = 0;
  std::string Number{};
  int64_t State = 0;
  std::string KingdeeId{};  // d_king
  int64_t ClassId = 0;
  std::string ClassName{};

  HR_TABLE_OPERATIONS(DutiesClassLeve)
};

struct Position {
  int64_t Id = 0;
  std::string Number{};
  std::string Name{};
  int64_t Duties = 0;
  int64_t Time = 0;
  int64_t State = 0;
  int64_t AdministrativeOrganization = 0;
  int64_t Superior = 0;
  int64_t PersonInCharge = 0;
  int64_t Department = 0;
  std::string MenuPermit{};    // JSON array of system_menu ids, as stored
  std::string ButtonPermit{};  // JSON array of menu_operation ids, as stored
  int64_t School = 0;
  std::string KingdeeId{};

  HR_TABLE_OPERATIONS(Position)
};

// What the change records call each record (a write rule finds it by the record's type).
inline std::string_view ChangeEntityType(const AdministrativeOrganizationType&) {
  return "organization_class";
}
inline std::string_view ChangeEntityType(const AdministrativeOrganization&) {
  return "organization";
}
inline std::string_view ChangeEntityType(const JobClass&) { return "duty_class"; }
inline std::string_view ChangeEntityType(const Duties&) { return "duty"; }
inline std::string_view ChangeEntityType(const Position&) { return "position"; }

}  // namespace models
