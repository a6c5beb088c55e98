#include "models/organization_out.hpp"

namespace models {

const platform::record::Descriptor<OutGovCont>& OutGovCont::Desc() {
  static const auto d = AdministrativeOrganization::Desc().Extend<OutGovCont>({
      BareCol("classname", "classname", &OutGovCont::ClassName),
      BareCol("level", "level", &OutGovCont::Level),
  });
  return d;
}

const platform::record::Descriptor<outGovToClass>& outGovToClass::Desc() {
  using R = outGovToClass;
  static const platform::record::Descriptor<R> d{
      "administrative_organization",
      {
          BareCol("name", "name", &R::Name),
          BareCol("abbreviation", "abbreviation", &R::Abbreviation),
          BareCol("level", "level", &R::Level),
      },
      Db::kHr};
  return d;
}

platform::mysql::Query OutGovQuery() {
  auto q = QueryOf<AdministrativeOrganization>();
  q.Select("administrative_organization.*,aot.name as classname,aot.level").Joins(kOrgClassJoin);
  return q;
}

platform::record::Json GovThreeJson(const govThree& node) {
  platform::record::Json out = platform::record::Json::object();
  platform::record::AppendFields<OutGovCont>(out, node, OutGovCont::Desc());
  out["child"] = GovThreeJson(node.Child);
  return out;
}

platform::record::Json GovThreeJson(const std::vector<govThree>& nodes) {
  if (nodes.empty()) return nullptr;
  platform::record::Json out = platform::record::Json::array();
  for (const auto& n : nodes) out.push_back(GovThreeJson(n));
  return out;
}

}  // namespace models
