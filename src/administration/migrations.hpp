// Schema versions. The binary carries the schema files (db/schema, version 0) and the numbered
// upgrade scripts (db/migrations/NNNN_what.sql, version NNNN); the first line of each names the
// database entries (keys of database.yaml) it runs on: "-- schemas: hrdatabase master". Each
// schema records what ran on it in its own table schema_migrations(version, name, applied_at).
// Version 0 is a baseline: on a schema that already has its tables it is recorded, not run.
// Scripts are written to be run again without harm and never replace what a deployment owns.
// The earlier HR schema (hrdatabasejin) is the deployment's and only read: never a target.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/status.hpp"

namespace platform::mysql {
class Handle;
}

namespace administration {

// A database entry ("hrdatabase") and its open handle (null when it could not be opened).
struct SchemaTarget {
  std::string entry;
  std::shared_ptr<platform::mysql::Handle> handle;
};

struct PendingMigration {
  std::string entry;   // database entry
  std::string schema;  // its schema name
  int version = 0;
  std::string name;  // the script's file name
};

// The scripts not yet recorded in each target's schema, in the order migrate runs them. A
// target without a handle is left out. Fails when a version table cannot be read.
platform::Status PendingMigrations(const std::vector<SchemaTarget>& targets,
                                   std::vector<PendingMigration>& out);

// The same on the four handles the service opened at start.
platform::Status PendingMigrations(std::vector<PendingMigration>& out);

// Runs the pending scripts in order, printing each; stops at the first failure, which records
// nothing for that script and schema. A base version whose tables all exist is only recorded.
// The exit code (see command.hpp).
int Migrate(const std::vector<SchemaTarget>& targets);

// One start-up line on standard output when a schema is behind the binary, nothing otherwise;
// publishes the version every schema has reached and the number of pending scripts as metrics.
void ReportPendingMigrations();

// The pending scripts as "<schema> <script>", in the order migrate runs them, and the metrics
// refreshed. The service serves while scripts are pending; an error when a version table
// cannot be read.
platform::Status SchemaPending(std::vector<std::string>& scripts);

}  // namespace administration
