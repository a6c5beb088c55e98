// The one walk of a Kingdee step over its decoded list: a record with no row inserts one, a
// record whose row differs brings it in line, and where the table has superiors each row is
// then linked to its superior's, once every listed row exists; Reconcile then disables what
// Kingdee no longer lists. A step supplies only what differs (see Step): its record and table,
// the references it resolves, how a record becomes a new row and the changes of an existing
// one, and its texts. Every write is logged in the operation log (the superior links are not) and
// counted. Runs on the thread or fiber of its step.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "models/kingdee_id.hpp"
#include "models/table.hpp"
#include "overall/overall.hpp"
#include "platform/concurrency/wait_group.hpp"
#include "platform/stop_signals.hpp"
#include "sync/reconcile.hpp"

namespace synchronisation {

// The log texts of one kind of write: after it succeeded, and after it failed or was refused.
struct WriteTexts {
  std::string_view ok;
  std::string_view failed;

  std::string_view After(const Status& s) const { return s.IsOk() ? ok : failed; }
};

// How a step writes its new rows and links superiors.
enum class Writes {
  kInline,   // each new row at once, in list order; superiors linked in list order
  kBatched,  // new rows 100 a statement by parallel writers; superiors linked in parallel batches
};

// What a step gives the walk. A step object lives for one run and holds what that run resolves.
//   texts, insert_texts   its fetch, decode and disable texts; its insert texts
//   columns               the columns of Row the walk reads (kingdeeid and id among them)
//   Prepare(list, rows)   reads what the mapping needs besides Row's table; false when it could
//                         not, after logging why (the run then ends before any write)
//   NewRow(rec)           the row a record without one inserts
//   Changes(row, rec)     the change set that brings row in line; empty leaves it alone
//   UpdateTexts(changes)  the texts of that update
//   kWrites               how new rows are written and superiors linked
//   kLogsChanges          whether an update's log rows carry its change set after the record
//   kSuperior             optional: the record's member holding its superior's Kingdee id
template <class S>
concept Step = requires(S& step, const std::vector<typename S::Record>& list,
                        const KingdeeIndex<typename S::Row>& rows, const typename S::Record& rec,
                        const typename S::Row& row, const models::ValueMap& changes) {
  { step.texts } -> std::convertible_to<StepTexts>;
  { step.insert_texts } -> std::convertible_to<WriteTexts>;
  { step.columns } -> std::convertible_to<std::string_view>;
  { step.Prepare(list, rows) } -> std::same_as<bool>;
  { step.NewRow(rec) } -> std::same_as<typename S::Row>;
  { step.Changes(row, rec) } -> std::same_as<models::ValueMap>;
  { step.UpdateTexts(changes) } -> std::same_as<WriteTexts>;
  { S::kWrites } -> std::convertible_to<Writes>;
  { S::kLogsChanges } -> std::convertible_to<bool>;
};

template <class S>
concept LinksSuperiors = Step<S> && requires(const typename S::Record& rec) {
  { rec.*S::kSuperior } -> std::convertible_to<const std::string&>;
};

// Reads an index of Row's table; a failure is logged under the table's name.
template <class Row>
bool LoadIndex(KingdeeIndex<Row>& index, std::string_view columns) {
  Status s = index.Load(columns);
  if (!s.IsOk()) LogLoadFailure(models::TableNameOf<Row>(), s);
  return s.IsOk();
}

// The keys of the records that have no row yet, for the rows the second HR database carries
// over to them.
template <class Rec, class Row, class Base>
std::vector<std::string> KeysOfNew(const std::vector<Rec>& list, const KingdeeIndex<Row>& rows,
                                   std::string Base::*key) {
  std::vector<std::string> keys;
  for (const auto& rec : list)
    if (rows.Own(rec.Id) == nullptr) keys.push_back(rec.*key);
  return keys;
}

// Sets the fields of row that a change set wrote.
template <class Row>
void ApplyChanges(Row& row, const models::ValueMap& changes) {
  for (const auto& f : Row::Desc().fields)
    if (auto it = changes.find(f.column); it != changes.end())
      platform::record::Set(row, f, it->second);
}

// Links row to the row of its superior; no log row: a failed update is left for the next run.
// Touches row only, so that tasks with rows of their own may link at once.
template <class Row>
void LinkSuperior(Row* row, const Row* superior) {
  if (row == nullptr || superior == nullptr || row->Superior == superior->Id) return;
  if (UpdateById<Row>(row->Id, {{models::Col(&Row::Superior), superior->Id},
                                {models::Col(&Row::Time), overall::Now()}})
          .IsOk())
    row->Superior = superior->Id;
}

// Inserts new rows in one multi-row statement, logged with the whole batch. A row the database
// still refuses fails the whole statement; the batch is then written row by row, so that only
// that row is lost (logged with its error), never its neighbours.
template <class Row>
void InsertBatch(const WriteTexts& texts, std::vector<Row> batch) {
  if (batch.empty()) return;
  Status s = models::InsertMany(batch);
  if (s.IsOk()) {
    overall::WriteLog("add", texts.ok, s.Message(), batch);
    return;
  }
  // The statement may have run before its connection broke: rows already there are kept.
  const std::string& kingdee_id = models::Col(&Row::KingdeeId);
  std::vector<std::string> ids;
  for (const auto& row : batch) ids.push_back(row.KingdeeId);
  std::vector<std::string> present;
  if (!models::WhereKingdeeIdIn(models::QueryOf<Row>(), kingdee_id, ids)
           .Pluck(kingdee_id, present)
           .IsOk()) {
    overall::WriteLog("add", texts.failed, s.Message(), batch);
    return;
  }
  const std::unordered_set<std::string> already_there(present.begin(), present.end());
  std::vector<Row> written;
  for (auto& row : batch) {
    if (already_there.contains(row.KingdeeId)) continue;
    Status one = models::Insert(row);
    if (one.IsOk())
      written.push_back(std::move(row));
    else
      overall::WriteLog("add", texts.failed, one.Message(), row);
  }
  if (!written.empty()) overall::WriteLog("add", texts.ok, "", written);
}

namespace walk {

inline constexpr size_t kBatch = 100;
// Writers of one run's batches; more would only queue for database connections.
inline constexpr size_t kWriters = 4;

// The new row of a record, made to fit its table; none when a text too long refuses it (one
// log row). An out-of-range number reads as "not a number" and takes its column default.
template <Step S>
std::optional<typename S::Row> FittedNewRow(S& step, const typename S::Record& rec) {
  typename S::Row fresh = step.NewRow(rec);
  if (!FitRow(fresh, "add", step.insert_texts.failed, fresh)) return std::nullopt;
  return fresh;
}

// Brings an existing row in line with its record: true when it was updated.
template <Step S>
bool UpdateRow(S& step, typename S::Row& row, const typename S::Record& rec) {
  models::ValueMap changes = step.Changes(row, rec);
  if (changes.empty()) return false;
  const WriteTexts texts = step.UpdateTexts(changes);
  auto update = [&](const auto&... logged) {
    if (!FitChanges<typename S::Row>(changes, texts.failed, logged...)) return false;
    Status s = UpdateById<typename S::Row>(row.Id, changes);
    overall::WriteLog("edit", texts.After(s), s.Message(), logged...);
    return s.IsOk();
  };
  const bool updated = S::kLogsChanges ? update(rec, changes) : update(rec);
  if (updated) ApplyChanges(row, changes);
  return updated;
}

// Inline writes: one insert statement per new row. A record listed twice finds the row its
// first occurrence inserted, and updates it.
template <Step S>
void WriteInline(S& step, const std::vector<typename S::Record>& list,
                 KingdeeIndex<typename S::Row>& rows, StepCounts& counts) {
  for (const auto& rec : list) {
    if (platform::StopRequested()) break;
    if (auto* row = rows.Own(rec.Id)) {
      if (UpdateRow(step, *row, rec)) ++counts.updated;
      continue;
    }
    auto fresh = FittedNewRow(step, rec);
    if (!fresh) continue;
    Status s = models::Insert(*fresh);
    overall::WriteLog("add", step.insert_texts.After(s), s.Message(), *fresh);
    if (!s.IsOk()) continue;
    rows.Add(std::move(*fresh));
    ++counts.inserted;
  }
  if constexpr (LinksSuperiors<S>) {
    // Kingdee may list a row before its superior: links wait for every row.
    for (const auto& rec : list) {
      if (platform::StopRequested()) break;
      LinkSuperior(rows.Own(rec.Id), rows.Ref(rec.*S::kSuperior));
    }
  }
}

// Batched writes: new rows are inserted kBatch per statement by parallel writers while the walk
// goes on, counted once every writer has ended, and superiors are linked in parallel batches.
// False when the rows could not be read again after the inserts.
template <Step S>
bool WriteBatched(S& step, const std::vector<typename S::Record>& list,
                  KingdeeIndex<typename S::Row>& rows, StepCounts& counts) {
  using Rec = typename S::Record;
  using Row = typename S::Row;
  // Counts exactly this run's writers, at most kWriters at once, as fibers beside the run.
  platform::concurrency::BoundedWaitGroup writers(kWriters);
  const WriteTexts insert_texts = step.insert_texts;
  std::vector<Row> batch;
  std::unordered_set<std::string> pending;  // Kingdee ids with a row in a batch
  std::vector<const Rec*> again;            // later occurrences of a pending id
  auto insert = [&] {
    writers.Go([b = std::move(batch), insert_texts]() mutable {
      InsertBatch(insert_texts, std::move(b));
    });
    batch = {};
  };
  for (const auto& rec : list) {
    if (platform::StopRequested()) break;
    if (Row* row = rows.Own(rec.Id)) {
      if (UpdateRow(step, *row, rec)) ++counts.updated;
      continue;
    }
    // Kingdee listed it twice: one row, which the later occurrence updates once inserted.
    if (!pending.insert(rec.Id).second) {
      again.push_back(&rec);
      continue;
    }
    auto fresh = FittedNewRow(step, rec);
    if (!fresh) continue;
    batch.push_back(std::move(*fresh));
    if (batch.size() == kBatch) insert();
  }
  if (!batch.empty()) insert();
  writers.Wait();
  if (platform::StopRequested()) return true;

  // The rows as they now are, inserted ones included.
  KingdeeIndex<Row> written;
  if (!LoadIndex(written, step.columns)) return false;
  for (const auto& id : pending)
    if (written.Own(id) != nullptr) ++counts.inserted;
  for (const Rec* rec : again)
    if (Row* row = written.Own(rec->Id))
      if (UpdateRow(step, *row, *rec)) ++counts.updated;

  if constexpr (LinksSuperiors<S>) {
    // A row listed twice is linked by its last occurrence, as a walk in list order would leave
    // it; so each row is in one batch only, and no two tasks touch the same row.
    std::unordered_map<std::string, const Rec*> last;
    for (const auto& rec : list) last[rec.Id] = &rec;
    std::vector<const Rec*> links;
    auto link = [&] {
      writers.Go([b = std::move(links), &written]() mutable {
        for (const Rec* rec : b)
          LinkSuperior(written.Own(rec->Id), written.Ref(rec->*S::kSuperior));
      });
      links = {};
    };
    for (const auto& rec : list) {
      if (platform::StopRequested()) break;
      if (last[rec.Id] != &rec) continue;
      links.push_back(&rec);
      if (links.size() == kBatch) link();
    }
    if (!links.empty()) link();
    writers.Wait();
  }
  return true;
}

}  // namespace walk

// One run of a step: the reconciliation scheme around the walk. The step object serves this
// run only.
template <Step S>
void RunStep(S step) {
  Reconcile<typename S::Record, typename S::Row>(
      step.texts, [&step](const std::vector<typename S::Record>& list, StepCounts& counts) {
        KingdeeIndex<typename S::Row> rows;
        if (!LoadIndex(rows, step.columns) || !step.Prepare(list, rows)) return false;
        if constexpr (S::kWrites == Writes::kBatched) {
          return walk::WriteBatched(step, list, rows, counts);
        } else {
          walk::WriteInline(step, list, rows, counts);
          return true;
        }
      });
}

}  // namespace synchronisation
