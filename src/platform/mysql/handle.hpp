// A MySQL connection handle: a pool of MariaDB connections with server-side prepared
// statements cached per connection. Safe for use by any number of threads and fibers at once;
// callers wait (a fiber suspends) while all max_open_conns connections are in use, and a fiber
// suspends while its statement waits on the server.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/concurrency/fiber.hpp"
#include "platform/mysql/status.hpp"
#include "platform/record/record.hpp"

namespace platform::mysql {

using record::Value;

struct Options {
  std::string host = "127.0.0.1";
  int port = 3306;
  std::string user;
  std::string password;
  std::string schema;
  std::string charset = "utf8mb4";
  int max_idle_conns = 2;  // <= 0: keep no idle connection
  int max_open_conns = 0;  // <= 0: unlimited
  bool logsql = false;     // log every statement, not only failing and slow ones
  unsigned connect_timeout_s = 5;
  unsigned read_timeout_s = 120;
  unsigned write_timeout_s = 60;
  // Sent as SET SESSION wsrep_sync_wait on every new connection when > 0, so that a read through
  // one cluster node sees what was committed through another. A server without the variable
  // skips it.
  int wsrep_sync_wait = 0;
};

// One SQL text with '?' placeholders and exactly one bound value per placeholder.
struct Statement {
  std::string sql;
  std::vector<Value> params;
  std::vector<bool> secret;  // per param: masked as *** in the statement log; may be empty
};

struct ExecResult {
  int64_t affected_rows = 0;
  uint64_t last_insert_id = 0;
};

// Receives a result set. Columns() comes once, before the rows; the cells of a row are valid
// only during the call. A NULL cell is std::monostate.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void Columns(std::span<const std::string> names) = 0;
  virtual void Row(std::span<const Value> cells) = 0;
};

class Transaction;

class Handle {
 public:
  // Connects once at once; nullptr with *error set when that fails.
  static std::shared_ptr<Handle> Open(const Options& options, std::string* error);
  // A handle that has not connected yet: each use connects as needed, so a server that was
  // away at start serves once it is up.
  static std::shared_ptr<Handle> Deferred(const Options& options);
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Runs one statement in autocommit (a Transaction runs several as one). A connection lost to
  // a server restart is dropped; the statement is sent again on a fresh connection only when it
  // cannot have run (lost before it was sent) or only reads. A write that may have executed is
  // never sent twice. A statement the server rolled back whole (a deadlock victim, a cluster's
  // certification conflict) or refused before running it (a cluster node not ready) left
  // nothing behind, and is sent again a few times.
  Status Run(const Statement& statement, RowSink* sink = nullptr, ExecResult* result = nullptr);

  // Runs the statements of a script in order on one connection of their own, as text (so that
  // user variables, LOCK TABLES and statements the prepared protocol refuses work), results
  // read and dropped; stops at the first failure, which names the statement. The connection is
  // closed afterwards: nothing of the script's session reaches the pool.
  Status RunScript(std::span<const std::string> statements);

  // One round trip on a pooled connection (a new one when none is idle): ok when the server
  // answers. A connection that fails is dropped with the other idle ones.
  Status Ping();

  const Options& options() const { return options_; }
  int OpenConnections() const;
  int IdleConnections() const;

  struct PoolStats {
    int open = 0;
    int idle = 0;
    int waiting = 0;     // callers waiting for a connection now
    uint64_t waits = 0;  // times a caller had to wait, since the handle opened
  };
  PoolStats Stats() const;

 private:
  friend class Transaction;
  struct Conn;
  explicit Handle(const Options& options);
  // An idle connection (unless fresh) or a new one; check_alive polls even a recently used one.
  std::unique_ptr<Conn> Acquire(bool fresh, bool check_alive, std::string* error);
  void Release(std::unique_ptr<Conn> conn, bool broken);
  // The per-connection settings of the options, on a new connection; false with *error set
  // when the server refused one.
  bool SessionSettings(Conn& conn, std::string* error);
  void DropIdle();

  Options options_;
  int max_idle_ = 0;
  mutable std::mutex mu_;
  concurrency::WaitList cv_;
  std::vector<std::unique_ptr<Conn>> idle_;
  int open_ = 0;
  int waiting_ = 0;
  uint64_t waits_ = 0;
  std::atomic<bool> sync_wait_unknown_{false};  // the server has no wsrep_sync_wait
};

// One database transaction, pinned to one pooled connection for its life: every statement run
// on it sees the others' effects, and they are stored together at Commit or not at all. It rolls
// back when it ends uncommitted. Made by RunTransaction; used by one fiber or thread at a time.
// After the server rolled it back (a deadlock's victim, a cluster's certification conflict) or
// its connection was lost, every further statement fails: nothing runs outside the transaction
// by accident.
class Transaction {
 public:
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Runs one statement inside the transaction. Never sent again: a statement that failed fails
  // the transaction's run, and RunTransaction decides whether the whole runs again.
  Status Run(const Statement& statement, RowSink* sink = nullptr, ExecResult* result = nullptr);

  const std::shared_ptr<Handle>& handle() const { return handle_; }

 private:
  friend Status RunTransaction(const std::shared_ptr<Handle>& handle,
                               const std::function<Status(Transaction&)>& body);
  enum class State { kOpen, kCommitted, kRolledBack, kLostToConflict, kBroken };

  explicit Transaction(std::shared_ptr<Handle> handle);
  Status Begin();
  Status Commit();
  void Rollback();
  // Takes in the error code of a statement or of COMMIT.
  void Note(unsigned code, const Status& status);

  std::shared_ptr<Handle> handle_;
  std::unique_ptr<Handle::Conn> conn_;
  State state_ = State::kRolledBack;
  Status ended_;  // why the transaction ended early, for the statements that follow
};

// Runs body in one transaction on handle and commits when body returns ok; otherwise rolls back
// and returns body's status. A run that the server rolled back whole (a deadlock's victim, or on
// a Galera cluster a certification conflict, both error 1213) is run again from the start, a few
// times, after a short pause: body must rebuild everything it writes from what it reads, and
// keep what it hands to its caller until the run commits. A lock wait time-out (1205) is not run
// again: the other holder may hold on for long. A connection lost mid-run ends it with an error
// and it is never run again: a commit whose answer was lost may have been stored.
Status RunTransaction(const std::shared_ptr<Handle>& handle,
                      const std::function<Status(Transaction&)>& body);

// Statement text with values written in place of the placeholders (secret ones as ***),
// for the statement log; the text and each value cut as platform::AppendLogValue cuts them.
std::string RenderForLog(const Statement& statement);

// Splits sql at its '?' placeholders outside quotes and backquotes: text(piece) for each run of
// text between them (possibly empty), mark(position) for each placeholder, in order.
template <class Text, class Mark>
void ScanPlaceholders(std::string_view sql, Text&& text, Mark&& mark) {
  char quote = 0;
  size_t start = 0;
  for (size_t pos = 0; pos < sql.size(); ++pos) {
    const char c = sql[pos];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '?') {
      text(sql.substr(start, pos - start));
      mark(pos);
      start = pos + 1;
    }
  }
  text(sql.substr(start));
}

// True for a statement that only reads (SELECT, SHOW): sending it twice changes nothing.
bool ReadsOnly(std::string_view sql);

// True for a server error after which an autocommit statement has left nothing behind: it was
// rolled back whole or refused before it ran.
bool LeftNothing(unsigned code);

}  // namespace platform::mysql
