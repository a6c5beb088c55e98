/*
 * Reads what each column of a table can hold and compares values with it before they are written.
 * ColumnLimitsOf turns rows of information_schema into a map of limits and caches it for later
 * callers; CheckValue looks a column up there and returns a reason when a value does not fit.
 * Column names are put in lower case both when stored and when looked up, so the two sides must
 * keep using Lower. The cached maps are const and shared, so they can be read without the lock.
 */
#include "platform/mysql/column_fit.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <mutex>

namespace platform::mysql {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char above 127 may have, hence the
  // cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Text(const Value* v) {
  return v == nullptr ? std::string() : record::detail::Convert<std::string>(*v);
}

// A missing value becomes 0, which the limits read as "not limited".
uint64_t Number(const Value* v) { return v == nullptr ? 0 : record::detail::Convert<uint64_t>(*v); }

// The range of an integer type; false for any other type.
bool IntegerRange(std::string_view type, bool is_unsigned, ColumnLimit& out) {
  int bits = 0;
  if (type == "tinyint")
    bits = 8;
  else if (type == "smallint")
    bits = 16;
  else if (type == "mediumint")
    bits = 24;
  else if (type == "int" || type == "integer")
    bits = 32;
  else if (type == "bigint")
    bits = 64;
  else
    return false;
  out.kind = ColumnLimit::Kind::kInteger;
  out.is_unsigned = is_unsigned;
  if (is_unsigned) {
    out.min = 0;
    // 64 bits are set apart because shifting a 64-bit value by 64 is undefined. For 8 bits this
    // gives 0..255, and the signed branch gives -128..127.
    out.max = bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1;
  } else {
    out.min = bits == 64 ? std::numeric_limits<int64_t>::min() : -(int64_t{1} << (bits - 1));
    out.max = bits == 64 ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                         : (uint64_t{1} << (bits - 1)) - 1;
  }
  return true;
}

bool IsTextType(std::string_view type) {
  return type == "char" || type == "varchar" || type == "tinytext" || type == "text" ||
         type == "mediumtext" || type == "longtext";
}

bool IsBinaryType(std::string_view type) {
  return type == "binary" || type == "varbinary" || type == "tinyblob" || type == "blob" ||
         type == "mediumblob" || type == "longblob";
}

Result<TableLimits> ReadLimits(const std::shared_ptr<Handle>& handle, std::string_view table) {
  Rows rows;
  Status s = Select(handle, rows,
                    "SELECT COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, CHARACTER_MAXIMUM_LENGTH, "
                    "CHARACTER_OCTET_LENGTH FROM information_schema.COLUMNS "
                    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
                    std::string(table));
  if (!s.IsOk()) return s;
  TableLimits out;
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    const std::string type = Lower(Text(rows.Get(i, "DATA_TYPE")));
    // DATA_TYPE says only "int"; the sign is found in COLUMN_TYPE, as in "int(10) unsigned".
    const bool is_unsigned =
        Lower(Text(rows.Get(i, "COLUMN_TYPE"))).find("unsigned") != std::string::npos;
    ColumnLimit limit;
    if (!IntegerRange(type, is_unsigned, limit)) {
      if (IsTextType(type)) {
        limit.kind = ColumnLimit::Kind::kText;
        limit.max_chars = Number(rows.Get(i, "CHARACTER_MAXIMUM_LENGTH"));
        limit.max_bytes = Number(rows.Get(i, "CHARACTER_OCTET_LENGTH"));
      } else if (IsBinaryType(type)) {
        limit.kind = ColumnLimit::Kind::kText;
        // max_chars stays 0, so binary data is measured in bytes alone and never counted as UTF-8.
        limit.max_bytes = Number(rows.Get(i, "CHARACTER_OCTET_LENGTH"));
      }
    }
    // A column of any other type is stored too, as kOther, and CheckValue lets its values pass.
    out.emplace(Lower(Text(rows.Get(i, "COLUMN_NAME"))), limit);
  }
  return out;
}

struct Cache {
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<const TableLimits>> tables;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

}  // namespace

Result<std::shared_ptr<const TableLimits>> ColumnLimitsOf(const std::shared_ptr<Handle>& handle,
                                                          std::string_view table) {
  if (!handle) return Status::Error("database handle is not open");
  const auto& o = handle->options();
  // The added '\0' is a single char, so it really lands in the key and parts the schema from the
  // table name.
  std::string key = o.host + ':' + std::to_string(o.port) + '/' + o.schema + '\0' + Lower(table);
  Cache& cache = TheCache();
  {
    std::lock_guard lock(cache.mu);
    if (auto it = cache.tables.find(key); it != cache.tables.end()) return it->second;
  }
  // Read outside the lock: two first readers may both read, and the first kept wins.
  auto limits = ReadLimits(handle, table);
  if (!limits.IsOk()) return limits.status();
  auto shared = std::make_shared<const TableLimits>(std::move(*limits));
  std::lock_guard lock(cache.mu);
  // try_emplace leaves an entry that is already there, so a reader that comes second drops its own
  // copy and returns the first one's.
  return cache.tables.try_emplace(std::move(key), std::move(shared)).first->second;
}

// Continuation bytes have the form 10xxxxxx and are skipped: "é" is C3 A9, and A9 & C0 is 80, so
// it counts as 1.
size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::optional<Misfit> CheckValue(const TableLimits& limits, std::string_view column,
                                 const Value& value) {
  auto it = limits.find(Lower(column));
  if (it == limits.end()) return std::nullopt;
  const ColumnLimit& c = it->second;
  const std::string name(column);
  if (c.kind == ColumnLimit::Kind::kInteger) {
    // Stays true for NULL, a double or a text, which are not compared with the range.
    bool fits = true;
    std::string shown;
    if (auto i = std::get_if<int64_t>(&value)) {
      // The sign is tested before the cast, since a negative number cast to unsigned would look
      // huge. In a signed tinyint 200 passes the minimum of -128 and fails the maximum of 127; in
      // an unsigned column -1 fails the minimum of 0.
      fits = *i >= c.min && (*i < 0 || static_cast<uint64_t>(*i) <= c.max);
      shown = std::to_string(*i);
    } else if (auto u = std::get_if<uint64_t>(&value)) {
      // No lower test is needed: min is never above 0.
      fits = *u <= c.max;
      shown = std::to_string(*u);
    }
    if (fits) return std::nullopt;
    return Misfit{.kind = Misfit::Kind::kRange,
                  .column = name,
                  .reason = name + ": " + shown + " is outside " + std::to_string(c.min) + ".." +
                            std::to_string(c.max)};
  }
  if (c.kind == ColumnLimit::Kind::kText) {
    auto s = std::get_if<std::string>(&value);
    if (s == nullptr) return std::nullopt;
    // Bytes come first because the size is known without a scan. Both tests matter: a varchar(255)
    // of four-byte characters holds up to 1020 bytes, so 300 ASCII letters pass here and are
    // caught by the character count.
    if (c.max_bytes > 0 && s->size() > c.max_bytes)
      return Misfit{.kind = Misfit::Kind::kLength,
                    .column = name,
                    .reason = name + ": " + std::to_string(s->size()) +
                              " bytes, the column holds " + std::to_string(c.max_bytes)};
    if (c.max_chars > 0) {
      const size_t chars = Utf8Length(*s);
      if (chars > c.max_chars)
        return Misfit{.kind = Misfit::Kind::kLength,
                      .column = name,
                      .reason = name + ": " + std::to_string(chars) +
                                " characters, the column holds " + std::to_string(c.max_chars)};
    }
  }
  return std::nullopt;
}

std::vector<Misfit> CheckValues(const TableLimits& limits, const ValueMap& values) {
  std::vector<Misfit> out;
  for (const auto& [column, value] : values)
    if (auto m = CheckValue(limits, column, value)) out.push_back(std::move(*m));
  return out;
}

std::string Describe(const std::vector<Misfit>& misfits) {
  std::string out;
  for (const auto& m : misfits) {
    if (!out.empty()) out += "; ";
    out += m.reason;
  }
  return out;
}

}  // namespace platform::mysql
