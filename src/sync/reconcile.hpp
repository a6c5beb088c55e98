// The reconciliation scheme shared by the five Kingdee steps: fetch one list, decode it, walk
// it against the local table (walk.hpp), then disable the enabled rows whose kingdeeid Kingdee
// no longer lists. Lookups by Kingdee id are answered from one read of a
// table (KingdeeIndex) that the walk keeps current, so a step costs a few statements plus one
// per row written. Runs of one step are serialised within the process; steps run as fibers on
// the background loop, their database waits yielding to it like a request's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "models/column_terms.hpp"
#include "models/fit.hpp"
#include "models/kingdee_id.hpp"
#include "models/table.hpp"
#include "overall/overall.hpp"
#include "platform/concurrency/keyed_mutex.hpp"
#include "platform/record/json.hpp"
#include "platform/status.hpp"
#include "platform/stop_signals.hpp"

namespace synchronisation {

using platform::Status;

// What differs between the steps in their fetch, decode and disable texts.
struct StepTexts {
  std::string_view step;  // the step's name, its label in the metrics
  std::string_view path;  // resource after the base URL
  std::string_view fetch_failed;
  std::string_view decode_failed;
  std::string_view decoded;
  std::string_view disabled;
  std::string_view disable_failed;
};

// How a run of a step ended.
enum class StepOutcome {
  kDone,
  kFetchFailed,
  kDecodeFailed,
  kTablesUnreadable,  // the walk could not read the local tables it needs
  kIdsUnknown,        // walked, but a refused record's id was unreadable: nothing disabled
  kStopped,           // the service is stopping: ended at a record boundary
};

// Counts for the console line that closes a step.
struct StepCounts {
  size_t fetched = 0;
  size_t inserted = 0;
  size_t updated = 0;
  int64_t disabled = 0;
};

// A list element that could not be read whole (a field of the wrong JSON type, a value out of
// range): it is skipped alone. id is its Kingdee id when that could be read (a missing id reads
// as the empty one), so that its row is not taken for unlisted.
struct RefusedRecord {
  std::string text;
  std::string error;
  std::optional<std::string> id;
};

template <class Rec>
struct DecodedList {
  std::vector<Rec> records;
  std::vector<RefusedRecord> refused;
};

// A JSON array of records, or JSON null (no records). A null element is an empty record. A body
// that is not such an array, or an element that is not an object, fails the whole list; an
// object whose fields do not all decode is refused alone.
template <class Rec>
platform::Result<DecodedList<Rec>> DecodeList(std::string_view body) {
  auto parsed = platform::record::ParseDocument(body);
  if (!parsed.IsOk()) return parsed.status();
  const platform::record::Json& doc = *parsed;
  DecodedList<Rec> out;
  if (doc.is_null()) return out;
  if (!doc.is_array())
    return Status::Error("json: cannot decode " + std::string(doc.type_name()) + " into a list");
  out.records.reserve(doc.size());
  for (const auto& e : doc) {
    if (e.is_null()) {
      out.records.emplace_back();
      continue;
    }
    if (!e.is_object())
      return Status::Error("json: cannot decode " + std::string(e.type_name()) + " into a record");
    Rec rec;
    Status s = platform::record::BindObject(e, rec);
    if (s.IsOk()) {
      out.records.push_back(std::move(rec));
      continue;
    }
    RefusedRecord& refused = out.refused.emplace_back();
    refused.text = platform::record::Dump(e);
    refused.error = s.Message();
    const platform::record::Json* id = platform::record::FindKey(e, "id");
    if (id == nullptr || id->is_null())
      refused.id = std::string();
    else if (id->is_string())
      refused.id = id->get<std::string>();
  }
  return out;
}

// Rows of one table read once in primary-key order, found by kingdeeid (the first row with that
// id, as a lookup "kingdeeid = ? ORDER BY id LIMIT 1" would find it) and by primary key. Rows
// the walk inserts are added, and the walk updates found rows in place, so later lookups of the
// same run see the writes. Kingdee ids are compared byte for byte, in every pass of a step and
// in the disable pass's update alike.
template <class Row>
class KingdeeIndex {
 public:
  // columns: the columns to read; kingdeeid and id must be among them.
  Status Load(std::string_view columns, platform::record::Db db = Row::Desc().db) {
    std::vector<Row> rows;
    Status s = models::QueryOf<Row>(db).Select(columns).Order(models::Col(&Row::Id)).Find(rows);
    if (!s.IsOk()) return s;
    for (auto& r : rows) Add(std::move(r));
    return s;
  }
  // The row of a record's own Kingdee id.
  Row* Own(const std::string& kingdee_id) const {
    auto it = first_.find(kingdee_id);
    return it == first_.end() ? nullptr : it->second;
  }
  // A reference to another record: an empty Kingdee id resolves to no row.
  Row* Ref(const std::string& kingdee_id) const {
    return kingdee_id.empty() ? nullptr : Own(kingdee_id);
  }
  Row* ById(int64_t id) const {
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
  }
  // A row inserted after the read has a higher key: it is found only when no earlier row has
  // its kingdeeid.
  Row& Add(Row row) {
    Row& kept = rows_.emplace_back(std::move(row));
    first_.try_emplace(kept.KingdeeId, &kept);
    by_id_.try_emplace(kept.Id, &kept);
    return kept;
  }
  const std::deque<Row>& Rows() const { return rows_; }

 private:
  std::deque<Row> rows_;
  std::unordered_map<std::string, Row*> first_;
  std::unordered_map<int64_t, Row*> by_id_;
};

// For each key, the first row (primary-key order) whose column (the key member's) equals it
// exactly. Used on the second HR database, which only gives values to carry over: a failed read
// carries nothing.
template <class Row>
std::unordered_map<std::string, Row> FirstRowsBy(platform::record::Db db, std::string Row::*key,
                                                 std::string_view columns,
                                                 const std::vector<std::string>& keys) {
  auto found =
      models::FirstRowsByKey(models::QueryOf<Row>(db), models::Col(key), key, keys, columns);
  return found.IsOk() ? std::move(*found) : std::unordered_map<std::string, Row>();
}

// What a Kingdee record's value that does not fit becomes: a number zero, a text the refusal of
// its row or change.
inline const models::FitPolicy kKingdeeFit{.numbers = models::OnMisfit::kZero,
                                           .texts = models::OnMisfit::kRefuse};

// Makes a row built from a Kingdee record fit its table before it is written: a number that
// its column cannot hold reads as zero, the "not a number" value (the insert rule then stores
// the column default); a text too long for its column refuses the row, with one log line of
// class cls: failed_text, the reason and logged. Texts are never cut. When the table's limits
// cannot be read the row goes on as it is, and the database has the last word.
template <class Row, class... Logged>
bool FitRow(Row& row, std::string_view cls, std::string_view failed_text, const Logged&... logged) {
  auto fitted = models::FitRow(row, kKingdeeFit);
  if (!fitted.IsOk() || !fitted->refused) return true;
  std::vector<platform::mysql::Misfit> texts;  // the numbers were made to fit
  for (auto& m : fitted->misfits)
    if (m.kind == platform::mysql::Misfit::Kind::kLength) texts.push_back(std::move(m));
  overall::WriteLog(cls, failed_text, platform::mysql::Describe(texts), logged...);
  return false;
}

// The same for a change set of Row's table: out-of-range numbers become 0, a text too long
// refuses the update.
template <class Row, class... Logged>
bool FitChanges(models::ValueMap& values, std::string_view failed_text, const Logged&... logged) {
  auto fitted = models::FitChanges<Row>(values, kKingdeeFit);
  if (!fitted.IsOk() || !fitted->refused) return true;
  overall::WriteLog("edit", failed_text, platform::mysql::Describe(fitted->misfits), logged...);
  return false;
}

// Logs a failed read of the local tables a walk needs; the step then ends before the walk, so
// a table that could not be read is never taken as empty (which would insert every record
// again and disable nothing, or resolve every reference to nothing).
void LogLoadFailure(std::string_view table, const Status& status);

// The update of one row by primary key with its change set.
template <class Row>
Status UpdateById(int64_t id, const models::ValueMap& values) {
  return models::EiteCont(Row{}, {{models::Col(&Row::Id), id}}, values);
}

// Whole list of Kingdee ids, for the disable pass.
using ListedIds = std::unordered_set<std::string>;

namespace detail {
platform::concurrency::KeyedMutex& StepGates();
platform::Result<std::string> Fetch(const StepTexts& t);
// The console line and the metrics of a run that ended.
void Done(const StepTexts& t, const StepCounts& counts, double seconds);
void Ended(const StepTexts& t, StepOutcome outcome, const StepCounts& counts = {});
double Since(int64_t start_ns);
int64_t NowNs();
}  // namespace detail

// Every enabled row whose kingdeeid is not listed (an empty kingdeeid included) is disabled with
// all other rows of that kingdeeid, in one update. A failed read ends the pass silently.
template <class Row>
int64_t DisableUnlisted(const ListedIds& listed, const StepTexts& t) {
  const std::string& kingdee_id = models::Col(&Row::KingdeeId);
  std::vector<std::string> enabled;
  if (!models::QueryOf<Row>()
           .Where(models::ColumnEquals(&Row::State), 1)
           .Order(models::Col(&Row::Id))
           .Pluck(kingdee_id, enabled)
           .IsOk())
    return 0;
  std::vector<std::string> unlisted;
  std::unordered_set<std::string> once;
  for (auto& k : enabled)
    if (!listed.contains(k) && once.insert(k).second) unlisted.push_back(std::move(k));
  if (unlisted.empty()) return 0;
  int64_t affected = 0;
  // Byte for byte, as the walk matched them: under the column's collation "k1" would also
  // disable a listed "K1" or "k1 ".
  Status s = models::WhereKingdeeIdIn(models::QueryOf<Row>(), kingdee_id, unlisted)
                 .Update({{models::Col(&Row::State), int64_t{2}}}, &affected);
  overall::WriteLog("edit", s.IsOk() ? t.disabled : t.disable_failed, s.Message(), unlisted);
  return s.IsOk() ? affected : 0;
}

// One run of a step: serialised with other runs of the same step, fetched and decoded (a
// failure is logged and ends the run: no walk, no disable pass), walked, then the disable pass
// on Row's table. walk returns false when it could not read what it needs, which also ends the
// run before the disable pass.
template <class Rec, class Row>
void Reconcile(const StepTexts& t,
               const std::function<bool(const std::vector<Rec>&, StepCounts&)>& walk) {
  const auto gate = detail::StepGates().Lock(t.path);
  const int64_t start = detail::NowNs();
  auto body = detail::Fetch(t);
  if (!body.IsOk()) return detail::Ended(t, StepOutcome::kFetchFailed);
  auto list = DecodeList<Rec>(*body);
  if (!list.IsOk()) {
    overall::WriteLog("e", t.decode_failed, list.Message());
    return detail::Ended(t, StepOutcome::kDecodeFailed);
  }
  const std::vector<Rec>& records = list->records;
  overall::WriteLog("i", t.decoded, records);
  StepCounts counts;
  counts.fetched = records.size() + list->refused.size();
  ListedIds listed;
  listed.reserve(counts.fetched);
  for (const auto& rec : records) listed.insert(rec.Id);
  // A refused record costs only itself: its row stays as it is, neither updated nor disabled.
  bool ids_known = true;
  for (const auto& r : list->refused) {
    overall::WriteLog("e", t.decode_failed, r.error, r.text);
    if (r.id)
      listed.insert(*r.id);
    else
      ids_known = false;
  }
  // A stop ends a walk early at a record boundary (or before it begins); what was written
  // stays, and the next run goes on from there. The disable pass waits for a whole walk.
  if (platform::StopRequested()) return detail::Ended(t, StepOutcome::kStopped, counts);
  if (!walk(records, counts)) return detail::Ended(t, StepOutcome::kTablesUnreadable, counts);
  if (platform::StopRequested()) return detail::Ended(t, StepOutcome::kStopped, counts);
  // Without every listed id the disable pass cannot tell what Kingdee no longer lists.
  if (!ids_known) {
    overall::WriteLog("w", t.disable_failed, "a record's id could not be read");
    return detail::Ended(t, StepOutcome::kIdsUnknown, counts);
  }
  counts.disabled = DisableUnlisted<Row>(listed, t);
  detail::Done(t, counts, detail::Since(start));
}

}  // namespace synchronisation
