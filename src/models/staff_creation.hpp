// Staff creation: a new person with their personal details, spouse, education, emergency contacts
// and family, built whole, refused whole when a value does not fit its column, and stored in one
// transaction. Safe from any fiber.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "models/personnel.hpp"
#include "models/personnel_rules.hpp"
#include "platform/record/record.hpp"

namespace models {

// A new staff member as given; zero values are "not given". Dates are YYYY-MM-DD texts.
struct NewStaff : PersonalDetailsIn, SpouseIn {
  std::string Number{};
  std::string Password{};  // plain; the default password when empty
  std::string Name{};
  std::string Icon{};
  int64_t HireType = 0;
  int64_t Company = 0;
  platform::record::TextList Department{};
  int64_t AdminOrg = 0;
  int64_t Position = 0;
  int64_t EmpType = 0;
  int64_t PositionGrade = 0;
  struct Course {
    std::string AdmissionTime{};
    std::string GraduationTime{};
    int64_t Education = 0;
    std::string Subject{};
    std::string GraduationSchool{};
  };
  std::vector<Course> Courses{};
  std::vector<ContactIn> Contacts{};
  std::vector<FamilyIn> Family{};
};

// Which row of a new staff member a value belongs to, for the caller's name of it.
enum class StaffRow { kPerson, kDetails, kSpouse, kCourse, kContact, kFamily };
// The caller's name of column of the row (index: the position in its list).
using StaffLabel =
    std::function<std::string(StaffRow row, std::size_t index, std::string_view column)>;

struct CreatedStaff {
  Personnel person;                  // as built; as stored when both below are empty
  std::vector<std::string> refused;  // values that do not fit, under the caller's names
  Status failure;                    // limits or rows that could not be read or written
};

// Builds and stores in in one transaction. The change record of the entry is history: one that
// cannot be stored is told, and the person stands. The caller holds the staff number's turn and
// has checked that the number is free.
CreatedStaff CreateStaff(const NewStaff& in, const StaffLabel& label);

}  // namespace models
