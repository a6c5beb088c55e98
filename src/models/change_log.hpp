// The record of every committed change of the service's data: one change_records row per
// created, edited, enabled, disabled or deleted row, written in the write's own transaction so
// that it commits with the write or not at all. Stateless; safe from any thread or I/O loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mysql/handle.hpp"
#include "platform/record/record.hpp"
#include "platform/status.hpp"

namespace models {

using platform::record::Value;

// One column's change, named by its JSON key. A secret one is stored without its values.
struct FieldChange {
  std::string field;
  Value old_value;
  Value new_value;
  bool secret = false;
};

struct Change {
  std::string entity_type;  // "organization", "duty", "position", "menu_grant", ...
  uint64_t entity_id = 0;
  std::string entity_key;  // the business number or code; empty when none
  std::string operation;   // "created", "updated", "enabled", "disabled", "deleted"
  std::vector<FieldChange> fields;
};

// Stores the change inside tx (nothing when it changes nothing), with the actor and request id
// of the current work (see WorkContext).
platform::Status RecordChange(platform::mysql::Transaction& tx, const Change& change);

// The stored form of the changed fields: {"field": {"old": ..., "new": ...}}, a secret field as
// {"changed": true}.
std::string ChangesJson(const std::vector<FieldChange>& fields);

}  // namespace models
