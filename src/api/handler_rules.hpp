// The rules every handler set shares: the id rule, paging, bind failures, paged answers with
// names added per page, reading one row, and the answers of the writes of models/ (creates,
// edits by id, state-or-delete). Stateless helpers; safe from any thread or I/O loop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/table.hpp"
#include "models/write_rules.hpp"
#include "overall/overall.hpp"
#include "overall/overallhandle/reply.hpp"
#include "platform/http/http.hpp"
#include "platform/mysql/query.hpp"
#include "platform/numbers.hpp"
#include "platform/record/json.hpp"
#include "platform/record/request.hpp"

namespace api {

using overallhandle::Json;
using platform::http::Request;
using platform::http::Response;
using platform::mysql::Query;
using platform::mysql::Status;
using platform::mysql::ValueMap;
using platform::record::Descriptor;
using platform::record::Embed;
using platform::record::Field;
using platform::record::In;

// The turns and the name checks live with the writes; handler sets know them by these names.
using models::AnyRow;
using models::NameTurn;
using models::NameTurnHold;
using models::NameTurns;
using models::TakenName;
using models::TurnName;

// Pieces of request records (see HR_REQUEST).
inline constexpr Embed<overallhandle::PageTurning> kPaging{};
inline constexpr Embed<overallhandle::GetId> kId{};
inline constexpr Embed<overallhandle::StateOverall> kState{};
inline constexpr Embed<overallhandle::NmuberOverall> kNumber{};

// A request carries an id when id is not 0 or idstr is not empty; idstr wins.
bool HasId(const overallhandle::GetId& req);
int64_t ResolveId(const overallhandle::GetId& req);

// page below 0 reads 1, pagesize below 0 reads 10; zero stays zero.
void NormalizePaging(overallhandle::PageTurning& p);

// The code with an optional appended text (none when text is empty).
Response Answer(int code, Json data, std::string_view text = {});

// Binds the body; a failure answers code 100 with data (the failure object unless told).
template <class R>
std::optional<Response> BindOr100(const Request& req, R& rec,
                                  const Json& data = overallhandle::FailureData()) {
  if (platform::record::Bind(req.body, rec, R::Desc()).IsOk()) return std::nullopt;
  return overallhandle::Result(overallhandle::kBadBody, data);
}

// Binds what it can: list handlers ignore a failed binding and use the decoded fields.
template <class R>
void BindLenient(const Request& req, R& rec) {
  (void)platform::record::Bind(req.body, rec, R::Desc());
}

// Adds names to the rows of one page before they are rendered.
template <class T>
using NameHook = std::function<void(std::vector<T>&)>;

// Code 0 with one page of rows read elsewhere and the total, names added by add_names.
template <class T>
Response ListAnswer(const overallhandle::PageTurning& p, int64_t total, std::vector<T>& rows,
                    const NameHook<T>& add_names = {}, const Descriptor<T>& desc = T::Desc()) {
  if (add_names) add_names(rows);
  std::string list;
  platform::record::AppendJsonList(list, rows, desc);
  return overallhandle::ResultListText(overallhandle::kSuccess, p.Page, p.PageSize, total,
                                       static_cast<int64_t>(rows.size()), list);
}

namespace detail {
template <class T>
Response Paged(const Query& q, const overallhandle::PageTurning& p, const Descriptor<T>& desc,
               const NameHook<T>& add_names, bool strict_count) {
  int64_t total = 0;
  if (!q.Count(total).IsOk() && strict_count)
    return overallhandle::Result(overallhandle::kQueryFailed, overallhandle::FailureData());
  Query page = q;
  if (p.PageSize > 0) {
    page.Limit(p.PageSize);
    page.Offset(platform::LimitPage(p.Page, p.PageSize));
  }
  std::vector<T> rows;
  if (!page.Find(rows, desc).IsOk())
    return overallhandle::Result(overallhandle::kQueryFailed, overallhandle::FailureData());
  return ListAnswer(p, total, rows, add_names, desc);
}
}  // namespace detail

// Count of every match (0 when the count fails), then one page of it (no limit for page size
// 0), names added by add_names; code 105 when the page cannot be read.
template <class T>
Response PagedAnswer(const Query& q, const overallhandle::PageTurning& p,
                     const NameHook<T>& add_names = {}, const Descriptor<T>& desc = T::Desc()) {
  return detail::Paged(q, p, desc, add_names, false);
}

// As PagedAnswer, but a failed count also answers code 105.
template <class T>
Response StrictPagedAnswer(const Query& q, const overallhandle::PageTurning& p,
                           const NameHook<T>& add_names = {},
                           const Descriptor<T>& desc = T::Desc()) {
  return detail::Paged(q, p, desc, add_names, true);
}

// Fills name of every row from the row's id with one query on Source's table; a missing name,
// or a failed read, leaves it empty. The page hook of a list that shows the names of what its
// rows refer to.
template <class Source, class T, class IdOwner, class NameOwner, class Id>
void FillNames(std::vector<T>& rows, Id IdOwner::*id, std::string NameOwner::*name) {
  std::vector<int64_t> ids;
  for (const auto& r : rows)
    if (r.*id != 0) ids.push_back(static_cast<int64_t>(r.*id));
  auto found =
      models::FirstRowsByKey(models::QueryOf<Source>(), models::Col(&Source::Id), &Source::Id, ids,
                             models::Col(&Source::Id) + "," + models::Col(&Source::Name));
  if (!found.IsOk()) return;
  for (auto& r : rows)
    if (auto it = found->find(static_cast<int64_t>(r.*id)); it != found->end())
      r.*name = it->second.Name;
}

// Code 105 with the failure object: a check's read failed, so nothing is written.
Response QueryFailed();

// Code 104 (or code, for an edit) with data and our reason: a write that could not hold its
// turn.
Response TurnUnavailable(Json data = overallhandle::FailureData(),
                         int code = overallhandle::kInsertFailed);

// A change set as an object with sorted keys.
Json ChangeSetJson(const ValueMap& changes);

// Request of every state-or-delete handler.
struct EiteJobStateDel : overallhandle::GetId, overallhandle::StateOverall {
  int64_t IsTrue = 0;
  HR_REQUEST(EiteJobStateDel, kId, kState, In("istrue", &R::IsTrue))
};

// Binds a GetId request, checks the id (101 with no_id_text) and answers code 0 with what
// read() fills, or 105 with the failure.
Response ReadOne(const Request& req, std::string_view no_id_text,
                 const std::function<Status(int64_t id, Json& out)>& read);

// The row of table T with the request's id, answered whole.
template <class T>
Response ReadById(const Request& req, std::string_view no_id_text) {
  return ReadOne(req, no_id_text, [](int64_t id, Json& out) {
    T row;
    Status s = row.GetCont(models::ColumnIs(&T::Id, id));
    if (s.IsOk()) out = platform::record::ToJson(row);
    return s;
  });
}

// Binds R and checks its id: the answer when either fails (100, or 101 with no_id_text).
template <class R>
std::optional<Response> BindWithId(const Request& req, R& in, std::string_view no_id_text) {
  if (auto bad = BindOr100(req, in)) return bad;
  if (!HasId(in)) return Answer(overallhandle::kEmpty, nullptr, no_id_text);
  return std::nullopt;
}

// The answer of a create: code 0 with the stored row (its new id included), 105 when a check's
// read failed, 104 when it could not hold its turn (with our reason) or was not stored. A name
// or code found taken is answered by the handler, each in its own words.
template <class T>
Response CreatedAnswer(const models::Created<T>& created) {
  using models::WriteStatus;
  switch (created.status) {
    case WriteStatus::kDone:
      return overallhandle::Result(overallhandle::kSuccess, platform::record::ToJson(created.row));
    case WriteStatus::kTurnUnavailable:
      return TurnUnavailable();
    case WriteStatus::kCheckFailed:
      return QueryFailed();
    default:
      return overallhandle::Result(overallhandle::kInsertFailed, overallhandle::FailureData());
  }
}

// The answer of an edit: code 0 with the change set, 107 when the row could not be read, 105
// when a check's read failed, 106 when it could not hold its turn (with our reason) or was not
// stored. A name or code found taken is answered by the handler.
Response EditAnswer(const models::Edited& edited);

// State change or delete of the row with the request's id in table T: state 0 reads 1; a
// state other than 3, or 3 without istrue 1, updates time and state; 3 with istrue 1 deletes.
template <class T>
Response StateOrDelete(const Request& req, std::string_view no_id_text) {
  EiteJobStateDel in;
  if (auto bad = BindWithId(req, in, no_id_text)) return *bad;
  if (in.State == 0) in.State = 1;
  const bool remove = in.State == 3 && in.IsTrue == 1;
  const auto done = models::StateOrDeleteRow<T>(ResolveId(in), in.State, remove);
  if (done.status == models::WriteStatus::kWriteFailed && remove)
    return overallhandle::Result(overallhandle::kDeleteFailed, overallhandle::FailureData());
  return EditAnswer(done);
}

}  // namespace api
