// The reading side of the change records: the sequencer that gives committed records their feed
// positions, the feed read from a position on, the history of one entity, and the pruning of old
// records. Reads and writes `change_records` and `change_sequence` of the HR schema only; every
// function is safe from any thread or fiber. Why a reader following positions never misses a
// record: docs/change-feed.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/record/json.hpp"
#include "platform/status.hpp"

namespace models {

// The entity types a record may name, in the order the reference lists them.
const std::vector<std::string_view>& ChangeEntityTypes();
bool IsChangeEntityType(std::string_view type);

// Most records one sequencer pass numbers; the rest wait for the next pass.
inline constexpr int64_t kSequencePassLimit = 2000;

// One pass, in one transaction that holds the sequence row: the committed records that have no
// position yet get the next positions, in id order. A record still uncommitted is not seen, and
// gets a larger position from a later pass. *numbered (when given) counts the records numbered.
platform::Status SequencePass(int64_t* numbered = nullptr);

struct ChangeRecord {
  uint64_t position = 0;     // 0: not numbered yet
  std::string committed_at;  // ISO-8601 UTC, microseconds
  std::string entity_type;
  uint64_t entity_id = 0;
  std::string entity_key;
  std::string operation;
  std::string changes;  // the stored JSON object, as text
  std::string actor;
  std::string request_id;
};

// The record as the feed answers it; changes parsed (an unreadable text is answered as a
// string), a record without a position has position null.
platform::record::Json ChangeRecordJson(const ChangeRecord& r);

// Numbered records after position `after`, of the given types (every type when empty), in
// position order, at most limit.
platform::Status ReadChanges(uint64_t after, const std::vector<std::string>& types, int64_t limit,
                             std::vector<ChangeRecord>& out);

// Every record of one entity: the numbered ones in position order, then any not numbered yet in
// id order.
platform::Status ReadEntityChanges(std::string_view type, uint64_t id,
                                   std::vector<ChangeRecord>& out);

// Deletes numbered records committed more than retain_days days ago, in batches; *deleted (when
// given) counts them. Records without a position are kept: the feed has not served them yet.
platform::Status PruneChanges(int64_t retain_days, int64_t* deleted = nullptr);

}  // namespace models
