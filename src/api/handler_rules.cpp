#include "api/handler_rules.hpp"

#include "overall/overallhandle/hierarchy.hpp"

namespace api {

bool HasId(const overallhandle::GetId& req) { return req.Id != 0 || !req.IdStr.empty(); }

int64_t ResolveId(const overallhandle::GetId& req) {
  return req.IdStr.empty() ? req.Id : overallhandle::ParseDecimalId(req.IdStr);
}

void NormalizePaging(overallhandle::PageTurning& p) {
  if (p.Page < 0) p.Page = 1;
  if (p.PageSize < 0) p.PageSize = 10;
}

Response Answer(int code, Json data, std::string_view text) {
  if (text.empty()) return overallhandle::Result(code, std::move(data));
  return overallhandle::Result(code, std::move(data), {text});
}

platform::concurrency::KeyedMutex::Guard NameTurn(std::string_view table, std::string_view name) {
  static platform::concurrency::KeyedMutex turns;
  std::string key(table);
  key += '\0';
  key += name;
  return turns.Lock(key);
}

platform::Result<std::optional<std::string>> TakenName(Query q) {
  platform::mysql::Rows rows;
  q.Select("name").Order("id").Limit(1);
  if (Status s = q.Find(rows); !s.IsOk()) return s;
  if (rows.rows.empty()) return std::optional<std::string>();
  const auto* v = rows.Get(0, "name");
  return std::optional<std::string>(v ? platform::record::ValueAs<std::string>(*v) : std::string());
}

platform::Result<bool> AnyRow(Query q) {
  platform::mysql::Rows rows;
  q.Select("1").Limit(1);
  if (Status s = q.Find(rows); !s.IsOk()) return s;
  return !rows.rows.empty();
}

Response QueryFailed() {
  return overallhandle::Result(overallhandle::kQueryFailed, overallhandle::FailureData());
}

Json ChangeSetJson(const ValueMap& changes) {
  Json out = Json::object();
  for (const auto& [key, v] : changes) {
    const std::string& k = key;  // structured bindings cannot be captured before C++20's fix
    std::visit(
        [&](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, std::monostate>)
            out[k] = nullptr;
          else
            out[k] = x;
        },
        v);
  }
  return out;
}

Response ReadOne(const Request& req, std::string_view no_id_text,
                 const std::function<Status(int64_t id, Json& out)>& read) {
  overallhandle::GetId in;
  if (auto bad = BindOr100(req, in)) return *bad;
  if (!HasId(in)) return Answer(overallhandle::kEmpty, nullptr, no_id_text);
  Json out;
  if (!read(ResolveId(in), out).IsOk())
    return overallhandle::Result(overallhandle::kQueryFailed, overallhandle::FailureData());
  return overallhandle::Result(overallhandle::kSuccess, std::move(out));
}

}  // namespace api
