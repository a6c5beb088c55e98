// Query builder over a Handle: compose Select / Joins / Where / Order / Limit / Offset, then
// finish with First / Find / Count / Update / Delete / Insert. Every value is a bound
// parameter; "IN ?" takes a list (an empty list matches nothing); column names taken from
// maps are checked to be identifiers and backquoted. A Query is a cheap value built and used
// on one thread; its finishers are const, so one built query can Count and then Find. On(tx)
// runs the finishers inside a transaction instead of in autocommit.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/mysql/handle.hpp"
#include "platform/mysql/status.hpp"
#include "platform/record/record.hpp"
#include "platform/text.hpp"

namespace platform::mysql {

using record::Descriptor;
using record::Field;

// Column name -> value. As a condition: equalities joined by AND (a NULL value tests IS NULL).
// As a change set: SET column = value for each entry.
using ConditionMap = std::map<std::string, Value, std::less<>>;
using ValueMap = std::map<std::string, Value, std::less<>>;

// One argument of a Where fragment: a single value, or a list that "IN ?" expands.
struct Arg {
  Value value;
  std::vector<Value> list;
  bool is_list = false;
};

namespace detail {

template <class A>
concept StringLike = std::is_convertible_v<const A&, std::string_view>;

template <class A>
Value ToValue(const A& a) {
  using D = std::decay_t<A>;
  if constexpr (std::is_same_v<D, Value>)
    return a;
  else if constexpr (std::is_same_v<D, std::monostate> || std::is_same_v<D, std::nullptr_t>)
    return std::monostate{};
  else if constexpr (std::is_same_v<D, bool>)
    return int64_t{a ? 1 : 0};
  else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>)
    return int64_t{a};
  else if constexpr (std::is_integral_v<D>)
    return uint64_t{a};
  else if constexpr (std::is_floating_point_v<D>)
    return double{a};
  else if constexpr (StringLike<D>)
    return std::string(std::string_view(a));
  else
    static_assert(sizeof(D) == 0, "unsupported SQL argument type");
}

template <class A>
Arg ToArg(const A& a) {
  using D = std::decay_t<A>;
  if constexpr (std::ranges::range<D> && !StringLike<D>) {
    Arg arg;
    arg.is_list = true;
    for (const auto& e : a) arg.list.push_back(ToValue(e));
    return arg;
  } else {
    return Arg{ToValue(a), {}, false};
  }
}

}  // namespace detail

// Converts any integer, floating, text or NULL into a Value (for maps built from variables of
// types the Value constructor finds ambiguous, such as uint32_t).
template <class A>
Value V(const A& a) {
  return detail::ToValue(a);
}

// A result set as values, for queries that fill no record.
struct Rows {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
  // The cell of the named column in a row, nullptr when there is no such column.
  const Value* Get(size_t row, std::string_view column) const;
};

// True for names made of letters, digits, '_' and '.', not starting or ending with '.'.
bool IsIdentifier(std::string_view name);
// "`a`" or "`t`.`a`" for a checked identifier.
std::string QuoteIdentifier(std::string_view name);
// "?" expanded for the arguments: a list becomes "(?,?,...)", an empty list "(NULL)".
// False (and *error set) when the count of placeholders and arguments differ.
bool ExpandPlaceholders(std::string_view fragment, std::span<const Arg> args, std::string* sql,
                        std::vector<Value>* params, std::vector<std::string>* hints,
                        std::string* error);

namespace detail {

// Fills records from a result set by column name; unknown columns are ignored.
template <class T>
class RecordSink : public RowSink {
 public:
  RecordSink(const Descriptor<T>& d, T* one, std::vector<T>* many)
      : d_(d), one_(one), many_(many) {}
  void Columns(std::span<const std::string> names) override {
    fields_.assign(names.size(), nullptr);
    for (size_t i = 0; i < names.size(); ++i) {
      for (const auto& f : d_.fields)
        if (!f.column.empty() && f.column == names[i]) {
          fields_[i] = &f;
          break;
        }
      if (fields_[i] != nullptr) continue;
      for (const auto& f : d_.fields)
        if (!f.column.empty() && platform::EqualsNoCase(f.column, names[i])) {
          fields_[i] = &f;
          break;
        }
    }
  }
  void Row(std::span<const Value> cells) override {
    ++rows_;
    if (one_ != nullptr) {
      if (rows_ == 1) Fill(*one_, cells);
    } else {
      Fill(many_->emplace_back(), cells);
    }
  }
  int64_t rows() const { return rows_; }

 private:
  void Fill(T& rec, std::span<const Value> cells) {
    for (size_t i = 0; i < cells.size() && i < fields_.size(); ++i)
      if (fields_[i] != nullptr) record::Set(rec, *fields_[i], cells[i]);
  }
  const Descriptor<T>& d_;
  T* one_;
  std::vector<T>* many_;
  std::vector<const Field<T>*> fields_;
  int64_t rows_ = 0;
};

template <class T>
std::vector<std::string_view> SecretColumns(const Descriptor<T>& d) {
  std::vector<std::string_view> out;
  for (const auto& f : d.fields)
    if (f.secret && !f.column.empty()) out.push_back(f.column);
  return out;
}

template <class T>
std::vector<std::string_view> PrimaryColumns(const Descriptor<T>& d) {
  std::vector<std::string_view> out;
  for (const auto& f : d.fields)
    if (f.primary_key) out.push_back(f.column);
  return out;
}

// The database fills an integer primary key left at zero.
template <class T>
bool IsAutoKey(const T& rec, const Field<T>& f) {
  if (!f.primary_key || !record::IsZero(rec, f)) return false;
  return !std::holds_alternative<std::string T::*>(f.member);
}

}  // namespace detail

class Query {
 public:
  // table: a table name (backquoted when it is a plain identifier) or "table AS alias".
  Query(std::shared_ptr<Handle> handle, std::string_view table);

  Query& Select(std::string_view columns);  // taken as written: "a,b" or "t.*,x.name as n"
  Query& Joins(std::string_view join);      // "left join x as y on ..."; joins accumulate
  template <class... A>
  Query& Where(std::string_view fragment, const A&... args) {
    return WhereArgs(fragment, std::vector<Arg>{detail::ToArg(args)...});
  }
  Query& WhereArgs(std::string_view fragment, std::vector<Arg> args);
  Query& Where(const ConditionMap& conditions);
  Query& Order(std::string_view order);  // taken as written; Orders accumulate
  Query& Limit(int64_t n);               // n <= 0: no limit
  Query& Offset(int64_t n);              // n <= 0: no offset
  // Finishers run inside tx (on its connection); tx must outlive the query's use.
  Query& On(Transaction& tx);
  // Reads lock the rows they match until tx ends (SELECT ... FOR UPDATE): a read that decides a
  // write of the same rows. Only inside a transaction.
  Query& ForUpdate();

  // The first row by primary key (after any Order given); not found when none matches.
  // Columns not selected keep the values rec had.
  template <class T>
  Status First(T& rec, const Descriptor<T>& d = T::Desc()) const {
    detail::RecordSink<T> sink(d, &rec, nullptr);
    Statement st = BuildSelect(detail::PrimaryColumns(d), true);
    Status s = Run(st, detail::SecretColumns(d), &sink, nullptr);
    if (s.IsOk() && sink.rows() == 0) return Status::NotFound();
    return s;
  }
  // All matching rows, replacing out's contents.
  template <class T>
  Status Find(std::vector<T>& out, const Descriptor<T>& d = T::Desc()) const {
    out.clear();
    detail::RecordSink<T> sink(d, nullptr, &out);
    Statement st = BuildSelect({}, false);
    Status s = Run(st, detail::SecretColumns(d), &sink, nullptr);
    if (!s.IsOk()) out.clear();
    return s;
  }
  Status Find(Rows& out) const;
  // One column of every matching row, converted to V.
  template <class V>
  Status Pluck(std::string_view column, std::vector<V>& out) const {
    Query q = *this;
    q.select_ = std::string(column);
    Rows rows;
    out.clear();
    Status s = q.Find(rows);
    if (!s.IsOk()) return s;
    out.reserve(rows.rows.size());
    for (const auto& r : rows.rows)
      out.push_back(r.empty() ? V{} : record::detail::Convert<V>(r[0]));
    return s;
  }
  // count(*) of the matching rows; Order, Limit and Offset are ignored. n is 0 on failure.
  Status Count(int64_t& n) const;
  // Refused without a condition.
  Status Update(const ValueMap& values, int64_t* affected = nullptr) const;
  Status Delete(int64_t* affected = nullptr) const;

  // Inserts one record. A zero field whose column declares a default is written as that
  // default and rec takes it; an integer primary key left at zero is filled by the database
  // and written back.
  template <class T>
  Status Insert(T& rec, const Descriptor<T>& d = T::Desc()) const {
    std::vector<T*> one{&rec};
    return InsertRecords(one, d);
  }
  // One multi-row INSERT per batch; ids are written back in order.
  template <class T>
  Status InsertMany(std::vector<T>& recs, const Descriptor<T>& d = T::Desc()) const {
    std::vector<T*> all;
    all.reserve(recs.size());
    for (auto& r : recs) all.push_back(&r);
    return InsertRecords(all, d);
  }

  // The SELECT that Find would run (for tests and diagnostics).
  Statement SelectStatement() const { return BuildSelect({}, false); }

 private:
  template <class T>
  Status InsertRecords(std::vector<T*>& recs, const Descriptor<T>& d) const {
    if (recs.empty()) return Status();
    // Column set: every table column except an auto key that the first record leaves zero.
    std::vector<const Field<T>*> cols;
    const Field<T>* auto_key = nullptr;
    for (const auto& f : d.fields) {
      if (f.column.empty()) continue;
      if (detail::IsAutoKey(*recs[0], f)) {
        auto_key = &f;
        continue;
      }
      cols.push_back(&f);
    }
    std::vector<std::string_view> names;
    std::vector<bool> secret;
    for (const auto* f : cols) {
      names.push_back(f->column);
      secret.push_back(f->secret);
    }
    size_t per_batch = std::max<size_t>(1, kMaxParams / std::max<size_t>(1, cols.size()));
    for (size_t begin = 0; begin < recs.size(); begin += per_batch) {
      size_t end = std::min(recs.size(), begin + per_batch);
      std::vector<Value> params;
      params.reserve((end - begin) * cols.size());
      for (size_t i = begin; i < end; ++i) {
        T& rec = *recs[i];
        for (const auto* f : cols) {
          if (f->column_default && record::IsZero(rec, *f))
            record::Set(rec, *f, *f->column_default);
          params.push_back(record::Get(rec, *f));
        }
      }
      ExecResult res;
      Status s = RunInsert(names, secret, end - begin, std::move(params), &res);
      if (!s.IsOk()) return s;
      if (auto_key != nullptr)
        for (size_t i = begin; i < end; ++i)
          record::Set(*recs[i], *auto_key, Value{res.last_insert_id + (i - begin)});
    }
    return Status();
  }

  static constexpr size_t kMaxParams = 60000;  // the protocol allows 65535 per statement

  Statement BuildSelect(const std::vector<std::string_view>& primary_order, bool first) const;
  Status Run(Statement& st, const std::vector<std::string_view>& secret_columns, RowSink* sink,
             ExecResult* result) const;
  Status RunInsert(const std::vector<std::string_view>& columns, const std::vector<bool>& secret,
                   size_t rows, std::vector<Value> params, ExecResult* result) const;
  // On the transaction when one is set, else on the handle.
  Status Send(const Statement& st, RowSink* sink, ExecResult* result) const;
  std::string TableSql() const;
  void AppendCondition(std::string_view sql);

  std::shared_ptr<Handle> handle_;
  std::string table_;
  std::string select_;
  std::string joins_;
  std::string where_;  // "(...) AND (...)", without the WHERE word
  std::vector<Value> where_params_;
  std::vector<std::string> where_hints_;  // column each parameter is compared with, if known
  std::string order_;
  int64_t limit_ = 0;
  int64_t offset_ = 0;
  Transaction* tx_ = nullptr;
  bool for_update_ = false;
  std::string error_;  // first composition error; every finisher then fails with it
};

// A statement written by hand, with the same placeholder expansion and binding.
template <class... A>
Status Exec(const std::shared_ptr<Handle>& handle, std::string_view sql, const A&... args);
Status ExecArgs(const std::shared_ptr<Handle>& handle, std::string_view sql,
                std::span<const Arg> args, Rows* rows, ExecResult* result);

template <class... A>
Status Exec(const std::shared_ptr<Handle>& handle, std::string_view sql, const A&... args) {
  std::vector<Arg> list{detail::ToArg(args)...};
  return ExecArgs(handle, sql, list, nullptr, nullptr);
}

template <class... A>
Status Select(const std::shared_ptr<Handle>& handle, Rows& rows, std::string_view sql,
              const A&... args) {
  std::vector<Arg> list{detail::ToArg(args)...};
  return ExecArgs(handle, sql, list, &rows, nullptr);
}

// The same inside a transaction.
Status ExecArgs(Transaction& tx, std::string_view sql, std::span<const Arg> args, Rows* rows,
                ExecResult* result);

template <class... A>
Status Exec(Transaction& tx, std::string_view sql, const A&... args) {
  std::vector<Arg> list{detail::ToArg(args)...};
  return ExecArgs(tx, sql, list, nullptr, nullptr);
}

}  // namespace platform::mysql
