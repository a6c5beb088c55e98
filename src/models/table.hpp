// The uniform table operations (TableName, GetCont, EiteCont, CountCont, ContMap), written once
// over a record's descriptor, which also names the table's default handle. A record gets the
// operations as members through HR_TABLE_OPERATIONS; the free functions take another handle.
// Stateless; safe from any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "platform/mysql/column_fit.hpp"
#include "platform/mysql/handle.hpp"
#include "platform/mysql/handles.hpp"
#include "platform/mysql/query.hpp"
#include "platform/mysql/status.hpp"
#include "platform/record/record.hpp"

namespace models {

using platform::mysql::ConditionMap;
using platform::mysql::Status;
using platform::mysql::Transaction;
using platform::mysql::Value;
using platform::mysql::ValueMap;

using platform::record::Db;

// A builder on the record's table, on its default handle or on db (the second HR database holds
// the same tables).
template <class T>
platform::mysql::Query QueryOf(Db db = T::Desc().db) {
  return platform::mysql::Query(platform::mysql::HandleOf(db), T::Desc().table);
}

// A builder on the record's table inside tx (a transaction on the table's database).
template <class T>
platform::mysql::Query QueryOf(Transaction& tx) {
  platform::mysql::Query q(tx.handle(), T::Desc().table);
  q.On(tx);
  return q;
}

// Runs body in one transaction on db's handle (see platform::mysql::RunTransaction): every row
// it writes through the transaction is stored, or none.
inline Status InTransaction(Db db, const std::function<Status(Transaction&)>& body) {
  return platform::mysql::RunTransaction(platform::mysql::HandleOf(db), body);
}

// "keys -> one IN query -> map": for each key, the first row of q (primary-key order) whose
// column equals it, read in statements of at most a thousand keys. key is the member the column
// fills; keys are taken once each, and a row whose member is not exactly one of them is left
// out (the database compares texts without regard to case). columns is the select list, all of
// the record's when empty. An error when a read fails: the caller decides what that means.
template <class T, class K>
platform::Result<std::unordered_map<K, T>> FirstRowsByKey(const platform::mysql::Query& q,
                                                          std::string_view column, K T::*key,
                                                          const std::vector<K>& keys,
                                                          std::string_view columns = {}) {
  constexpr size_t kChunk = 1000;
  std::unordered_map<K, T> out;
  std::vector<K> wanted;
  std::unordered_set<K> seen;
  for (const auto& k : keys)
    if (seen.insert(k).second) wanted.push_back(k);
  const std::string in = "`" + std::string(column) + "` IN ?";
  std::string_view primary_key;  // no key: the table's own order
  for (const auto& f : T::Desc().fields)
    if (f.primary_key) primary_key = f.column;
  for (size_t begin = 0; begin < wanted.size(); begin += kChunk) {
    const size_t end = std::min(wanted.size(), begin + kChunk);
    std::vector<K> chunk(wanted.begin() + static_cast<std::ptrdiff_t>(begin),
                         wanted.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<T> rows;
    auto part = q;
    if (!columns.empty()) part.Select(columns);
    part.Where(in, chunk);
    if (!primary_key.empty()) part.Order("`" + std::string(primary_key) + "`");
    if (Status s = part.Find(rows); !s.IsOk()) return s;
    for (auto& r : rows)
      if (seen.contains(r.*key)) out.try_emplace(r.*key, std::move(r));
  }
  return out;
}

// Descriptor shorthands: KeyCol (primary key), Col (column with its declared default), BareCol
// (no default), NullCol (nullable, with or without a default), SecretCol (masked in logs).
template <class T, class M>
platform::record::Field<T> KeyCol(std::string_view column, std::string_view json, M T::*member) {
  return {.column = column, .json = json, .member = member, .primary_key = true};
}
template <class T, class M>
platform::record::Field<T> Col(std::string_view column, std::string_view json, M T::*member,
                               Value column_default) {
  return {.column = column, .json = json, .member = member, .column_default = column_default};
}
template <class T, class M>
platform::record::Field<T> BareCol(std::string_view column, std::string_view json, M T::*member) {
  return {.column = column, .json = json, .member = member};
}
template <class T, class M>
platform::record::Field<T> NullCol(std::string_view column, std::string_view json, M T::*member,
                                   std::optional<Value> column_default = std::nullopt) {
  return {.column = column,
          .json = json,
          .member = member,
          .column_default = std::move(column_default),
          .nullable = true};
}
template <class T, class M>
platform::record::Field<T> SecretCol(std::string_view column, std::string_view json, M T::*member,
                                     std::optional<Value> column_default = std::nullopt) {
  return {.column = column,
          .json = json,
          .member = member,
          .column_default = std::move(column_default),
          .secret = true};
}

// The column that holds member of T, as T's descriptor names it: change sets and conditions
// name their columns through it, so that a misspelt or renamed member fails to compile and a
// renamed column follows its descriptor. Throws std::logic_error for a member that is no column
// (a fault of the caller, found by the first test that runs it).
template <class T, class V>
const std::string& Col(V T::*member) {
  static const auto* const columns = [] {
    auto* out = new std::vector<std::pair<V T::*, std::string>>();
    for (const auto& f : T::Desc().fields)
      if (const auto* m = std::get_if<V T::*>(&f.member); m != nullptr && !f.column.empty())
        out->emplace_back(*m, std::string(f.column));
    return out;
  }();
  for (const auto& [m, column] : *columns)
    if (m == member) return column;
  throw std::logic_error(std::string("no column for this member of ") +
                         std::string(T::Desc().table));
}

template <class T>
std::string TableNameOf() {
  return std::string(T::Desc().table);
}

// First row (by primary key) matching the equalities; with columns, only those are read and
// the other fields keep their values. "record not found" when nothing matches.
template <class T>
Status GetCont(T& rec, const ConditionMap& where, std::initializer_list<std::string_view> fields,
               platform::mysql::Query q) {
  q.Where(where);
  if (fields.size() > 0) {
    std::string cols;
    for (auto f : fields) {
      if (!cols.empty()) cols += ',';
      cols += f;
    }
    q.Select(cols);
  }
  return q.First(rec, T::Desc());
}
template <class T>
Status GetCont(T& rec, const ConditionMap& where, std::initializer_list<std::string_view> fields,
               Db db = T::Desc().db) {
  return GetCont(rec, where, fields, QueryOf<T>(db));
}
// The same inside tx; the row is locked until tx ends when lock is set (a read that decides a
// write of it).
template <class T>
Status GetCont(T& rec, const ConditionMap& where, std::initializer_list<std::string_view> fields,
               Transaction& tx, bool lock = false) {
  auto q = QueryOf<T>(tx);
  if (lock) q.ForUpdate();
  return GetCont(rec, where, fields, std::move(q));
}

// The equalities of where, plus the record's own primary key when it is set.
template <class T>
platform::mysql::Query UpdateQuery(const T& rec, const ConditionMap& where, Db db = T::Desc().db) {
  auto q = QueryOf<T>(db);
  q.Where(where);
  ConditionMap own;
  for (const auto& f : T::Desc().fields)
    if (f.primary_key && !platform::record::IsZero(rec, f))
      own.emplace(std::string(f.column), platform::record::Get(rec, f));
  if (!own.empty()) q.Where(own);
  return q;
}

// Sets each column of values (zero values included). Refused when where is empty; no matching
// row is not a failure.
template <class T>
Status EiteCont(const T& rec, const ConditionMap& where, const ValueMap& values,
                Db db = T::Desc().db) {
  if (where.empty()) return Status::Error("update refused: empty condition");
  return UpdateQuery(rec, where, db).Update(values);
}
template <class T>
Status EiteCont(const T& rec, const ConditionMap& where, const ValueMap& values, Transaction& tx) {
  if (where.empty()) return Status::Error("update refused: empty condition");
  return UpdateQuery(rec, where).On(tx).Update(values);
}

// Sets only the non-zero table fields of values.
template <class T>
Status EiteCont(const T& rec, const ConditionMap& where, const T& values, Db db = T::Desc().db) {
  ValueMap changes;
  for (const auto& f : T::Desc().fields)
    if (!f.column.empty() && !f.primary_key && !platform::record::IsZero(values, f))
      changes.emplace(std::string(f.column), platform::record::Get(values, f));
  return EiteCont(rec, where, changes, db);
}

// The number of matching rows, or why it could not be counted: a failed count is never 0.
template <class T>
platform::Result<int64_t> CountCont(const ConditionMap& where, Db db = T::Desc().db) {
  int64_t n = 0;
  auto q = QueryOf<T>(db);
  q.Where(where);
  if (Status s = q.Count(n); !s.IsOk()) return s;
  return n;
}

// Every matching row in the database's order, or why they could not be read: a failed read is
// never the empty list.
template <class T>
platform::Result<std::vector<T>> ContMap(const ConditionMap& where, Db db = T::Desc().db) {
  std::vector<T> out;
  auto q = QueryOf<T>(db);
  q.Where(where);
  if (Status s = q.Find(out, T::Desc()); !s.IsOk()) return s;
  return out;
}

// Inserts rec on its handle (insert rule and id write-back as in Query::Insert).
template <class T>
Status Insert(T& rec, Db db = T::Desc().db) {
  return QueryOf<T>(db).Insert(rec, T::Desc());
}

template <class T>
Status InsertMany(std::vector<T>& recs, Db db = T::Desc().db) {
  return QueryOf<T>(db).InsertMany(recs, T::Desc());
}

template <class T>
Status Insert(T& rec, Transaction& tx) {
  return QueryOf<T>(tx).Insert(rec, T::Desc());
}

template <class T>
Status InsertMany(std::vector<T>& recs, Transaction& tx) {
  return QueryOf<T>(tx).InsertMany(recs, T::Desc());
}

}  // namespace models

// Declares a record's descriptor (defined by the record's .cpp) and its uniform operations as
// members, on the default handle. Members act on the Record part of a derived (joined) record.
#define HR_TABLE_OPERATIONS(Record)                                                             \
  static const ::platform::record::Descriptor<Record>& Desc();                                  \
  std::string TableName() const { return ::models::TableNameOf<Record>(); }                     \
  template <class... Columns>                                                                   \
  ::platform::mysql::Status GetCont(const ::platform::mysql::ConditionMap& where,               \
                                    const Columns&... fields) {                                 \
    return ::models::GetCont<Record>(*this, where, {std::string_view(fields)...});              \
  }                                                                                             \
  ::platform::mysql::Status EiteCont(const ::platform::mysql::ConditionMap& where,              \
                                     const ::platform::mysql::ValueMap& values) const {         \
    return ::models::EiteCont<Record>(*this, where, values);                                    \
  }                                                                                             \
  ::platform::mysql::Status EiteCont(const ::platform::mysql::ConditionMap& where,              \
                                     const Record& values) const {                              \
    return ::models::EiteCont<Record>(*this, where, values);                                    \
  }                                                                                             \
  ::platform::Result<int64_t> CountCont(const ::platform::mysql::ConditionMap& where) const {   \
    return ::models::CountCont<Record>(where);                                                  \
  }                                                                                             \
  ::platform::Result<std::vector<Record>> ContMap(const ::platform::mysql::ConditionMap& where) \
      const {                                                                                   \
    return ::models::ContMap<Record>(where);                                                    \
  }
