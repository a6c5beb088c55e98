// The rules every handler set shares: the id rule, paging, bind failures, paged answers with
// names added per page, change sets, reading one row, editing by id and state-or-delete.
// Stateless helpers; safe from any thread or I/O loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "models/table.hpp"
#include "overall/overall.hpp"
#include "overall/overallhandle/reply.hpp"
#include "platform/concurrency/keyed_mutex.hpp"
#include "platform/http/http.hpp"
#include "platform/mysql/query.hpp"
#include "platform/numbers.hpp"
#include "platform/record/json.hpp"
#include "platform/record/request.hpp"

namespace platform::redis {
class Lease;
}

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
  if (add_names) add_names(rows);
  std::string list;
  platform::record::AppendJsonList(list, rows, desc);
  return overallhandle::ResultListText(overallhandle::kSuccess, p.Page, p.PageSize, total,
                                       static_cast<int64_t>(rows.size()), list);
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
  auto found = models::FirstRowsByKey(models::QueryOf<Source>(), "id", &Source::Id, ids, "id,name");
  if (!found.IsOk()) return;
  for (auto& r : rows)
    if (auto it = found->find(static_cast<int64_t>(r.*id)); it != found->end())
      r.*name = it->second.Name;
}

// The name of the first row (by id) that q matches, in any state: the name is taken; nothing
// when no row matches. A read that fails is an error, never "free": the caller answers 105.
platform::Result<std::optional<std::string>> TakenName(Query q);

// Whether q matches any row; an error when the read fails.
platform::Result<bool> AnyRow(Query q);

// Code 105 with the failure object: a check's read failed, so nothing is written.
Response QueryFailed();

// A create's hold of one name (or number, or code) of a table: the turn in this process, which
// orders its fibers, and inside it the same turn in Redis, which orders the instances.
struct NameTurnHold {
  NameTurnHold(platform::concurrency::KeyedMutex::Guard local,
               std::unique_ptr<platform::redis::Lease> shared);
  NameTurnHold(NameTurnHold&&) noexcept;
  ~NameTurnHold();  // the shared turn first, then the local one

  platform::concurrency::KeyedMutex::Guard local;
  std::unique_ptr<platform::redis::Lease> shared;
};

// A create that checks a name is free and then inserts holds the name's turn over both, so two
// creates of one name at once, on any instances, cannot both find it free. Names are keyed as
// the database compares them. An error when the turn cannot be had: Redis could not be asked,
// or another instance kept it beyond a short wait; the create then writes nothing.
platform::Result<NameTurnHold> NameTurn(std::string_view table, std::string_view name);

// One turn a write needs: a name (or number, or code) within what it is unique in.
struct TurnName {
  std::string table;
  std::string name;
};

// Every turn a write needs, held together: taken one by one in the order of their keys, so
// that two writes needing some of the same turns never each hold one the other waits for.
// Turns with one key are taken once. An error, with none held, when any cannot be had.
platform::Result<std::vector<NameTurnHold>> NameTurns(std::vector<TurnName> turns);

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
    Status s = row.GetCont({{"id", id}});
    if (s.IsOk()) out = platform::record::ToJson(row);
    return s;
  });
}

// Inserts a new row and answers code 0 with it (its new id included), or 104.
template <class T>
Response InsertAndAnswer(T& row) {
  if (!models::Insert(row).IsOk())
    return overallhandle::Result(overallhandle::kInsertFailed, overallhandle::FailureData());
  return overallhandle::Result(overallhandle::kSuccess, platform::record::ToJson(row));
}

// State change or delete of the row with the request's id in table T: state 0 reads 1; a
// state other than 3, or 3 without istrue 1, updates time and state; 3 with istrue 1 deletes.
template <class T>
Response StateOrDelete(const Request& req, std::string_view no_id_text) {
  EiteJobStateDel in;
  if (auto bad = BindOr100(req, in)) return *bad;
  if (!HasId(in)) return Answer(overallhandle::kEmpty, nullptr, no_id_text);
  const int64_t id = ResolveId(in);
  if (in.State == 0) in.State = 1;
  T stored;
  if (!stored.GetCont({{"id", id}}).IsOk())
    return overallhandle::Result(overallhandle::kNotFound, overallhandle::FailureData());
  ValueMap changes{{"time", overall::Now()}, {"state", in.State}};
  if (in.State == 3 && in.IsTrue == 1) {
    if (!models::QueryOf<T>().Where("`id` = ?", id).Delete().IsOk())
      return overallhandle::Result(overallhandle::kDeleteFailed, overallhandle::FailureData());
  } else if (!T{}.EiteCont({{"id", id}}, changes).IsOk()) {
    return overallhandle::Result(overallhandle::kUpdateFailed, overallhandle::FailureData());
  }
  return overallhandle::Result(overallhandle::kSuccess, ChangeSetJson(changes));
}

// Edit by id: binds R, checks the id (101 with no_id_text), reads the stored row of T (107),
// lets build() add to the change set (which starts with time = now) or answer itself, updates
// (106) and answers code 0 with the change set.
template <class R, class T>
Response EditById(const Request& req, std::string_view no_id_text,
                  const std::function<std::optional<Response>(const R& in, const T& stored,
                                                              ValueMap& changes)>& build) {
  R in;
  if (auto bad = BindOr100(req, in)) return *bad;
  if (!HasId(in)) return Answer(overallhandle::kEmpty, nullptr, no_id_text);
  const int64_t id = ResolveId(in);
  T stored;
  if (!stored.GetCont({{"id", id}}).IsOk())
    return overallhandle::Result(overallhandle::kNotFound, overallhandle::FailureData());
  ValueMap changes{{"time", overall::Now()}};
  if (auto early = build(in, stored, changes)) return *early;
  if (!T{}.EiteCont({{"id", id}}, changes).IsOk())
    return overallhandle::Result(overallhandle::kUpdateFailed, overallhandle::FailureData());
  return overallhandle::Result(overallhandle::kSuccess, ChangeSetJson(changes));
}

}  // namespace api
