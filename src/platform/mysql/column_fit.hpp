// Does a record fit its table's columns? Values from outside (Kingdee lists, pushes, requests)
// are checked here before they are written, so that one value a column cannot hold is handled
// for its own record instead of failing a statement (and with it a multi-row insert), or being
// cut short by a server that is not in strict mode.
//
// The limits are the table's own, read from information_schema.COLUMNS once per server, schema
// and table and kept for the life of the process: this works for tables maintained outside the
// service as well. Integer columns give their range (the display width of int(1) does not limit
// it), text columns their length in characters and in bytes. Other columns are not checked.
//
// Use: ColumnLimitsOf(handle, table) once, then CheckRecord (a descriptor-driven record) or
// CheckValues (a change set) for each write. Each misfit names the column and, for a record,
// the field, so the caller applies its own rule (a number out of range read as "not a number",
// a text too long refused). Safe from any thread or fiber; the cache lock is never held across
// a query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/mysql/handle.hpp"
#include "platform/mysql/query.hpp"
#include "platform/record/record.hpp"
#include "platform/status.hpp"

namespace platform::mysql {

struct ColumnLimit {
  enum class Kind { kOther, kInteger, kText };
  Kind kind = Kind::kOther;
  // Integers: the range the column holds.
  bool is_unsigned = false;
  int64_t min = 0;
  uint64_t max = 0;
  // Text: characters and bytes (0: not limited).
  uint64_t max_chars = 0;
  uint64_t max_bytes = 0;
};

// Column name in lower case -> its limit.
using TableLimits = std::unordered_map<std::string, ColumnLimit>;

// The limits of table on the handle's schema, read once and cached. An error when they cannot
// be read (nothing is cached then); a table that does not exist gives no limits.
Result<std::shared_ptr<const TableLimits>> ColumnLimitsOf(const std::shared_ptr<Handle>& handle,
                                                          std::string_view table);

struct Misfit {
  enum class Kind { kRange, kLength };
  Kind kind = Kind::kRange;
  std::string column;
  std::string reason;       // e.g. "name: 300 characters, the column holds 255"
  size_t field = kNoField;  // index in the record's descriptor (CheckRecord only)
  static constexpr size_t kNoField = static_cast<size_t>(-1);
};

// Why value does not fit the column, or nothing when it does (or when the column is unknown or
// not checked). A text bound to an integer column is left to the database to convert.
std::optional<Misfit> CheckValue(const TableLimits& limits, std::string_view column,
                                 const Value& value);

// Every field of rec that its column cannot hold, in descriptor order.
template <class T>
std::vector<Misfit> CheckRecord(const TableLimits& limits, const T& rec,
                                const record::Descriptor<T>& desc = T::Desc()) {
  std::vector<Misfit> out;
  for (size_t i = 0; i < desc.fields.size(); ++i) {
    const auto& f = desc.fields[i];
    if (f.column.empty() || f.primary_key) continue;
    if (auto m = CheckValue(limits, f.column, record::Get(rec, f))) {
      m->field = i;
      out.push_back(std::move(*m));
    }
  }
  return out;
}

// Sets the field of every range misfit of rec to zero, which a caller reads as "not a number"
// (and the insert rule turns into the column default); returns the misfits that remain.
template <class T>
std::vector<Misfit> ZeroOutOfRange(T& rec, std::vector<Misfit> misfits,
                                   const record::Descriptor<T>& desc = T::Desc()) {
  std::vector<Misfit> left;
  for (auto& m : misfits) {
    if (m.kind == Misfit::Kind::kRange && m.field < desc.fields.size())
      record::Set(rec, desc.fields[m.field], Value{int64_t{0}});
    else
      left.push_back(std::move(m));
  }
  return left;
}

// Every entry of a change set that its column cannot hold.
std::vector<Misfit> CheckValues(const TableLimits& limits, const ValueMap& values);

// The reasons of misfits joined with "; ", for a log line.
std::string Describe(const std::vector<Misfit>& misfits);

// Characters of UTF-8 text (bytes that do not start a sequence are not counted).
size_t Utf8Length(std::string_view text);

}  // namespace platform::mysql
