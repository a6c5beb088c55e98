// The one way the organization entities are written: a new row, a change set applied to the row
// with an id (read and written in one transaction, the place where old and new values meet), a
// state change or a delete. Also the turns a create holds over its checks and its write, and the
// reads that decide whether a name is taken. Stateless but for the turns; safe from any thread
// or I/O loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/change_log.hpp"
#include "models/column_terms.hpp"
#include "models/table.hpp"
#include "platform/clock.hpp"
#include "platform/concurrency/keyed_mutex.hpp"
#include "platform/mysql/query.hpp"
#include "platform/record/record.hpp"
#include "platform/status.hpp"

namespace platform::redis {
class Lease;
}

namespace models {

// The name of the first row (by id) that q matches, in any state: the name is taken; nothing
// when no row matches. A read that fails is an error, never "free".
platform::Result<std::optional<std::string>> TakenName(platform::mysql::Query q);

// Whether q matches any row; an error when the read fails.
platform::Result<bool> AnyRow(platform::mysql::Query q);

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

// What came of a write.
enum class WriteStatus {
  kDone,             // stored
  kNotFound,         // the row with the id could not be read (missing, or the read failed)
  kCheckFailed,      // a read that decides the write failed; nothing written
  kNameTaken,        // another row holds the name (taken tells its name)
  kNumberTaken,      // another row holds the code
  kTurnUnavailable,  // a name's or code's turn could not be had; nothing written
  kWriteFailed,      // the insert, update or delete failed; nothing written
};

// An edit's outcome: on kDone the change set stored; on kNameTaken the holder's name.
struct Edited {
  WriteStatus status = WriteStatus::kDone;
  ValueMap changes;
  std::string taken;
};

// A create's outcome: on kDone the stored row with its new id; on kNameTaken the holder's name.
template <class T>
struct Created {
  WriteStatus status = WriteStatus::kDone;
  T row{};
  std::string taken;
};

// The outcome of a write refused before anything was written.
inline Edited EditRefused(WriteStatus status, std::string taken = {}) {
  return {status, {}, std::move(taken)};
}
template <class T>
Created<T> CreateRefused(WriteStatus status, std::string taken = {}) {
  return {status, {}, std::move(taken)};
}

// The change records' account of rows of T: its type (ChangeEntityType, found beside T), the
// row's id (the "id" field) and its business key (the "number" field, where T has one).
template <class T>
Change ChangeOf(const T& row, std::string operation, std::string_view entity_type = {}) {
  Change change;
  change.entity_type = std::string(entity_type.empty() ? ChangeEntityType(row) : entity_type);
  change.operation = std::move(operation);
  for (const auto& f : T::Desc().fields) {
    if (f.column.empty()) continue;
    if (f.json == "id")
      change.entity_id = platform::record::ValueAs<uint64_t>(platform::record::Get(row, f));
    else if (f.json == "number")
      change.entity_key = platform::record::ValueAs<std::string>(platform::record::Get(row, f));
  }
  return change;
}

// Every stored field of row that is not empty, from nothing (a create) or to nothing (a delete).
template <class T>
std::vector<FieldChange> WholeRow(const T& row, bool created) {
  std::vector<FieldChange> fields;
  for (const auto& f : T::Desc().fields) {
    if (f.column.empty() || f.json.empty() || platform::record::IsZero(row, f)) continue;
    FieldChange one{std::string(f.json), {}, {}, f.secret};
    (created ? one.new_value : one.old_value) = platform::record::Get(row, f);
    fields.push_back(std::move(one));
  }
  return fields;
}

// The fields that changes really changes in stored, as stored (a change set may carry an id as
// text): the row's time is left out, since every edit sets it.
template <class T>
std::vector<FieldChange> ChangedFields(const T& stored, const ValueMap& changes) {
  std::vector<FieldChange> fields;
  const std::string& time = Col(&T::Time);
  for (const auto& f : T::Desc().fields) {
    if (f.column.empty() || f.json.empty() || f.column == time) continue;
    const auto it = changes.find(std::string(f.column));
    if (it == changes.end()) continue;
    T after = stored;
    platform::record::Set(after, f, it->second);
    Value old_value = platform::record::Get(stored, f);
    Value new_value = platform::record::Get(after, f);
    if (old_value == new_value) continue;
    fields.push_back({std::string(f.json), std::move(old_value), std::move(new_value), f.secret});
  }
  return fields;
}

// Inserts row in one transaction, with the change record of its creation; on success row holds
// its new id.
template <class T>
Status InsertRow(T& row) {
  T attempt;
  const Status s = InTransaction(T::Desc().db, [&](Transaction& tx) {
    attempt = row;  // a run again starts from the row as given
    if (Status inserted = Insert(attempt, tx); !inserted.IsOk()) return inserted;
    Change change = ChangeOf(attempt, "created");
    change.fields = WholeRow(attempt, true);
    return RecordChange(tx, change);
  });
  if (s.IsOk()) row = std::move(attempt);
  return s;
}

// Inserts row in one transaction: kDone with the stored row, or kWriteFailed.
template <class T>
Created<T> CreateRow(T row) {
  if (!InsertRow(row).IsOk()) return CreateRefused<T>(WriteStatus::kWriteFailed);
  return {WriteStatus::kDone, std::move(row), {}};
}

// Reads the row of where into stored, locked until tx ends; a row that cannot be read makes the
// write's outcome kNotFound.
template <class T>
Status ReadLocked(T& stored, const ConditionMap& where, Transaction& tx, Edited& out) {
  Status read = GetCont(stored, where, {}, tx, true);
  if (!read.IsOk()) out.status = WriteStatus::kNotFound;
  return read;
}

// Decides an edit from the stored row: adds to the change set and answers nothing, or answers
// why the edit is refused. Its reads go through tx; it may run again when the transaction does.
template <class T>
using EditStep =
    std::function<std::optional<Edited>(const T& stored, ValueMap& changes, Transaction& tx)>;

// Reads the row of T whose key is id (locked until the end), lets step build the change set
// (which starts with time = now), and applies it, in one transaction, with the change record
// of the fields it really changes (none: no record) under operation, and under entity_type
// when that is not T's own. id goes into the condition as given (the database converts a text).
template <class T>
Edited EditRow(const Value& id, const EditStep<T>& step, std::string_view operation = "updated",
               std::string_view entity_type = {}) {
  const ConditionMap where = ColumnIs(&T::Id, id);
  const int64_t now = platform::clock::Now();
  Edited out;
  const Status s = InTransaction(T::Desc().db, [&](Transaction& tx) -> Status {
    out = {};
    T stored;
    if (Status read = ReadLocked(stored, where, tx, out); !read.IsOk()) return read;
    ValueMap changes{{Col(&T::Time), now}};
    if (auto refused = step(stored, changes, tx)) {
      out = std::move(*refused);
      return Status::Error("edit refused");
    }
    const Status written = EiteCont(T{}, where, changes, tx);
    if (!written.IsOk()) {
      out.status = WriteStatus::kWriteFailed;
      return written;
    }
    Change change = ChangeOf(stored, std::string(operation), entity_type);
    change.fields = ChangedFields(stored, changes);
    if (!change.fields.empty()) {
      if (Status recorded = RecordChange(tx, change); !recorded.IsOk()) {
        out.status = WriteStatus::kWriteFailed;
        return recorded;
      }
    }
    out.changes = std::move(changes);
    return written;
  });
  if (!s.IsOk() && out.status == WriteStatus::kDone) out.status = WriteStatus::kWriteFailed;
  return out;
}

// The change records' operation of a state change to state.
inline std::string_view StateOperation(int64_t state) {
  switch (state) {
    case 1:
      return "enabled";
    case 2:
      return "disabled";
    case 3:
      return "deleted";
    default:
      return "updated";
  }
}

// State change or delete of the row of T with id: remove deletes it, otherwise time and state
// are set through EditRow. The change set {time, state} is answered either way.
// Recorded as enabled (state 1), disabled (2) or deleted (3, or a delete).
template <class T>
Edited StateOrDeleteRow(int64_t id, int64_t state, bool remove) {
  if (!remove)
    return EditRow<T>(
        id,
        [state](const T&, ValueMap& changes, Transaction&) {
          changes[Col(&T::State)] = state;
          return std::optional<Edited>();
        },
        StateOperation(state));
  const ConditionMap where = ColumnIs(&T::Id, id);
  Edited out;
  const ValueMap changes{{Col(&T::Time), platform::clock::Now()}, {Col(&T::State), state}};
  const Status s = InTransaction(T::Desc().db, [&](Transaction& tx) -> Status {
    out = {};
    T stored;
    if (Status read = ReadLocked(stored, where, tx, out); !read.IsOk()) return read;
    auto q = QueryOf<T>(tx);
    q.Where(where);
    if (Status deleted = q.Delete(); !deleted.IsOk()) return deleted;
    Change change = ChangeOf(stored, "deleted");
    change.fields = WholeRow(stored, false);
    return RecordChange(tx, change);
  });
  if (s.IsOk()) out.changes = changes;
  if (!s.IsOk() && out.status == WriteStatus::kDone) out.status = WriteStatus::kWriteFailed;
  return out;
}

}  // namespace models
