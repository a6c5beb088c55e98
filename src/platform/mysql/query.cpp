/*
 * Builds parameterised SQL from clause strings and runs it on a handle or inside a transaction.
 * Composing calls gather the text along with two parallel lists, the WHERE values and the names of
 * the columns they are compared with. A finisher joins the strings in clause order and passes the
 * values in the order of their placeholders. Composing calls return the query and not a status, so
 * the first failure is kept and stops the finishers that use the conditions. The column names
 * serve only to choose which values the statement log masks. Hand-written statements share the
 * expansion and the masking.
 */
#include "platform/mysql/query.hpp"

#include <algorithm>
#include <cctype>

namespace platform::mysql {

namespace {

// A handle may be null, since a slot stays null when its handle failed to open; finishers report
// this text as a status instead of dereferencing it.
constexpr const char* kNoHandle = "database handle is not open";
constexpr const char* kNoCondition = "WHERE conditions required";

bool IsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The last segment of "t.col" / "`t`.`col`", lower-cased.
std::string BareColumn(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name.remove_prefix(dot + 1);
  std::string out;
  // The cast to unsigned char matters: tolower is undefined for a negative char, which a byte
  // above 127 can be.
  for (char c : name)
    if (c != '`') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Password-like columns are masked in the log even when no descriptor says so.
bool LooksSecret(const std::string& bare) {
  return bare.find("password") != std::string::npos || bare.find("passwd") != std::string::npos ||
         bare == "pwd";
}

// The identifier in front of the comparison that ends at pos ("name = ?" -> "name").
std::string ColumnBefore(std::string_view sql, size_t pos) {
  // Walks backwards from the '?': first over spaces and comparison signs, then over the name. For
  // "t.Pwd >= ?" this stops around "t.Pwd" and gives "pwd". When another character stands there,
  // as in "f(?)", the result is empty and Mask leaves the value unmasked.
  size_t i = pos;
  while (i > 0 && (sql[i - 1] == ' ' || sql[i - 1] == '=' || sql[i - 1] == '<' ||
                   sql[i - 1] == '>' || sql[i - 1] == '!'))
    --i;
  size_t end = i;
  while (i > 0 && (IsIdentChar(sql[i - 1]) || sql[i - 1] == '.' || sql[i - 1] == '`')) --i;
  return BareColumn(sql.substr(i, end - i));
}

// Appends "`a`" or "`t`.`a`" for a checked identifier.
void AppendQuoted(std::string* out, std::string_view name) {
  *out += '`';
  // Characters other than '.' are copied unchanged, so a backquote in the name would end the
  // quoting early; names from outside must pass IsIdentifier first.
  for (char c : name) {
    if (c == '.')
      *out += "`.`";
    else
      *out += c;
  }
  *out += '`';
}

// Copies a result set into Rows. The copy is needed because the cells are valid only during the
// Row call.
class RowsSink : public RowSink {
 public:
  explicit RowsSink(Rows* out) : out_(out) {}
  void Columns(std::span<const std::string> names) override {
    out_->columns.assign(names.begin(), names.end());
  }
  void Row(std::span<const Value> cells) override {
    out_->rows.emplace_back(cells.begin(), cells.end());
  }

 private:
  Rows* out_;
};

// Gives one flag per hint, in the same order, so hints must line up with the statement's
// parameters from the first one on. Hints are already bare and lower-cased; the secret columns are
// brought to that form before comparing.
std::vector<bool> Mask(const std::vector<std::string>& hints,
                       const std::vector<std::string_view>& secret_columns) {
  std::vector<bool> mask(hints.size(), false);
  for (size_t i = 0; i < hints.size(); ++i) {
    if (hints[i].empty()) continue;
    bool secret = LooksSecret(hints[i]);
    for (auto c : secret_columns)
      if (!secret && BareColumn(c) == hints[i]) secret = true;
    mask[i] = secret;
  }
  return mask;
}

}  // namespace

// The match is exact, including case, and the first of several equal names wins. A row out of
// range also gives nullptr, while a NULL cell gives a pointer to a monostate. The pointer is into
// rows and lasts only as long as they stay unchanged.
const Value* Rows::Get(size_t row, std::string_view column) const {
  if (row >= rows.size()) return nullptr;
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == column && i < rows[row].size()) return &rows[row][i];
  return nullptr;
}

bool IsIdentifier(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  char prev = 0;
  for (char c : name) {
    if (!IsIdentChar(c) && c != '.') return false;
    // Two dots in a row would be quoted as an empty segment, so "a..b" is refused while "a.b.c"
    // passes.
    if (c == '.' && prev == '.') return false;
    prev = c;
  }
  return true;
}

std::string QuoteIdentifier(std::string_view name) {
  std::string out;
  // Quoting adds two characters plus two per dot, so 8 spare ones cover names with up to three
  // dots.
  out.reserve(name.size() + 8);
  AppendQuoted(&out, name);
  return out;
}

// Appends to sql, params and hints without clearing them, so on failure they may hold part of the
// fragment and the caller must not send them. "a = ? AND b IN ?" with 1 and the list 2,3 becomes
// "a = ? AND b IN (?,?)" with the parameters 1,2,3. An empty list adds no parameter.
bool ExpandPlaceholders(std::string_view fragment, std::span<const Arg> args, std::string* sql,
                        std::vector<Value>* params, std::vector<std::string>* hints,
                        std::string* error) {
  size_t next = 0;
  bool too_few = false;
  ScanPlaceholders(
      fragment, [&](std::string_view text) { *sql += text; },
      [&](size_t pos) {
        // Returning here leaves only the callback, not the scan, so the shortage is remembered in
        // a flag and reported after the scan.
        if (next >= args.size()) {
          too_few = true;
          return;
        }
        const Arg& a = args[next++];
        std::string hint = hints ? ColumnBefore(fragment, pos) : std::string();
        if (!a.is_list) {
          *sql += '?';
          params->push_back(a.value);
          if (hints) hints->push_back(std::move(hint));
        } else if (a.list.empty()) {
          *sql += "(NULL)";  // "x IN (NULL)" is never true
        } else {
          *sql += '(';
          for (size_t i = 0; i < a.list.size(); ++i) {
            if (i) *sql += ',';
            *sql += '?';
            params->push_back(a.list[i]);
            // Each element gets its own copy of the hint, which keeps hints as long as params.
            if (hints) hints->push_back(hint);
          }
          *sql += ')';
        }
      });
  if (too_few) {
    *error = "more placeholders than arguments in: " + std::string(fragment);
    return false;
  }
  if (next != args.size()) {
    *error = "more arguments than placeholders in: " + std::string(fragment);
    return false;
  }
  return true;
}

Query::Query(std::shared_ptr<Handle> handle, std::string_view table)
    : handle_(std::move(handle)), table_(table) {}

Query& Query::Select(std::string_view columns) {
  // A later Select replaces the earlier one, unlike Joins and Order, which accumulate.
  select_ = columns;
  return *this;
}

Query& Query::Joins(std::string_view join) {
  joins_ += ' ';
  joins_ += join;
  return *this;
}

// The parentheses keep an OR inside its own fragment: "a = ? OR b = ?" followed by "c = ?" gives
// "(a = ? OR b = ?) AND (c = ?)".
void Query::AppendCondition(std::string_view sql) {
  if (!where_.empty()) where_ += " AND ";
  where_ += '(';
  where_ += sql;
  where_ += ')';
}

Query& Query::WhereArgs(std::string_view fragment, std::vector<Arg> args) {
  std::string sql;
  std::string error;
  // The text goes to a local string first, so a failed fragment never reaches where_. Its values
  // may already be in where_params_, which is harmless only because error_ keeps the conditions
  // from being sent.
  if (!ExpandPlaceholders(fragment, args, &sql, &where_params_, &where_hints_, &error)) {
    if (error_.empty()) error_ = error;
    return *this;
  }
  AppendCondition(sql);
  return *this;
}

Query& Query::Where(const ConditionMap& conditions) {
  // The map iterates in key order, so equal sets of columns give the same text however they were
  // filled. An empty map adds no condition, and Update and Delete then still refuse to run.
  for (const auto& [column, value] : conditions) {
    if (!IsIdentifier(column)) {
      if (error_.empty()) error_ = "invalid column name in condition: " + column;
      return *this;
    }
    if (!where_.empty()) where_ += " AND ";
    where_ += '(';
    AppendQuoted(&where_, column);
    // In SQL "column = NULL" is never true, so NULL becomes IS NULL, with neither a parameter nor
    // a hint.
    if (std::holds_alternative<std::monostate>(value)) {
      where_ += " IS NULL)";
      continue;
    }
    where_ += " = ?)";
    where_params_.push_back(value);
    where_hints_.push_back(BareColumn(column));
  }
  return *this;
}

Query& Query::Order(std::string_view order) {
  if (order.empty()) return *this;
  if (!order_.empty()) order_ += ',';
  order_ += order;
  return *this;
}

Query& Query::Limit(int64_t n) {
  limit_ = n;
  return *this;
}

Query& Query::Offset(int64_t n) {
  offset_ = n;
  return *this;
}

Query& Query::On(Transaction& tx) {
  tx_ = &tx;
  return *this;
}

Query& Query::ForUpdate() {
  for_update_ = true;
  return *this;
}

// A set transaction takes precedence, and the statement then runs on its connection. Callers must
// have checked handle_ for null.
Status Query::Send(const Statement& st, RowSink* sink, ExecResult* result) const {
  if (tx_ != nullptr) return tx_->Run(st, sink, result);
  return handle_->Run(st, sink, result);
}

std::string Query::TableSql() const {
  // Text such as "user AS u" is no identifier because of its spaces, and is used as written.
  return IsIdentifier(table_) ? QuoteIdentifier(table_) : table_;
}

// With first set, the primary key columns follow any given order, so that ties are settled the
// same way each time, and one row is read whatever Limit and Offset say. Order "age" on table user
// with key id gives "ORDER BY age,`user`.`id` LIMIT 1".
Statement Query::BuildSelect(const std::vector<std::string_view>& primary_order, bool first) const {
  Statement st;
  const bool plain_table = IsIdentifier(table_);
  size_t primary_size = 0;
  if (first)
    for (auto c : primary_order) primary_size += table_.size() + c.size() + 10;
  st.sql.reserve(48 + select_.size() + 2 * table_.size() + joins_.size() + where_.size() +
                 order_.size() + primary_size);
  st.sql += "SELECT ";
  if (select_.empty())
    st.sql += '*';
  else
    st.sql += select_;
  st.sql += " FROM ";
  if (plain_table)
    AppendQuoted(&st.sql, table_);
  else
    st.sql += table_;
  st.sql += joins_;
  st.params = where_params_;
  if (!where_.empty()) {
    st.sql += " WHERE ";
    st.sql += where_;
  }
  bool ordered = !order_.empty();
  if (ordered) {
    st.sql += " ORDER BY ";
    st.sql += order_;
  }
  if (first) {
    for (auto c : primary_order) {
      st.sql += ordered ? "," : " ORDER BY ";
      ordered = true;
      // The table prefix keeps a key column such as id from being ambiguous when a joined table
      // has one too.
      if (plain_table) {
        AppendQuoted(&st.sql, table_);
        st.sql += '.';
      }
      AppendQuoted(&st.sql, c);
    }
  }
  if (first) {
    st.sql += " LIMIT 1";
  } else if (limit_ > 0 || offset_ > 0) {
    st.sql += " LIMIT ?";
    // MySQL has no OFFSET without LIMIT, so an offset alone gets the largest unsigned 64-bit
    // number as its limit. Both values come after the WHERE values, as their placeholders do.
    st.params.emplace_back(limit_ > 0 ? static_cast<uint64_t>(limit_) : ~uint64_t{0});
    if (offset_ > 0) {
      st.sql += " OFFSET ?";
      st.params.emplace_back(static_cast<uint64_t>(offset_));
    }
  }
  if (for_update_) st.sql += " FOR UPDATE";
  return st;
}

Status Query::Run(Statement& st, const std::vector<std::string_view>& secret_columns, RowSink* sink,
                  ExecResult* result) const {
  if (!handle_) return Status::Error(kNoHandle);
  if (!error_.empty()) return Status::Error(error_);
  // In autocommit the row locks would be released as soon as the statement ended, protecting no
  // later write.
  if (for_update_ && tx_ == nullptr) return Status::Error("FOR UPDATE outside a transaction");
  // The mask starts at the first WHERE value, so this path suits only statements whose parameters
  // begin with those.
  st.secret = Mask(where_hints_, secret_columns);
  return Send(st, sink, result);
}

Status Query::Find(Rows& out) const {
  out = Rows{};
  RowsSink sink(&out);
  Statement st = BuildSelect({}, false);
  Status s = Run(st, {}, &sink, nullptr);
  // Rows received before a failure are dropped, so a caller never sees a partial result.
  if (!s.IsOk()) out = Rows{};
  return s;
}

Status Query::Count(int64_t& n) const {
  n = 0;
  Statement st;
  st.sql = "SELECT count(*) FROM " + TableSql() + joins_;
  if (!where_.empty()) st.sql += " WHERE " + where_;
  st.params = where_params_;
  Rows rows;
  RowsSink sink(&rows);
  Status s = Run(st, {}, &sink, nullptr);
  if (s.IsOk() && !rows.rows.empty() && !rows.rows[0].empty())
    n = record::detail::Convert<int64_t>(rows.rows[0][0]);
  return s;
}

Status Query::Update(const ValueMap& values, int64_t* affected) const {
  if (affected) *affected = 0;
  if (!handle_) return Status::Error(kNoHandle);
  // Checked before where_: a failed Where can leave where_ empty, and its own message says more
  // than the missing condition would.
  if (!error_.empty()) return Status::Error(error_);
  if (where_.empty()) return Status::Error(kNoCondition);
  // Nothing to set counts as success without a round trip, but only once the condition check has
  // passed.
  if (values.empty()) return Status();
  Statement st;
  st.sql = "UPDATE " + TableSql() + joins_ + " SET ";
  std::vector<std::string> hints;
  bool first = true;
  for (const auto& [column, value] : values) {
    if (!IsIdentifier(column)) return Status::Error("invalid column name in update: " + column);
    if (!first) st.sql += ',';
    first = false;
    st.sql += QuoteIdentifier(column) + " = ?";
    st.params.push_back(value);
    hints.push_back(BareColumn(column));
  }
  st.sql += " WHERE " + where_;
  // SET placeholders precede the WHERE ones in the text, so values and hints are joined in that
  // order. Setting name to "x" where id is 7 binds "x",7 with the hints name,id. Run would build
  // the mask from the WHERE hints alone, hence the direct Send.
  st.params.insert(st.params.end(), where_params_.begin(), where_params_.end());
  hints.insert(hints.end(), where_hints_.begin(), where_hints_.end());
  st.secret = Mask(hints, {});
  ExecResult res;
  Status s = Send(st, nullptr, &res);
  if (s.IsOk() && affected) *affected = res.affected_rows;
  return s;
}

Status Query::Delete(int64_t* affected) const {
  if (affected) *affected = 0;
  if (!handle_) return Status::Error(kNoHandle);
  if (!error_.empty()) return Status::Error(error_);
  if (where_.empty()) return Status::Error(kNoCondition);
  Statement st;
  st.sql = "DELETE FROM " + TableSql() + " WHERE " + where_;
  st.params = where_params_;
  ExecResult res;
  Status s = Run(st, {}, nullptr, &res);
  if (s.IsOk() && affected) *affected = res.affected_rows;
  return s;
}

// Expects params row by row, rows times columns of them, and one secret flag per column.
// InsertRecords numbers the records of the batch upwards from the last_insert_id in result.
Status Query::RunInsert(const std::vector<std::string_view>& columns,
                        const std::vector<bool>& secret, size_t rows, std::vector<Value> params,
                        ExecResult* result) const {
  if (!handle_) return Status::Error(kNoHandle);
  Statement st;
  st.sql = "INSERT INTO " + TableSql() + " (";
  std::string row = "(";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) {
      st.sql += ',';
      row += ',';
    }
    st.sql += QuoteIdentifier(columns[i]);
    row += '?';
  }
  st.sql += ") VALUES ";
  row += ')';
  for (size_t r = 0; r < rows; ++r) {
    if (r) st.sql += ',';
    st.sql += row;
    st.secret.insert(st.secret.end(), secret.begin(), secret.end());
  }
  st.params = std::move(params);
  // The flags repeat per row, so the remainder finds the column: with 3 columns, flag 4 belongs to
  // column 1 of the second row, counting from 0.
  for (size_t i = 0; i < st.secret.size(); ++i)
    if (!st.secret[i] && LooksSecret(BareColumn(columns[i % columns.size()]))) st.secret[i] = true;
  return Send(st, nullptr, result);
}

namespace {

// Holds what both ExecArgs share; run decides between handle and transaction. A mismatch of
// placeholders and arguments returns before anything is sent and leaves rows untouched.
template <class Runner>
Status ExecWith(Runner&& run, std::string_view sql, std::span<const Arg> args, Rows* rows,
                ExecResult* result) {
  Statement st;
  std::vector<std::string> hints;
  std::string error;
  if (!ExpandPlaceholders(sql, args, &st.sql, &st.params, &hints, &error))
    return Status::Error(error);
  st.secret = Mask(hints, {});
  if (rows == nullptr) return run(st, nullptr, result);
  *rows = Rows{};
  RowsSink sink(rows);
  return run(st, &sink, result);
}

}  // namespace

Status ExecArgs(const std::shared_ptr<Handle>& handle, std::string_view sql,
                std::span<const Arg> args, Rows* rows, ExecResult* result) {
  if (!handle) return Status::Error(kNoHandle);
  return ExecWith([&](const Statement& st, RowSink* sink,
                      ExecResult* res) { return handle->Run(st, sink, res); },
                  sql, args, rows, result);
}

Status ExecArgs(Transaction& tx, std::string_view sql, std::span<const Arg> args, Rows* rows,
                ExecResult* result) {
  return ExecWith(
      [&](const Statement& st, RowSink* sink, ExecResult* res) { return tx.Run(st, sink, res); },
      sql, args, rows, result);
}

}  // namespace platform::mysql
