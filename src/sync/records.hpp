// The records of the five Kingdee lists. Each extends the one before it by further keys; every
// value is a JSON string, keys match without regard to case, and other keys are ignored.
#pragma once

#include <string>

#include "platform/record/request.hpp"

namespace synchronisation {

// Organization type.
struct orgClass {
  std::string Id;
  std::string Name;
  HR_REQUEST(orgClass, In("id", &R::Id), In("name", &R::Name))
};

// Job class.
struct jobClassType : orgClass {
  std::string FNumber;
  HR_REQUEST(jobClassType, Embed<orgClass>{}, In("fnumber", &R::FNumber))
};

// Duty; FJobType is the Kingdee id of its job class.
struct jobContDuck : jobClassType {
  std::string FJobType;
  HR_REQUEST(jobContDuck, Embed<jobClassType>{}, In("fjobtype", &R::FJobType))
};

// Administrative unit; Superior and GovClass are Kingdee ids.
struct orgAdminType : orgClass {
  std::string Number;
  std::string Superior;
  std::string GovClass;
  std::string Abbreviation;
  HR_REQUEST(orgAdminType, Embed<orgClass>{}, In("number", &R::Number),
             In("superior", &R::Superior), In("govclass", &R::GovClass),
             In("abbreviation", &R::Abbreviation))
};

// Position; the F... ids are Kingdee ids, FIsRespPosition is "1" for a person in charge.
struct positionType : jobClassType {
  std::string FAdminOrgUnitID;
  std::string FParentID;
  std::string FIsRespPosition;
  std::string FJobID;
  HR_REQUEST(positionType, Embed<jobClassType>{}, In("FAdminOrgUnitID", &R::FAdminOrgUnitID),
             In("FParentID", &R::FParentID), In("FIsRespPosition", &R::FIsRespPosition),
             In("FJobID", &R::FJobID))
};

}  // namespace synchronisation
