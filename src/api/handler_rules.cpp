/*
 * Turns bound request records and the outcomes of reads and writes into reply envelopes. A
 * single-row read binds the body, tests for an id, resolves it and hands it to the caller's read
 * function; an edit's status is mapped to one reply code. No state is kept between calls, so the
 * order matters only within a request.
 */
#include "api/handler_rules.hpp"

#include "models/id_text.hpp"

namespace api {

bool HasId(const overallhandle::GetId& req) { return req.Id != 0 || !req.IdStr.empty(); }

// Call after HasId, since a request with neither field resolves to 0. With id 5 and idstr "12" the
// result is 12.
int64_t ResolveId(const overallhandle::GetId& req) {
  return req.IdStr.empty() ? req.Id : models::ParseDecimalId(req.IdStr);
}

// Page -2 with page size 0 becomes page 1 with size 0, which detail::Paged reads as no limit.
void NormalizePaging(overallhandle::PageTurning& p) {
  if (p.Page < 0) p.Page = 1;
  if (p.PageSize < 0) p.PageSize = 10;
}

Response Answer(int code, Json data, std::string_view text) {
  if (text.empty()) return overallhandle::Result(code, std::move(data));
  return overallhandle::Result(code, std::move(data), {text});
}

Response TurnUnavailable(Json data, int code) {
  return Answer(code, std::move(data), "无法取得创建锁，请稍后重试！");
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
          // A monostate value is a column set to NULL; it has no JSON conversion of its own, so it
          // is written as null.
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
  // Whatever read() put in out before failing is dropped, so a partial row never reaches the
  // client.
  if (!read(ResolveId(in), out).IsOk())
    return overallhandle::Result(overallhandle::kQueryFailed, overallhandle::FailureData());
  return overallhandle::Result(overallhandle::kSuccess, std::move(out));
}

Response EditAnswer(const models::Edited& edited) {
  using models::WriteStatus;
  switch (edited.status) {
    case WriteStatus::kDone:
      return overallhandle::Result(overallhandle::kSuccess, ChangeSetJson(edited.changes));
    case WriteStatus::kNotFound:
      return overallhandle::Result(overallhandle::kNotFound, overallhandle::FailureData());
    case WriteStatus::kCheckFailed:
      return QueryFailed();
    case WriteStatus::kTurnUnavailable:
      return TurnUnavailable(overallhandle::FailureData(), overallhandle::kUpdateFailed);
    // Taken names also end here, so a handler with its own words for them must answer before
    // calling this.
    default:
      return overallhandle::Result(overallhandle::kUpdateFailed, overallhandle::FailureData());
  }
}

}  // namespace api
