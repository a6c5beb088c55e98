// Request records that staff creation and the Kingdee push share.
#pragma once

#include "models/personnel_rules.hpp"
#include "platform/record/request.hpp"

namespace personnelapi {

// A family member as both requests carry one.
struct memberOfFamily : models::FamilyIn {
  HR_REQUEST(memberOfFamily, In("name", &R::Name), In("relationship", &R::Relationship),
             In("mobilephone", &R::Mobilephone), In("company", &R::Company),
             In("department", &R::Department), In("position", &R::Position),
             In("politicaloutlook", &R::PoliticalOutlook))
};

}  // namespace personnelapi
