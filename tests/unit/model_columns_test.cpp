// Columns named through the descriptors: each member finds the column its descriptor gives it,
// where the two names differ too.
#include <gtest/gtest.h>

#include <stdexcept>

#include "models/column_terms.hpp"
#include "models/organization.hpp"
#include "models/personnel.hpp"

namespace models {
namespace {

TEST(Col, NamesTheColumnTheDescriptorGivesAMember) {
  EXPECT_EQ(Col(&Personnel::Number), "number");
  EXPECT_EQ(Col(&Personnel::HireClass), "hire_class");
  EXPECT_EQ(Col(&Personnel::Key), "key");
  EXPECT_EQ(Col(&PersonArchives::MainDeparment), "maindeparment");
  EXPECT_EQ(Col(&PersonnelContent::Constellationing), "constellationing");
}

// A select list keeps the order given and each member's own column name.
TEST(ColumnList, JoinsTheColumnsOfTheMembersInOrder) {
  EXPECT_EQ(ColumnList(&Position::KingdeeId, &Position::Id, &Position::AdministrativeOrganization),
            "kingdeeid,id,administrative_organization");
}

}  // namespace
}  // namespace models
