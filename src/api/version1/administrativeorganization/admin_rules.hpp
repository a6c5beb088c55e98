// Rules shared by every administration handler of /org: the id rule, paging, bind failures,
// name checks, change sets, reading one row, editing by id, and the state-or-delete request.
// Stateless helpers; safe from any worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/table.hpp"
#include "overall/overall.hpp"
#include "overall/overallhandle/hierarchy.hpp"
#include "overall/overallhandle/reply.hpp"
#include "overall/overallhandle/utilities.hpp"
#include "platform/http/binding.hpp"
#include "platform/http/http.hpp"
#include "platform/mysql/query.hpp"

namespace administrativeorganization {

using overallhandle::Json;
using platform::http::Request;
using platform::http::Response;
using platform::mysql::Query;
using platform::mysql::Status;
using platform::mysql::ValueMap;
using platform::record::Descriptor;
using platform::record::Field;

// A request carries an id when id is not 0 or idstr is not empty; idstr wins.
bool HasId(const overallhandle::GetId& req);
int64_t ResolveId(const overallhandle::GetId& req);

// page below 0 reads 1, pagesize below 0 reads 10; zero stays zero.
void NormalizePaging(overallhandle::PageTurning& p);

// The code with an optional appended text (none when text is empty).
Response Answer(int code, const Json& data, std::string_view text = {});

// Binds the body; a failure becomes code 100 with the failure as data.
template <class R>
std::optional<Response> BindOr100(const Request& req, R& rec, const Descriptor<R>& desc) {
  if (platform::http::Bind(req.body, rec, desc).empty()) return std::nullopt;
  return overallhandle::Result(overallhandle::kBadBody, overallhandle::FailureData());
}

// Count of every match, then one page of it (no limit for page size 0); code 105 when the page
// cannot be read.
template <class T>
Response PagedAnswer(const Query& q, const overallhandle::PageTurning& p,
                     const Descriptor<T>& desc = T::Desc()) {
  int64_t total = 0;
  q.Count(total);
  Query page = q;
  if (p.PageSize > 0) {
    page.Limit(p.PageSize);
    page.Offset(overallhandle::LimitPage(p.Page, p.PageSize));
  }
  std::vector<T> rows;
  if (!page.Find(rows, desc).IsOk())
    return overallhandle::Result(overallhandle::kQueryFailed, overallhandle::FailureData());
  Json list = Json::array();
  for (const auto& r : rows) list.push_back(platform::http::ToJson(r, desc));
  return overallhandle::ResultList(overallhandle::kSuccess, p.Page, p.PageSize, total,
                                   static_cast<int64_t>(rows.size()), std::move(list));
}

// The name of the first row (by id) that q matches, in any state: the name is taken.
std::optional<std::string> TakenName(Query q);

// A change set as an object with sorted keys.
Json ChangeSetJson(const ValueMap& changes);

// Request of every state-or-delete handler.
struct EiteJobStateDel : overallhandle::GetId, overallhandle::StateOverall {
  int64_t IsTrue = 0;
  static const Descriptor<EiteJobStateDel>& Desc();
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
    if (s.IsOk()) out = platform::http::ToJson(row, T::Desc());
    return s;
  });
}

// Inserts a new row and answers code 0 with it (its new id included), or 104.
template <class T>
Response InsertAndAnswer(T& row) {
  if (!models::Insert(row).IsOk())
    return overallhandle::Result(overallhandle::kInsertFailed, overallhandle::FailureData());
  return overallhandle::Result(overallhandle::kSuccess, platform::http::ToJson(row, T::Desc()));
}

// State change or delete of the row with the request's id in table T: state 0 reads 1; a
// state other than 3, or 3 without istrue 1, updates time and state; 3 with istrue 1 deletes.
template <class T>
Response StateOrDelete(const Request& req, std::string_view no_id_text) {
  EiteJobStateDel in;
  if (auto bad = BindOr100(req, in, EiteJobStateDel::Desc())) return *bad;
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
  if (auto bad = BindOr100(req, in, R::Desc())) return *bad;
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

}  // namespace administrativeorganization

namespace administrativeorganization {

// A request field: JSON key only, no column.
template <class R, class M>
Field<R> In(std::string_view json, M R::*member) {
  return Field<R>{"", json, member};
}

}  // namespace administrativeorganization
