#include "models/personnel.hpp"

namespace models {

using platform::record::Db;
using platform::record::Descriptor;

const Descriptor<EmergencyContact>& EmergencyContact::Desc() {
  using R = EmergencyContact;
  static const Descriptor<R> d{"emergency_contact",
                               {
                                   KeyCol("id", "id", &R::Id),
                                   KeyCol("number", "number", &R::Number),
                                   Col("name", "name", &R::Name, ""),
                                   Col("relationship", "relationship", &R::Relationship, ""),
                                   Col("tel", "tel", &R::Tel, ""),
                                   Col("time", "time", &R::Time, 0),
                                   Col("state", "state", &R::State, 1),
                                   Col("key", "key", &R::Key, uint64_t{0}),
                               },
                               Db::kHr};
  return d;
}

const Descriptor<FamilyMembers>& FamilyMembers::Desc() {
  using R = FamilyMembers;
  static const Descriptor<R> d{
      "family_members",
      {
          KeyCol("id", "id", &R::Id),
          KeyCol("number", "number", &R::Number),
          Col("relation", "relationship", &R::Relation, ""),
          Col("name", "name", &R::Name, ""),
          Col("company", "company", &R::Company, ""),
          Col("deparment", "deparment", &R::Deparment, ""),
          Col("postnme", "postnme", &R::Postnme, ""),
          Col("tel", "tel", &R::Tel, ""),
          Col("political_outlook", "politicaloutlook", &R::PoliticalOutlook, 1),
          Col("time", "time", &R::Time, 0),
          Col("key", "key", &R::Key, uint64_t{0}),
      },
      Db::kHr};
  return d;
}

}  // namespace models
