/*
 * Resolves request ids, tidies paging, builds replies and turns change sets into JSON for the /org
 * handlers. ReadOne shows how the parts fit: it binds the body, refuses a request without an id,
 * resolves the id and lets a callback fill the answer. HasId has to be asked before ResolveId,
 * whose plain number cannot say that no id was sent. The request descriptors are static, built on
 * first use and then shared by later requests.
 */
#include "api/version1/administrativeorganization/admin_rules.hpp"

namespace administrativeorganization {

bool HasId(const overallhandle::GetId& req) { return req.Id != 0 || !req.IdStr.empty(); }

// With id 7 and idstr "15", the text is parsed and 7 is ignored.
int64_t ResolveId(const overallhandle::GetId& req) {
  return req.IdStr.empty() ? req.Id : overallhandle::ParseDecimalId(req.IdStr);
}

void NormalizePaging(overallhandle::PageTurning& p) {
  if (p.Page < 0) p.Page = 1;
  if (p.PageSize < 0) p.PageSize = 10;
}

Response Answer(int code, const Json& data, std::string_view text) {
  if (text.empty()) return overallhandle::Result(code, data);
  return overallhandle::Result(code, data, {text});
}

std::optional<std::string> TakenName(Query q) {
  platform::mysql::Rows rows;
  q.Select("name").Order("id").Limit(1);
  if (!q.Find(rows).IsOk() || rows.rows.empty()) return std::nullopt;
  const auto* v = rows.Get(0, "name");
  // A matching row without a name value still counts as taken: the result is then an empty string,
  // not nullopt.
  return v ? platform::record::detail::Convert<std::string>(*v) : std::string();
}

Json ChangeSetJson(const ValueMap& changes) {
  Json out = Json::object();
  for (const auto& [k, v] : changes) {
    std::visit(
        [&](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          // The variant's empty alternative becomes JSON null; the test is made at compile time,
          // so the plain assignment is not compiled for monostate.
          if constexpr (std::is_same_v<X, std::monostate>)
            out[k] = nullptr;
          else
            out[k] = x;
        },
        v);
  }
  return out;
}

const Descriptor<EiteJobStateDel>& EiteJobStateDel::Desc() {
  static const Descriptor<EiteJobStateDel> d = [] {
    Descriptor<EiteJobStateDel> out{"", {}};
    overallhandle::AddGetId(out.fields);
    overallhandle::AddStateOverall(out.fields);
    // The empty first string means no column: the field exists only in the request body.
    out.fields.push_back({"", "istrue", &EiteJobStateDel::IsTrue});
    return out;
  }();
  return d;
}

Response ReadOne(const Request& req, std::string_view no_id_text,
                 const std::function<Status(int64_t id, Json& out)>& read) {
  overallhandle::GetId in;
  static const Descriptor<overallhandle::GetId> desc = [] {
    Descriptor<overallhandle::GetId> out{"", {}};
    overallhandle::AddGetId(out.fields);
    return out;
  }();
  if (auto bad = BindOr100(req, in, desc)) return *bad;
  if (!HasId(in)) return Answer(overallhandle::kEmpty, nullptr, no_id_text);
  Json out;
  if (!read(ResolveId(in), out).IsOk())
    return overallhandle::Result(overallhandle::kQueryFailed, overallhandle::FailureData());
  return overallhandle::Result(overallhandle::kSuccess, out);
}

}  // namespace administrativeorganization
