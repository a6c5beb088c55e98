// Administrative organizations (administrative_organization): list and tree with their class,
// create with a generated code, read, edit and state-or-delete.
#include <string>
#include <vector>

#include "api/version1/administrativeorganization/admin_rules.hpp"
#include "api/version1/administrativeorganization/organization_api.hpp"
#include "models/organization.hpp"
#include "models/organization_out.hpp"
#include "overall/overallhandle/create_number.hpp"
#include "overall/overallhandle/hierarchy.hpp"

namespace administrativeorganization {

namespace {

using models::AdministrativeOrganization;
using models::OutGovCont;
using overallhandle::kDuplicate;
using overallhandle::kEmpty;
using overallhandle::kSuccess;

struct govListType : overallhandle::PageTurning, overallhandle::StateOverall {
  std::string Name;
  std::string Number;
  std::string Superior;
  std::string GovClass;
  int64_t Level = 0;
  static const Descriptor<govListType>& Desc() {
    static const Descriptor<govListType> d = [] {
      Descriptor<govListType> out{"", {}};
      overallhandle::AddPageTurning(out.fields);
      out.fields.push_back(In("name", &govListType::Name));
      out.fields.push_back(In("number", &govListType::Number));
      out.fields.push_back(In("superior", &govListType::Superior));
      out.fields.push_back(In("govclass", &govListType::GovClass));
      overallhandle::AddStateOverall(out.fields);
      out.fields.push_back(In("level", &govListType::Level));
      return out;
    }();
    return d;
  }
};

// Ids of the superior and the class arrive as decimal text.
struct addGovInfo {
  std::string Name;
  std::string Number;
  std::string Superior;
  std::string GovClass;
  std::string Abbreviation;
  int64_t WechatId = 0;
};

template <class R>
void AddGovInfoFields(std::vector<Field<R>>& f) {
  f.push_back(In("name", static_cast<std::string R::*>(&R::Name)));
  f.push_back(In("number", static_cast<std::string R::*>(&R::Number)));
  f.push_back(In("superior", static_cast<std::string R::*>(&R::Superior)));
  f.push_back(In("govclass", static_cast<std::string R::*>(&R::GovClass)));
  f.push_back(In("abbreviation", static_cast<std::string R::*>(&R::Abbreviation)));
  f.push_back(In("wechatid", static_cast<int64_t R::*>(&R::WechatId)));
}

struct addGovRequest : addGovInfo {
  static const Descriptor<addGovRequest>& Desc() {
    static const Descriptor<addGovRequest> d = [] {
      Descriptor<addGovRequest> out{"", {}};
      AddGovInfoFields(out.fields);
      return out;
    }();
    return d;
  }
};

struct eiteGovInfo : overallhandle::GetId, addGovInfo {
  static const Descriptor<eiteGovInfo>& Desc() {
    static const Descriptor<eiteGovInfo> d = [] {
      Descriptor<eiteGovInfo> out{"", {}};
      overallhandle::AddGetId(out.fields);
      AddGovInfoFields(out.fields);
      return out;
    }();
    return d;
  }
};

struct govThreeType : overallhandle::GetId {
  int64_t Level = 0;
  static const Descriptor<govThreeType>& Desc() {
    static const Descriptor<govThreeType> d = [] {
      Descriptor<govThreeType> out{"", {}};
      overallhandle::AddGetId(out.fields);
      out.fields.push_back(In("level", &govThreeType::Level));
      return out;
    }();
    return d;
  }
};

// Code of a new organization under superior: initials chosen from the class and the superior,
// then the superior's code or the initials with the count of its children.
std::string GeneratedGovNumber(const addGovInfo& in) {
  const std::string initials =
      overallhandle::GetGovFirstWords(in.Name, in.Abbreviation, in.GovClass, in.Superior);
  return overallhandle::CreateNumber(initials, in.Superior);
}

}  // namespace

Response OrganizationApi::GovList(const Request& req) {
  govListType in;
  platform::http::Bind(req.body, in, govListType::Desc());  // a failure is ignored
  NormalizePaging(in);
  auto q = models::OutGovQuery();
  if (in.State != 0)
    q.Where("administrative_organization.state = ?", in.State);
  else
    q.Where("administrative_organization.state IN ?", std::vector<int64_t>{1, 2});
  if (!in.Name.empty()) {
    const std::string like = "%" + in.Name + "%";
    q.Where(
        "(administrative_organization.name LIKE ? OR administrative_organization.abbreviation "
        "LIKE ?)",
        like, like);
  }
  if (!in.Number.empty())
    q.Where("administrative_organization.number LIKE ?", "%" + in.Number + "%");
  if (in.Level != 0) q.Where("aot.level = ?", in.Level);
  if (!in.GovClass.empty())
    q.Where("administrative_organization.organization_type = ?", in.GovClass);
  if (!in.Superior.empty()) q.Where("administrative_organization.superior = ?", in.Superior);
  return PagedAnswer<OutGovCont>(q, in);
}

Response OrganizationApi::AddGovCont(const Request& req) {
  addGovRequest in;
  if (auto bad = BindOr100(req, in, addGovRequest::Desc())) return *bad;
  if (in.Name.empty()) return Answer(kEmpty, "", "行政组织名称为空！");
  if (in.Superior.empty()) return Answer(kEmpty, "", "请指定归属上级！");
  if (in.GovClass.empty()) return Answer(kEmpty, "", "请指定归属行政组织类型！");
  if (in.WechatId == 0) in.WechatId = 1;
  // Only groups and companies (classes 1 and 2) keep their names to themselves.
  if (auto taken = TakenName(models::QueryOf<AdministrativeOrganization>().Where(
          "`organization_type` IN ? AND `name` = ?", std::vector<int64_t>{1, 2}, in.Name)))
    return overallhandle::Result(kDuplicate, *taken);
  AdministrativeOrganization row;
  row.Name = in.Name;
  row.Superior = overallhandle::ParseDecimalId(in.Superior);
  row.OrganizationType = overallhandle::ParseDecimalId(in.GovClass);
  row.Abbreviation = in.Abbreviation;
  row.Time = overall::Now();
  row.State = 1;
  row.WechatOrganizationId = in.WechatId;
  row.Number = in.Number.empty() ? GeneratedGovNumber(in) : in.Number;
  return InsertAndAnswer(row);
}

Response OrganizationApi::GetGovCont(const Request& req) {
  return ReadById<AdministrativeOrganization>(req, {});
}

Response OrganizationApi::EiteGovCont(const Request& req) {
  return EditById<eiteGovInfo, AdministrativeOrganization>(
      req, {},
      [](const eiteGovInfo& in, const AdministrativeOrganization& stored,
         ValueMap& changes) -> std::optional<Response> {
        // Compared as text; ids go into the change set as sent and the database converts them.
        const bool new_superior =
            !in.Superior.empty() && in.Superior != std::to_string(stored.Superior);
        if (!in.Name.empty() && in.Name != stored.Name) changes["name"] = in.Name;
        if (new_superior) changes["superior"] = in.Superior;
        if (!in.GovClass.empty() && in.GovClass != std::to_string(stored.OrganizationType))
          changes["organization_type"] = in.GovClass;
        if (!in.Abbreviation.empty() && in.Abbreviation != stored.Abbreviation)
          changes["abbreviation"] = in.Abbreviation;
        if (in.WechatId != 0 && in.WechatId != stored.WechatOrganizationId)
          changes["wechat_organization_id"] = in.WechatId;
        // A new code is taken only together with a superior; under a new superior it is
        // generated instead of the one sent.
        if (!in.Number.empty() && in.Number != stored.Number) {
          if (new_superior)
            changes["number"] = GeneratedGovNumber(in);
          else if (!in.Superior.empty())
            changes["number"] = in.Number;
        }
        return std::nullopt;
      });
}

Response OrganizationApi::EiteGovStateOrDel(const Request& req) {
  return StateOrDelete<AdministrativeOrganization>(req, {});
}

Response OrganizationApi::GovThree(const Request& req) {
  govThreeType in;
  platform::http::Bind(req.body, in, govThreeType::Desc());  // a failure is ignored
  const int64_t start = HasId(in) ? ResolveId(in) : 0;
  // A disabled or deleted organization is not read, so its whole subtree drops out.
  auto q = models::OutGovQuery().Where("administrative_organization.`state` = 1");
  if (in.Level != 0) q.Where("aot.level <= ?", in.Level);
  std::vector<OutGovCont> rows;
  if (!q.Find(rows, OutGovCont::Desc()).IsOk())
    return overallhandle::Result(overallhandle::kNotFound, overallhandle::FailureData());
  return overallhandle::Result(kSuccess,
                               models::GovThreeJson(overallhandle::GovThreeList(start, rows)));
}

}  // namespace administrativeorganization
