// Administrative organizations (administrative_organization): list and tree with their class,
// create with a generated code, read, edit and state-or-delete.
#include <string>
#include <vector>

#include "api/handler_rules.hpp"
#include "api/version1/administrativeorganization/organization_api.hpp"
#include "models/id_text.hpp"
#include "models/organization.hpp"
#include "models/organization_out.hpp"
#include "models/organization_rules.hpp"

namespace administrativeorganization {

using namespace api;  // the shared handler rules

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
  HR_REQUEST(govListType, kPaging, In("name", &R::Name), In("number", &R::Number),
             In("superior", &R::Superior), In("govclass", &R::GovClass), kState,
             In("level", &R::Level))
};

// Ids of the superior and the class arrive as decimal text.
struct addGovInfo {
  std::string Name;
  std::string Number;
  std::string Superior;
  std::string GovClass;
  std::string Abbreviation;
  int64_t WechatId = 0;
  HR_REQUEST(addGovInfo, In("name", &R::Name), In("number", &R::Number),
             In("superior", &R::Superior), In("govclass", &R::GovClass),
             In("abbreviation", &R::Abbreviation), In("wechatid", &R::WechatId))
};

struct eiteGovInfo : overallhandle::GetId, addGovInfo {
  HR_REQUEST(eiteGovInfo, kId, Embed<addGovInfo>{})
};

struct govThreeType : overallhandle::GetId {
  int64_t Level = 0;
  HR_REQUEST(govThreeType, kId, In("level", &R::Level))
};

// Code of a new organization under superior: initials chosen from the class and the superior,
// then the superior's code or the initials with the count of its children. An error when a read
// fails. The caller holds the superior's turn (SuperiorTurn) over this and the write.
platform::Result<std::string> GeneratedGovNumber(const addGovInfo& in) {
  const auto initials =
      models::GetGovFirstWords(in.Name, in.Abbreviation, in.GovClass, in.Superior);
  if (!initials.IsOk()) return initials.status();
  return models::CreateNumber(*initials, in.Superior);
}

// The turn of numbering under one superior: children are numbered by their count, so two
// numbered at once would take one code.
TurnName SuperiorTurn(std::string_view superior) {
  return {models::TableNameOf<AdministrativeOrganization>() + ".superior",
          std::to_string(models::ParseDecimalId(superior))};
}

}  // namespace

Response OrganizationApi::GovList(const Request& req) {
  govListType in;
  BindLenient(req, in);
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
  addGovInfo in;
  if (auto bad = BindOr100(req, in)) return *bad;
  if (in.Name.empty()) return Answer(kEmpty, "", "行政组织名称为空！");
  if (in.Superior.empty()) return Answer(kEmpty, "", "请指定归属上级！");
  if (in.GovClass.empty()) return Answer(kEmpty, "", "请指定归属行政组织类型！");
  if (in.WechatId == 0) in.WechatId = 1;
  // Only groups and companies (classes 1 and 2) keep their names to themselves. A generated code
  // also needs the superior's turn, held until the row is in.
  std::vector<TurnName> wanted{{models::TableNameOf<AdministrativeOrganization>(), in.Name}};
  if (in.Number.empty()) wanted.push_back(SuperiorTurn(in.Superior));
  const auto turns = NameTurns(std::move(wanted));
  if (!turns.IsOk()) return TurnUnavailable();
  const auto taken = TakenName(models::QueryOf<AdministrativeOrganization>().Where(
      "`organization_type` IN ? AND `name` = ?", std::vector<int64_t>{1, 2}, in.Name));
  if (!taken.IsOk()) return QueryFailed();
  if (*taken) return overallhandle::Result(kDuplicate, **taken);
  AdministrativeOrganization row;
  row.Name = in.Name;
  row.Superior = models::ParseDecimalId(in.Superior);
  row.OrganizationType = models::ParseDecimalId(in.GovClass);
  row.Abbreviation = in.Abbreviation;
  row.Time = overall::Now();
  row.State = 1;
  row.WechatOrganizationId = in.WechatId;
  row.Number = in.Number;
  if (row.Number.empty()) {
    auto generated = GeneratedGovNumber(in);
    if (!generated.IsOk()) return QueryFailed();
    row.Number = std::move(*generated);
  }
  return InsertAndAnswer(row);
}

Response OrganizationApi::GetGovCont(const Request& req) {
  return ReadById<AdministrativeOrganization>(req, {});
}

Response OrganizationApi::EiteGovCont(const Request& req) {
  // A generated code holds its superior's turn until the update is done.
  std::optional<platform::Result<std::vector<NameTurnHold>>> numbering;
  return EditById<eiteGovInfo, AdministrativeOrganization>(
      req, {},
      [&numbering](const eiteGovInfo& in, const AdministrativeOrganization& stored,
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
          if (new_superior) {
            numbering.emplace(NameTurns({SuperiorTurn(in.Superior)}));
            if (!numbering->IsOk())
              return TurnUnavailable(overallhandle::FailureData(), overallhandle::kUpdateFailed);
            auto generated = GeneratedGovNumber(in);
            if (!generated.IsOk()) return QueryFailed();
            changes["number"] = std::move(*generated);
          } else if (!in.Superior.empty())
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
  BindLenient(req, in);
  const int64_t start = HasId(in) ? ResolveId(in) : 0;
  // A disabled or deleted organization is not read, so its whole subtree drops out.
  auto q = models::OutGovQuery().Where("administrative_organization.`state` = 1");
  if (in.Level != 0) q.Where("aot.level <= ?", in.Level);
  std::vector<OutGovCont> rows;
  if (!q.Find(rows, OutGovCont::Desc()).IsOk())
    return overallhandle::Result(overallhandle::kNotFound, overallhandle::FailureData());
  const auto tree = models::GovThreeList(start, rows);
  return overallhandle::ResultWritten(
      kSuccess, [&](std::string& body) { models::AppendGovThreeJson(body, tree); });
}

}  // namespace administrativeorganization
