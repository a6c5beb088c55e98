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
#include "models/organization_writes.hpp"

namespace administrativeorganization {

using namespace api;  // the shared handler rules

namespace {

using models::AdministrativeOrganization;
using models::OutGovCont;
using models::WriteStatus;
using overallhandle::kDuplicate;
using overallhandle::kEmpty;
using overallhandle::kSuccess;

// Each field is an optional filter: empty text or 0 leaves it out, except that state 0 selects
// states 1 and 2.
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

// Embedding addGovInfo gives the edit body the same keys as the create body, plus the id; a field
// listed in addGovInfo's request descriptor therefore reaches both.
struct eiteGovInfo : overallhandle::GetId, addGovInfo {
  HR_REQUEST(eiteGovInfo, kId, Embed<addGovInfo>{})
};

// The id picks where the tree starts and Level caps the class level of the rows read; 0 sets no
// cap.
struct govThreeType : overallhandle::GetId {
  int64_t Level = 0;
  HR_REQUEST(govThreeType, kId, In("level", &R::Level))
};

}  // namespace

// The filters given are combined, so each one narrows the result further. Name, abbreviation and
// number match on any part of the text; state, level, class and superior must be equal.
Response OrganizationApi::GovList(const Request& req) {
  govListType in;
  BindLenient(req, in);
  NormalizePaging(in);
  auto q = models::OutGovQuery();
  // An explicit state replaces the default pair: state 3 lists only rows in state 3, which the
  // default leaves out.
  if (in.State != 0)
    q.Where("administrative_organization.state = ?", in.State);
  else
    q.Where("administrative_organization.state IN ?", std::vector<int64_t>{1, 2});
  if (!in.Name.empty()) {
    const std::string like = "%" + in.Name + "%";
    // The parentheses hold the OR together. AND binds tighter in SQL, so without them a row
    // matching on its abbreviation could get past the state filter. The pattern is passed twice,
    // once for each placeholder.
    q.Where(
        "(administrative_organization.name LIKE ? OR administrative_organization.abbreviation "
        "LIKE ?)",
        like, like);
  }
  if (!in.Number.empty())
    q.Where("administrative_organization.number LIKE ?", "%" + in.Number + "%");
  // The level is compared through the alias aot, not with a column of administrative_organization.
  if (in.Level != 0) q.Where("aot.level = ?", in.Level);
  if (!in.GovClass.empty())
    q.Where("administrative_organization.organization_type = ?", in.GovClass);
  // Compares the direct superior only: with A over B over C, asking for A's id finds B but not C.
  if (!in.Superior.empty()) q.Where("administrative_organization.superior = ?", in.Superior);
  // In id order, so that walking the pages meets every row once.
  q.Order("administrative_organization.id");
  return PagedAnswer<OutGovCont>(q, in);
}

// The first missing field decides the reply text, in the order name, superior, class. An empty
// number is not refused. These refusals carry an empty string as data, where the duty handlers
// send null.
Response OrganizationApi::AddGovCont(const Request& req) {
  addGovInfo in;
  if (auto bad = BindOr100(req, in)) return *bad;
  if (in.Name.empty()) return Answer(kEmpty, "", "行政组织名称为空！");
  if (in.Superior.empty()) return Answer(kEmpty, "", "请指定归属上级！");
  if (in.GovClass.empty()) return Answer(kEmpty, "", "请指定归属行政组织类型！");
  // A wechatid of 0 counts as not given and becomes 1; the edit handler passes a 0 on unchanged.
  if (in.WechatId == 0) in.WechatId = 1;
  // The superior and class ids are handed over as the text received; this handler does not parse
  // them.
  const auto created = models::CreateOrganization({.name = in.Name,
                                                   .number = in.Number,
                                                   .superior_id_text = in.Superior,
                                                   .class_id_text = in.GovClass,
                                                   .abbreviation = in.Abbreviation,
                                                   .wechat_id = in.WechatId});
  if (created.status == WriteStatus::kNameTaken)
    return overallhandle::Result(kDuplicate, created.taken);
  return CreatedAnswer(created);
}

// Reads the organization's own row, in any state, without the class columns that GovList takes
// from its joined query.
Response OrganizationApi::GetGovCont(const Request& req) {
  return ReadById<AdministrativeOrganization>(req, {});
}

// All outcomes of the edit are answered by EditAnswer. Fields left empty are passed on as they
// are, without the checks that AddGovCont makes on name, superior and class.
Response OrganizationApi::EiteGovCont(const Request& req) {
  eiteGovInfo in;
  if (auto bad = BindWithId(req, in, {})) return *bad;
  return EditAnswer(models::EditOrganization({.id = ResolveId(in),
                                              .name = in.Name,
                                              .number = in.Number,
                                              .superior_id_text = in.Superior,
                                              .class_id_text = in.GovClass,
                                              .abbreviation = in.Abbreviation,
                                              .wechat_id = in.WechatId}));
}

// State 0 is stored as 1, and the row is removed only for state 3 with istrue 1; state 3 alone
// keeps it, still reachable through GovList with state 3.
Response OrganizationApi::EiteGovStateOrDel(const Request& req) {
  return StateOrDelete<AdministrativeOrganization>(req, {});
}

// One query reads the rows flat, and GovThreeList then builds the tree from them in memory, so the
// depth of the tree costs no further queries here.
Response OrganizationApi::GovThree(const Request& req) {
  govThreeType in;
  BindLenient(req, in);
  const int64_t start = HasId(in) ? ResolveId(in) : 0;
  // A disabled or deleted organization is not read, so its whole subtree drops out.
  auto q = models::OutGovQuery().Where("administrative_organization.`state` = 1");
  // An upper bound, unlike the exact match in GovList: level 2 keeps rows of class level 1 and 2.
  if (in.Level != 0) q.Where("aot.level <= ?", in.Level);
  std::vector<OutGovCont> rows;
  if (!q.Find(rows, OutGovCont::Desc()).IsOk())
    return overallhandle::Result(overallhandle::kNotFound, overallhandle::FailureData());
  // The writer below holds tree by reference, so tree has to outlive the call that runs it. It
  // appends the JSON to the body text directly, with no Json value built in this handler.
  const auto tree = models::GovThreeList(start, rows);
  return overallhandle::ResultWritten(
      kSuccess, [&](std::string& body) { models::AppendGovThreeJson(body, tree); });
}

}  // namespace administrativeorganization
