/*
 * Describes the HR organization, duty and position records as lists that tie a column to a struct
 * member. Each Desc() builds its descriptor on the first call as a function-local static and
 * returns a reference to that one object, so callers share it and the first call may come from
 * several threads at once. The records refer to one another by id: an organization names its
 * class, a position its duty and organization, and a duty its duty class.
 */
#include "models/organization.hpp"

namespace models {

using platform::record::Db;
using platform::record::Descriptor;

// The level held here steers the climb in GetGroupFramework, which stops at the first organization
// whose class has level 1 or 2.
const Descriptor<AdministrativeOrganizationType>& AdministrativeOrganizationType::Desc() {
  using R = AdministrativeOrganizationType;
  // The trailing values are separate from the struct's own initial values: state and level are
  // given 1 here, while a fresh record holds 0 in both.
  static const Descriptor<R> d{"administrative_organization_type",
                               {
                                   KeyCol("id", "id", &R::Id),
                                   Col("name", "name", &R::Name, ""),
                                   Col("time", "time", &R::Time, 0),
                                   Col("state", "state", &R::State, 1),
                                   Col("level", "level", &R::Level, 1),
                                   NullCol("kingdeeid", "kingdeeid", &R::KingdeeId, ""),
                               },
                               Db::kHr};
  return d;
}

// OutGovCont extends this list, and the organization tree's JSON writes the fields in its order,
// so adding, moving or renaming an entry changes that output too.
const Descriptor<AdministrativeOrganization>& AdministrativeOrganization::Desc() {
  using R = AdministrativeOrganization;
  // organization_type holds the id of a class row and superior the id of another organization.
  // ispower is given 2 here; GetGroupOrDepartPower tests for exactly 1, so 0 and 2 both fail its
  // test.
  static const Descriptor<R> d{
      "administrative_organization",
      {
          KeyCol("id", "id", &R::Id),
          Col("number", "number", &R::Number, ""),
          Col("name", "name", &R::Name, ""),
          Col("superior", "superior", &R::Superior, 0),
          Col("organization_type", "organizationtype", &R::OrganizationType, 0),
          Col("abbreviation", "abbreviation", &R::Abbreviation, ""),
          Col("time", "time", &R::Time, 0),
          Col("state", "state", &R::State, 1),
          Col("wechat_organization_id", "wechatorganizationid", &R::WechatOrganizationId, 0),
          NullCol("superior_sun", "superiorsun", &R::SuperiorSun),
          Col("schoole", "schoole", &R::Schoole, 0),
          NullCol("kingdeeid", "kingdeeid", &R::KingdeeId, ""),
          Col("ispower", "ispower", &R::IsPower, 2),
      },
      Db::kHr};
  return d;
}

const Descriptor<JobClass>& JobClass::Desc() {
  using R = JobClass;
  static const Descriptor<R> d{"job_class",
                               {
                                   KeyCol("id", "id", &R::Id),
                                   Col("name", "name", &R::Name, ""),
                                   Col("time", "time", &R::Time, 0),
                                   Col("state", "state", &R::State, 1),
                                   NullCol("kingdeeid", "kingdeeid", &R::KingdeeId, ""),
                                   NullCol("kingdeenum", "kingdeenum", &R::KingdeeNum, ""),
                               },
                               Db::kHr};
  return d;
}

// job_type is the id of a job_class row. When no such row exists, the left join in JobInfoQuery
// still returns the position, with the class columns null.
const Descriptor<Duties>& Duties::Desc() {
  using R = Duties;
  static const Descriptor<R> d{"duties",
                               {
                                   KeyCol("id", "id", &R::Id),
                                   Col("name", "name", &R::Name, ""),
                                   Col("job_type", "jobtype", &R::JobType, 0),
                                   Col("weight", "weight", &R::Weight, 1),
                                   Col("time", "time", &R::Time, 0),
                                   Col("number", "number", &R::Number, ""),
                                   Col("state", "state", &R::State, 1),
                                   NullCol("kingdeeid", "kingdeeid", &R::KingdeeId, ""),
                                   NullCol("kingdeenum", "kingdeenum", &R::KingdeeNum, ""),
                               },
                               Db::kHr};
  return d;
}

const Descriptor<DutiesClassLeve>& DutiesClassLeve::Desc() {
  using R = DutiesClassLeve;
  // The d_ columns belong to the duty and the c_ columns to its class. The second names drop d_
  // but turn c_id into classid and c_name into classname, so the two ids and the two names do not
  // clash.
  static const Descriptor<R> d{"duties_class_leve",
                               {
                                   KeyCol("d_id", "id", &R::Id),
                                   BareCol("d_name", "name", &R::Name),
                                   BareCol("d_weight", "weight", &R::Weight),
                                   BareCol("d_num", "number", &R::Number),
                                   BareCol("d_state", "state", &R::State),
                                   BareCol("d_king", "kingdeeid", &R::KingdeeId),
                                   KeyCol("c_id", "classid", &R::ClassId),
                                   BareCol("c_name", "classname", &R::ClassName),
                               },
                               Db::kHr};
  return d;
}

// Inside Position, R::Duties and R::AdministrativeOrganization name its id members, which hide the
// record types of the same names.
const Descriptor<Position>& Position::Desc() {
  using R = Position;
  // menu_permit and button_permit hold JSON text such as [3,5], not lists; DecodeGrants turns such
  // text into ids. They are given no trailing value, unlike kingdeeid, which is given an empty
  // text.
  static const Descriptor<R> d{"position",
                               {
                                   KeyCol("id", "id", &R::Id),
                                   Col("number", "number", &R::Number, ""),
                                   Col("name", "name", &R::Name, ""),
                                   Col("duties", "duties", &R::Duties, 0),
                                   Col("time", "time", &R::Time, 0),
                                   Col("state", "state", &R::State, 1),
                                   Col("administrative_organization", "administrativeorganization",
                                       &R::AdministrativeOrganization, 0),
                                   Col("superior", "superior", &R::Superior, 0),
                                   Col("person_in_charge", "personincharge", &R::PersonInCharge, 2),
                                   Col("department", "department", &R::Department, 0),
                                   NullCol("menu_permit", "menupermit", &R::MenuPermit),
                                   NullCol("button_permit", "buttonpermit", &R::ButtonPermit),
                                   Col("school", "school", &R::School, 0),
                                   NullCol("kingdeeid", "kingdeeid", &R::KingdeeId, ""),
                               },
                               Db::kHr};
  return d;
}

}  // namespace models
