/*
 * Gives committed change records their feed positions, serves them and prunes old ones. Records
 * wait with a NULL position until SequencePass numbers them while holding the single row of
 * change_sequence. ReadChanges and ReadEntityChanges share one select list and turn its rows into
 * ChangeRecord through Records. PruneChanges deletes numbered records only, so it cannot remove
 * one that still waits for its position.
 */
#include "models/change_feed.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "platform/mysql/handle.hpp"
#include "platform/mysql/handles.hpp"
#include "platform/mysql/query.hpp"
#include "platform/record/record.hpp"

namespace models {

namespace {

using platform::Status;
using platform::mysql::Arg;
using platform::mysql::Rows;
using platform::mysql::Transaction;
using platform::mysql::Value;
using platform::record::Json;

const std::shared_ptr<platform::mysql::Handle>& Hr() {
  return platform::mysql::HandleOf(platform::record::Db::kHr);
}

// The select list of a record, committed_at written as ISO-8601 UTC by the server.
constexpr const char* kRecordColumns =
    "SELECT `position`, DATE_FORMAT(`committed_at`, '%Y-%m-%dT%H:%i:%s.%fZ') AS `committed_at`, "
    "`entity_type`, `entity_id`, `entity_key`, `operation`, `changes`, `actor`, `request_id` "
    "FROM `change_records` ";

// Records numbered in one UPDATE: its CASE grows with each.
constexpr size_t kUpdateChunk = 500;
// Records deleted in one statement, so that a prune never holds many locks for long.
constexpr int64_t kPruneBatch = 1000;

// Accepts a number in whichever form the value holds it. A negative number, NULL or another type
// gives 0, which as a position means "not numbered yet"; a text is read as decimal digits.
uint64_t Unsigned(const Value& v) {
  if (const auto* u = std::get_if<uint64_t>(&v)) return *u;
  if (const auto* i = std::get_if<int64_t>(&v)) return *i < 0 ? 0 : static_cast<uint64_t>(*i);
  if (const auto* s = std::get_if<std::string>(&v)) return std::strtoull(s->c_str(), nullptr, 10);
  return 0;
}

// NULL and non-text values become the empty text.
std::string Text(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

std::vector<ChangeRecord> Records(const Rows& rows) {
  std::vector<ChangeRecord> out;
  out.reserve(rows.rows.size());
  for (const auto& row : rows.rows) {
    // The indexes below follow the nine columns of kRecordColumns in order, so the two must change
    // together. A shorter row is skipped rather than read past its end.
    if (row.size() < 9) continue;
    out.push_back({Unsigned(row[0]), Text(row[1]), Text(row[2]), Unsigned(row[3]), Text(row[4]),
                   Text(row[5]), Text(row[6]), Text(row[7]), Text(row[8])});
  }
  return out;
}

Status ReadRows(Rows& rows, std::string_view sql, std::span<const Arg> args) {
  return platform::mysql::ExecArgs(Hr(), sql, args, &rows, nullptr);
}

// Gives positions from last + 1 on to ids (ascending) in UPDATEs of a bounded size.
Status Number(Transaction& tx, const std::vector<uint64_t>& ids, uint64_t last) {
  // The index i runs over the whole list, not the chunk, so numbering continues across statements.
  // With last = 40 and 1200 ids, the chunks hold 500, 500 and 200 ids and give positions 41 to
  // 540, 541 to 1040 and 1041 to 1240.
  for (size_t begin = 0; begin < ids.size(); begin += kUpdateChunk) {
    const size_t end = std::min(ids.size(), begin + kUpdateChunk);
    std::string sql = "UPDATE `change_records` SET `position` = CASE `id`";
    std::vector<Arg> args;
    std::vector<Value> in;
    for (size_t i = begin; i < end; ++i) {
      sql += " WHEN ? THEN ?";
      args.push_back({Value(ids[i]), {}, false});
      args.push_back({Value(last + 1 + i), {}, false});
      in.emplace_back(ids[i]);
    }
    // The CASE has no ELSE and yields NULL for an id it does not list. Without this condition the
    // UPDATE would wipe the positions of all other records.
    sql += " END WHERE `id` IN ?";
    args.push_back({{}, std::move(in), true});
    if (Status s = platform::mysql::ExecArgs(tx, sql, args, nullptr, nullptr); !s.IsOk()) return s;
  }
  return {};
}

}  // namespace

const std::vector<std::string_view>& ChangeEntityTypes() {
  static const std::vector<std::string_view> types = {
      "organization_class", "organization", "duty_class",     "duty",          "position",
      "menu_grant",         "person",       "person_archive", "person_detail", "client"};
  return types;
}

bool IsChangeEntityType(std::string_view type) {
  const auto& types = ChangeEntityTypes();
  return std::find(types.begin(), types.end(), type) != types.end();
}

Status SequencePass(int64_t* numbered) {
  if (numbered != nullptr) *numbered = 0;
  // Most passes find nothing to number: they skip the row lock, which many pollers would
  // otherwise queue on. A record committed after this look is the next pass's.
  Rows any;
  if (Status s =
          ReadRows(any, "SELECT 1 FROM `change_records` WHERE `position` IS NULL LIMIT 1", {});
      !s.IsOk())
    return s;
  // Nothing waits: the pass ends well with *numbered at 0 and no transaction opened.
  if (any.rows.empty()) return {};
  int64_t count = 0;
  Status s = platform::mysql::RunTransaction(Hr(), [&count](Transaction& tx) -> Status {
    // The counter lives outside the body, so each run of the body starts it afresh.
    count = 0;
    // The row lock serializes passes across instances; the records are read after it is held,
    // so a pass sees every record that the pass before it could not.
    Rows seq;
    const std::array<Arg, 0> none{};
    if (Status st = platform::mysql::ExecArgs(
            tx, "SELECT `last_position` FROM `change_sequence` WHERE `id` = 1 FOR UPDATE", none,
            &seq, nullptr);
        !st.IsOk())
      return st;
    if (seq.rows.empty() || seq.rows[0].empty())
      return Status::Error("change_sequence has no row 1");
    const uint64_t last = Unsigned(seq.rows[0][0]);

    // A plain read: records of transactions still open are not seen and do not hold the pass.
    Rows pending;
    // Bounds the time the sequence row stays locked: 2000 records make at most four UPDATEs of
    // 500.
    const std::array<Arg, 1> limit{Arg{Value(kSequencePassLimit), {}, false}};
    if (Status st = platform::mysql::ExecArgs(
            tx, "SELECT `id` FROM `change_records` WHERE `position` IS NULL ORDER BY `id` LIMIT ?",
            limit, &pending, nullptr);
        !st.IsOk())
      return st;
    // Another pass may have numbered the records between the first look and the lock;
    // last_position then stays as it is.
    if (pending.rows.empty()) return {};
    std::vector<uint64_t> ids;
    ids.reserve(pending.rows.size());
    for (const auto& row : pending.rows) ids.push_back(Unsigned(row[0]));

    if (Status st = Number(tx, ids, last); !st.IsOk()) return st;
    // With last = 40 and three ids, the records got 41, 42 and 43, and 43 is stored, so the next
    // pass starts at 44. Both writes belong to one transaction: if the positions were kept without
    // the counter, the next pass would give them out again.
    const std::array<Arg, 1> next{Arg{Value(last + ids.size()), {}, false}};
    if (Status st = platform::mysql::ExecArgs(
            tx, "UPDATE `change_sequence` SET `last_position` = ? WHERE `id` = 1", next, nullptr,
            nullptr);
        !st.IsOk())
      return st;
    count = static_cast<int64_t>(ids.size());
    return {};
  });
  // The body sets count before the transaction has ended, so the count is reported only when the
  // whole transaction succeeded.
  if (numbered != nullptr) *numbered = s.IsOk() ? count : 0;
  return s;
}

Json ChangeRecordJson(const ChangeRecord& r) {
  Json j = Json::object();
  j["position"] = r.position == 0 ? Json(nullptr) : Json(r.position);
  j["committed_at"] = r.committed_at;
  j["entity_type"] = r.entity_type;
  j["entity_id"] = r.entity_id;
  j["entity_key"] = r.entity_key;
  j["operation"] = r.operation;
  // With exceptions turned off, a text that does not parse gives a discarded value instead of
  // throwing, and the raw text is answered below.
  Json changes = Json::parse(r.changes, nullptr, false);
  j["changes"] = changes.is_discarded() ? Json(r.changes) : std::move(changes);
  j["actor"] = r.actor;
  j["request_id"] = r.request_id;
  return j;
}

Status ReadChanges(uint64_t after, const std::vector<std::string>& types, int64_t limit,
                   std::vector<ChangeRecord>& out) {
  std::string sql = kRecordColumns;
  std::vector<Arg> args;
  // A comparison with NULL is not true, so this also keeps out records without a position, even
  // for after = 0.
  sql += "WHERE `position` > ?";
  args.push_back({Value(after), {}, false});
  if (!types.empty()) {
    sql += " AND `entity_type` IN ?";
    Arg list{{}, {}, true};
    for (const auto& t : types) list.list.emplace_back(t);
    args.push_back(std::move(list));
  }
  sql += " ORDER BY `position` LIMIT ?";
  args.push_back({Value(limit), {}, false});
  Rows rows;
  if (Status s = ReadRows(rows, sql, args); !s.IsOk()) return s;
  // Reached only after a successful read: on an error out keeps what it held.
  out = Records(rows);
  return {};
}

Status ReadEntityChanges(std::string_view type, uint64_t id, std::vector<ChangeRecord>& out) {
  // The first order term is 0 for a numbered record and 1 for one without a position. Positions 7,
  // NULL and 3 therefore come out as 3, 7, NULL; without the term MySQL would sort the NULL first.
  const std::string sql = std::string(kRecordColumns) +
                          "WHERE `entity_type` = ? AND `entity_id` = ? "
                          "ORDER BY `position` IS NULL, `position`, `id`";
  const std::array<Arg, 2> args{Arg{Value(std::string(type)), {}, false},
                                Arg{Value(id), {}, false}};
  Rows rows;
  if (Status s = ReadRows(rows, sql, args); !s.IsOk()) return s;
  out = Records(rows);
  return {};
}

Status PruneChanges(int64_t retain_days, int64_t* deleted) {
  int64_t total = 0;
  if (deleted != nullptr) *deleted = 0;
  const std::array<Arg, 2> args{Arg{Value(retain_days), {}, false},
                                Arg{Value(kPruneBatch), {}, false}};
  for (;;) {
    platform::mysql::ExecResult result;
    // Each batch is a statement of its own on the handle, not part of one long transaction. The
    // cutoff uses the server's UTC clock because committed_at is stored in UTC.
    Status s = platform::mysql::ExecArgs(
        Hr(),
        "DELETE FROM `change_records` WHERE `committed_at` < UTC_TIMESTAMP(6) - INTERVAL ? DAY "
        "AND `position` IS NOT NULL ORDER BY `committed_at` LIMIT ?",
        args, nullptr, &result);
    // Batches already deleted stay deleted, and *deleted still counts them.
    if (!s.IsOk()) return s;
    total += result.affected_rows;
    if (deleted != nullptr) *deleted = total;
    // A batch below the limit means no old record is left. 2500 records take batches of 1000, 1000
    // and 500; exactly 2000 take a third one that deletes nothing.
    if (result.affected_rows < kPruneBatch) return {};
  }
}

}  // namespace models
