// Personnel detail tables of the HR schema (handle CONSTANT_DB_HR). Rows are tied to a staff
// member by staff number and by the person key (column `key`, a reserved word, so always
// backquoted by the builder). Plain records; operations safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "models/table.hpp"

namespace models {

// Primary key (id, number); id is filled by the database.
struct EmergencyContact {
  int64_t Id = 0;
  std::string Number{};
  std::string Name{};
  std::string Relationship{};
  std::string Tel{};
  int64_t Time = 0;
  int64_t State = 0;
  uint64_t Key = 0;

  HR_TABLE_OPERATIONS(EmergencyContact)
};

// Primary key (id, number); id is filled by the database. No state column.
struct FamilyMembers {
  int64_t Id = 0;
  std::string Number{};
  std::string Relation{};
  std::string Name{};
  std::string Company{};
  std::string Deparment{};
  std::string Postnme{};
  std::string Tel{};
  int64_t PoliticalOutlook = 0;
  int64_t Time = 0;
  uint64_t Key = 0;

  HR_TABLE_OPERATIONS(FamilyMembers)
};

}  // namespace models
