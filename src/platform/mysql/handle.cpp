#include "platform/mysql/handle.hpp"
#include "platform/console.hpp"

#include "platform/concurrency/fiber.hpp"
#include "platform/metrics/metrics.hpp"
#include "platform/mysql/handles.hpp"
#include "platform/text.hpp"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

namespace platform::mysql {

namespace {

constexpr size_t kStatementCacheSize = 200;
constexpr auto kSlowStatement = std::chrono::milliseconds(200);
// A connection back in the pool for less than this is reused for a read without the liveness
// poll: one that died in so short a time fails the read as gone, and the read is sent again on
// a fresh connection. Writes always poll first.
constexpr auto kTrustIdle = std::chrono::milliseconds(1000);
// A statement that left nothing behind is sent again this many times, after a pause that grows
// by this step each time: rows a certification conflict was about are usually free again within
// a few milliseconds.
constexpr int kLeftNothingResends = 3;
constexpr auto kLeftNothingPause = std::chrono::milliseconds(5);
// A new connection dropped by the server during the handshake is tried again this many times,
// after a pause that grows by this step.
constexpr int kReconnects = 2;
constexpr auto kReconnectPause = std::chrono::milliseconds(250);
// A transaction the server rolled back whole is run again this many times, after a pause that
// grows by this step (longer than a statement's: a whole run holds its rows for longer).
constexpr int kTransactionReruns = 4;
constexpr auto kTransactionPause = std::chrono::milliseconds(20);

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Errors after which the connection is unusable: the server went away or killed us.
bool ConnectionGone(unsigned code) {
  switch (code) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
      return true;
    default:
      return false;
  }
}

// Errors of a new connection that the server accepted and then dropped (rather than refused).
bool DroppedAtConnect(unsigned code) {
  switch (code) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
      return true;
    default:
      return false;
  }
}

// Carries one non-blocking call of the client library to its end: whenever it would block, the
// caller waits on the connection's socket, and a fiber lets its loop serve others meanwhile.
template <class Cont>
void Drive(MYSQL* m, int status, Cont&& cont) {
  while (status != 0) {
    const bool write = (status & MYSQL_WAIT_WRITE) != 0;
    const int timeout_ms =
        (status & MYSQL_WAIT_TIMEOUT) ? static_cast<int>(mysql_get_timeout_value_ms(m)) : -1;
    const bool ready = concurrency::WaitFd(
        static_cast<int>(mysql_get_socket(m)),
        write ? concurrency::Want::kWrite : concurrency::Want::kRead, timeout_ms);
    status = cont(!ready ? MYSQL_WAIT_TIMEOUT : write ? MYSQL_WAIT_WRITE : MYSQL_WAIT_READ);
  }
}

// The library's calls that may wait on the server, each driven as above.
bool Connect(MYSQL* m, const Options& o) {
  MYSQL* ret = nullptr;
  Drive(m,
        mysql_real_connect_start(&ret, m, o.host.c_str(), o.user.c_str(), o.password.c_str(),
                                 o.schema.c_str(), static_cast<unsigned>(o.port), nullptr, 0),
        [&](int ready) { return mysql_real_connect_cont(&ret, m, ready); });
  return ret != nullptr;
}

// A statement without parameters or result, for session settings.
unsigned RunSetting(MYSQL* m, const std::string& sql) {
  int ret = 0;
  Drive(m, mysql_real_query_start(&ret, m, sql.data(), sql.size()),
        [&](int ready) { return mysql_real_query_cont(&ret, m, ready); });
  return ret == 0 ? 0u : mysql_errno(m);
}

bool PingServer(MYSQL* m) {
  int ret = 0;
  Drive(m, mysql_ping_start(&ret, m), [&](int ready) { return mysql_ping_cont(&ret, m, ready); });
  return ret == 0;
}

// A statement as text with every result it returns read and dropped; 0 or the error number.
unsigned RunText(MYSQL* m, const std::string& sql) {
  int ret = 0;
  Drive(m, mysql_real_query_start(&ret, m, sql.data(), sql.size()),
        [&](int ready) { return mysql_real_query_cont(&ret, m, ready); });
  if (ret != 0) return mysql_errno(m);
  for (;;) {
    MYSQL_RES* res = nullptr;
    Drive(m, mysql_store_result_start(&res, m),
          [&](int ready) { return mysql_store_result_cont(&res, m, ready); });
    if (res) mysql_free_result(res);
    if (mysql_errno(m) != 0) return mysql_errno(m);
    if (!mysql_more_results(m)) return 0;
    Drive(m, mysql_next_result_start(&ret, m),
          [&](int ready) { return mysql_next_result_cont(&ret, m, ready); });
    if (ret > 0) return mysql_errno(m);
  }
}

void Close(MYSQL* m) {
  Drive(m, mysql_close_start(m), [&](int ready) { return mysql_close_cont(m, ready); });
}

int StmtPrepare(MYSQL* m, MYSQL_STMT* stmt, const std::string& sql) {
  int ret = 0;
  Drive(m, mysql_stmt_prepare_start(&ret, stmt, sql.data(), sql.size()),
        [&](int ready) { return mysql_stmt_prepare_cont(&ret, stmt, ready); });
  return ret;
}

int StmtExecute(MYSQL* m, MYSQL_STMT* stmt) {
  int ret = 0;
  Drive(m, mysql_stmt_execute_start(&ret, stmt),
        [&](int ready) { return mysql_stmt_execute_cont(&ret, stmt, ready); });
  return ret;
}

int StmtStoreResult(MYSQL* m, MYSQL_STMT* stmt) {
  int ret = 0;
  Drive(m, mysql_stmt_store_result_start(&ret, stmt),
        [&](int ready) { return mysql_stmt_store_result_cont(&ret, stmt, ready); });
  return ret;
}

void StmtClose(MYSQL* m, MYSQL_STMT* stmt) {
  my_bool ret = 0;
  Drive(m, mysql_stmt_close_start(&ret, stmt),
        [&](int ready) { return mysql_stmt_close_cont(&ret, stmt, ready); });
}

void LogStatement(const Statement& st, std::chrono::nanoseconds took, int64_t rows,
                  const Status& status, bool slow) {
  double ms = std::chrono::duration<double, std::milli>(took).count();
  std::string line;
  if (status.IsError()) {
    line = "[mysql] [error] ";
    platform::AppendLogValue(line, status.Message());
    line += " | ";
  } else if (slow) {
    line = "[mysql] [slow >= 200ms] ";
  } else {
    line = "[mysql] ";
  }
  char head[64];
  std::snprintf(head, sizeof head, "[%.3fms] [rows:%lld] ", ms, static_cast<long long>(rows));
  line += head;
  line += RenderForLog(st);
  line += '\n';
  platform::ConsoleWrite(line);
}

}  // namespace

std::string RenderForLog(const Statement& st) {
  // Placeholders past the statement's logged head are not rendered: their values would make
  // the line as long as the cut was meant to prevent.
  const std::string_view sql(st.sql);
  const std::string_view head = sql.substr(0, platform::LogHeadSize(sql));
  std::string out;
  out.reserve(head.size() + st.params.size() * 8);
  size_t next = 0;
  ScanPlaceholders(
      head, [&](std::string_view text) { out += text; },
      [&](size_t) {
        if (next >= st.params.size()) {
          out += '?';
          return;
        }
        const size_t i = next++;
        if (i < st.secret.size() && st.secret[i]) {
          out += "'***'";
          return;
        }
        std::visit(
            [&](const auto& v) {
              using V = std::decay_t<decltype(v)>;
              if constexpr (std::is_same_v<V, std::monostate>) {
                out += "NULL";
              } else if constexpr (std::is_same_v<V, std::string>) {
                const size_t shown = platform::LogHeadSize(v);
                out += '\'';
                for (char ch : std::string_view(v).substr(0, shown)) {
                  if (ch == '\'') out += '\'';
                  out += ch;
                }
                out += '\'';
                if (shown != v.size()) platform::AppendCutMark(out, v.size());
              } else {
                out += std::to_string(v);
              }
            },
            st.params[i]);
      });
  if (head.size() != sql.size()) platform::AppendCutMark(out, sql.size());
  return out;
}

bool LeftNothing(unsigned code) {
  switch (code) {
    case ER_LOCK_DEADLOCK:      // chosen as deadlock victim or failed certification: rolled back
    case ER_UNKNOWN_COM_ERROR:  // a cluster node not ready for statements: refused unrun
      return true;
    default:
      return false;
  }
}

bool ReadsOnly(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\n' || sql[i] == '\t' || sql[i] == '('))
    ++i;
  auto starts = [&](std::string_view word) {
    return sql.size() - i >= word.size() &&
           platform::EqualsNoCase(sql.substr(i, word.size()), word);
  };
  return starts("select") || starts("show");
}

// One server connection with its prepared statements (least recently used dropped first).
// A connection serves one thread at a time.
struct Handle::Conn {
  MYSQL* mysql = nullptr;
  std::chrono::steady_clock::time_point idle_since;
  std::list<std::string> lru;  // front = most recently used
  struct Cached {
    MYSQL_STMT* stmt;
    std::list<std::string>::iterator pos;
  };
  std::unordered_map<std::string, Cached> stmts;

  // What one statement did: its status, the client/server error number (0 on success), and
  // whether it reached the server for execution (before that, nothing can have run).
  struct Outcome {
    Status status;
    unsigned code = 0;
    bool sent = false;
  };

  ~Conn() {
    ClearStatements();
    if (mysql) Close(mysql);
  }

  void ClearStatements() {
    for (auto& [sql, c] : stmts) StmtClose(mysql, c.stmt);
    stmts.clear();
    lru.clear();
  }

  // An idle connection whose socket is readable has been closed or killed by the server:
  // the server sends nothing unasked otherwise.
  bool Alive() const {
    pollfd p{};
    p.fd = static_cast<int>(mysql_get_socket(mysql));
    p.events = POLLIN;
    return ::poll(&p, 1, 0) == 0;
  }

  Outcome Execute(const Statement& st, RowSink* sink, ExecResult* result) {
    Outcome out;
    MYSQL_STMT* stmt = Prepare(st.sql, &out);
    if (stmt == nullptr) return out;
    const unsigned long want = mysql_stmt_param_count(stmt);
    if (want != st.params.size()) {
      out.status = Status::Error("statement expects " + std::to_string(want) + " arguments, got " +
                                 std::to_string(st.params.size()));
      return out;
    }
    if (!BindParams(stmt, st.params)) return Fail(stmt, st.sql, &out);
    out.sent = true;
    if (StmtExecute(mysql, stmt) != 0) return Fail(stmt, st.sql, &out);
    if (MYSQL_RES* meta = mysql_stmt_result_metadata(stmt)) {
      const bool read = ReadRows(stmt, meta, sink);
      TrimScratch();
      mysql_free_result(meta);
      if (!read) {
        out.code = mysql_stmt_errno(stmt);
        out.status = Status::Error(mysql_stmt_error(stmt));
      }
      mysql_stmt_free_result(stmt);
      if (!read) {
        Forget(st.sql);
        return out;
      }
    }
    if (result) {
      const my_ulonglong affected = mysql_stmt_affected_rows(stmt);
      result->affected_rows =
          affected == static_cast<my_ulonglong>(-1) ? 0 : static_cast<int64_t>(affected);
      result->last_insert_id = mysql_stmt_insert_id(stmt);
    }
    return out;
  }

 private:
  // Bind and row buffers reused from one statement to the next: a fresh set per statement
  // cost a dozen allocations.
  enum class Kind { kInt, kDouble, kText };
  struct Scratch {
    std::vector<MYSQL_BIND> params;
    std::vector<unsigned long> param_lengths;
    std::vector<std::string> names;
    std::vector<Kind> kinds;
    std::vector<int64_t> ints;
    std::vector<double> doubles;
    std::vector<std::string> texts;
    std::vector<unsigned long> lengths;
    std::vector<my_bool> nulls, errors;
    std::vector<MYSQL_BIND> binds;
    std::vector<Value> cells;
  } scratch;

  // Records the statement's error and drops it from the cache: a statement left in an odd
  // state is not worth keeping.
  Outcome& Fail(MYSQL_STMT* stmt, const std::string& sql, Outcome* out) {
    out->code = mysql_stmt_errno(stmt);
    out->status = Status::Error(mysql_stmt_error(stmt));
    Forget(sql);
    return *out;
  }

  // The cached statement for sql, prepared now if needed; nullptr with the error in out.
  MYSQL_STMT* Prepare(const std::string& sql, Outcome* out) {
    if (auto it = stmts.find(sql); it != stmts.end()) {
      lru.splice(lru.begin(), lru, it->second.pos);
      return it->second.stmt;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (stmts.size() >= kStatementCacheSize) {
        auto victim = stmts.find(lru.back());
        StmtClose(mysql, victim->second.stmt);
        stmts.erase(victim);
        lru.pop_back();
      }
      MYSQL_STMT* stmt = mysql_stmt_init(mysql);
      if (stmt == nullptr) {
        out->code = mysql_errno(mysql);
        out->status = Status::Error(mysql_error(mysql));
        return nullptr;
      }
      my_bool update_max = 1;
      mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &update_max);
      if (StmtPrepare(mysql, stmt, sql) != 0) {
        out->code = mysql_stmt_errno(stmt);
        out->status = Status::Error(mysql_stmt_error(stmt));
        StmtClose(mysql, stmt);
        // The server-wide statement limit: give ours back and try once more.
        if (out->code == ER_MAX_PREPARED_STMT_COUNT_REACHED && attempt == 0 && !stmts.empty()) {
          ClearStatements();
          continue;
        }
        return nullptr;
      }
      lru.push_front(sql);
      stmts.emplace(sql, Cached{stmt, lru.begin()});
      return stmt;
    }
    return nullptr;
  }

  void Forget(const std::string& sql) {
    auto it = stmts.find(sql);
    if (it == stmts.end()) return;
    StmtClose(mysql, it->second.stmt);
    lru.erase(it->second.pos);
    stmts.erase(it);
  }

  // Parameter binding: one bind per value, pointing into the caller's values.
  bool BindParams(MYSQL_STMT* stmt, const std::vector<Value>& values) {
    if (values.empty()) return true;
    scratch.params.resize(values.size());
    scratch.param_lengths.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      MYSQL_BIND& b = scratch.params[i];
      std::memset(&b, 0, sizeof b);
      std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // The library only reads parameter buffers.
            void* p = const_cast<V*>(&v);
            if constexpr (std::is_same_v<V, std::monostate>) {
              b.buffer_type = MYSQL_TYPE_NULL;
            } else if constexpr (std::is_same_v<V, int64_t> || std::is_same_v<V, uint64_t>) {
              b.buffer_type = MYSQL_TYPE_LONGLONG;
              b.buffer = p;
              b.is_unsigned = std::is_same_v<V, uint64_t>;
            } else if constexpr (std::is_same_v<V, double>) {
              b.buffer_type = MYSQL_TYPE_DOUBLE;
              b.buffer = p;
            } else {
              b.buffer_type = MYSQL_TYPE_STRING;
              b.buffer = const_cast<char*>(v.data());
              b.buffer_length = v.size();
              scratch.param_lengths[i] = v.size();
              b.length = &scratch.param_lengths[i];
            }
          },
          values[i]);
    }
    return mysql_stmt_bind_param(stmt, scratch.params.data()) == 0;
  }

  // Column binding: integers and doubles in place, everything else as text sized by the
  // longest stored value.
  bool BindColumns(MYSQL_STMT* stmt, MYSQL_FIELD* fields, unsigned n) {
    Scratch& sc = scratch;
    sc.kinds.resize(n);
    sc.ints.resize(n);
    sc.doubles.resize(n);
    sc.texts.resize(n);
    sc.lengths.assign(n, 0);
    sc.nulls.assign(n, 0);
    sc.errors.assign(n, 0);
    sc.binds.resize(n);
    sc.cells.resize(n);
    for (unsigned i = 0; i < n; ++i) {
      MYSQL_BIND& b = sc.binds[i];
      std::memset(&b, 0, sizeof b);
      b.length = &sc.lengths[i];
      b.is_null = &sc.nulls[i];
      b.error = &sc.errors[i];
      switch (fields[i].type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR:
          sc.kinds[i] = Kind::kInt;
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          b.buffer = &sc.ints[i];
          b.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) ? 1 : 0;
          break;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
          sc.kinds[i] = Kind::kDouble;
          b.buffer_type = MYSQL_TYPE_DOUBLE;
          b.buffer = &sc.doubles[i];
          break;
        default:
          sc.kinds[i] = Kind::kText;
          sc.texts[i].resize(std::max<unsigned long>(fields[i].max_length, 1));
          b.buffer_type = MYSQL_TYPE_STRING;
          b.buffer = sc.texts[i].data();
          b.buffer_length = sc.texts[i].size();
          break;
      }
    }
    return n == 0 || mysql_stmt_bind_result(stmt, sc.binds.data()) == 0;
  }

  // Row conversion: the fetched buffers of the current row as cells.
  void ConvertRow(MYSQL_STMT* stmt, unsigned n) {
    Scratch& sc = scratch;
    for (unsigned i = 0; i < n; ++i) {
      Value& cell = sc.cells[i];
      if (sc.nulls[i]) {
        cell = std::monostate{};
        continue;
      }
      switch (sc.kinds[i]) {
        case Kind::kInt:
          if (sc.binds[i].is_unsigned)
            cell = static_cast<uint64_t>(sc.ints[i]);
          else
            cell = sc.ints[i];
          break;
        case Kind::kDouble:
          cell = sc.doubles[i];
          break;
        case Kind::kText:
          if (sc.lengths[i] > sc.texts[i].size()) {
            // Longer than the stored maximum said: fetch the column again in full.
            std::string full(sc.lengths[i], '\0');
            MYSQL_BIND b{};
            unsigned long len = 0;
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = full.data();
            b.buffer_length = full.size();
            b.length = &len;
            mysql_stmt_fetch_column(stmt, &b, i, 0);
            cell = std::move(full);
          } else if (auto* text = std::get_if<std::string>(&cell)) {
            text->assign(sc.texts[i].data(), sc.lengths[i]);
          } else {
            cell.emplace<std::string>(sc.texts[i].data(), sc.lengths[i]);
          }
          break;
      }
    }
  }

  // Stores the result, binds its columns and hands every row to sink; false on an error,
  // which the statement then carries.
  bool ReadRows(MYSQL_STMT* stmt, MYSQL_RES* meta, RowSink* sink) {
    if (StmtStoreResult(mysql, stmt) != 0) return false;
    const unsigned n = mysql_num_fields(meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    scratch.names.resize(n);
    for (unsigned i = 0; i < n; ++i) scratch.names[i].assign(fields[i].name, fields[i].name_length);
    if (sink) sink->Columns(std::span<const std::string>(scratch.names.data(), n));
    if (!BindColumns(stmt, fields, n)) return false;
    // Rows come from the stored result: fetching them never waits on the server.
    for (;;) {
      const int rc = mysql_stmt_fetch(stmt);
      if (rc == MYSQL_NO_DATA) return true;
      if (rc == 1) return false;
      ConvertRow(stmt, n);
      if (sink) sink->Row(std::span<const Value>(scratch.cells.data(), n));
    }
  }

  // Gives back buffers grown for an unusually long value, so that an idle connection does
  // not keep them.
  void TrimScratch() {
    constexpr size_t kKeep = 16 * 1024;
    for (auto& t : scratch.texts)
      if (t.capacity() > kKeep) std::string().swap(t);
    for (auto& c : scratch.cells)
      if (auto* text = std::get_if<std::string>(&c); text && text->capacity() > kKeep)
        c = std::monostate{};
  }
};

Handle::Handle(const Options& options) : options_(options) {
  max_idle_ = options_.max_idle_conns <= 0 ? 0 : options_.max_idle_conns;
  if (options_.max_open_conns > 0 && max_idle_ > options_.max_open_conns)
    max_idle_ = options_.max_open_conns;
}

Handle::~Handle() = default;

std::shared_ptr<Handle> Handle::Open(const Options& options, std::string* error) {
  InitLibrary();
  std::shared_ptr<Handle> handle(new Handle(options));
  std::string err;
  auto conn = handle->Acquire(true, false, &err);
  if (!conn) {
    if (error) *error = err;
    return nullptr;
  }
  handle->Release(std::move(conn), false);
  return handle;
}

std::shared_ptr<Handle> Handle::Deferred(const Options& options) {
  InitLibrary();
  return std::shared_ptr<Handle>(new Handle(options));
}

Status Handle::Ping() {
  std::string error;
  std::unique_ptr<Conn> conn = Acquire(false, true, &error);
  if (!conn) return Status::Error(error);
  const bool answered = PingServer(conn->mysql);
  Status status = answered ? Status() : Status::Error(mysql_error(conn->mysql));
  Release(std::move(conn), !answered);
  if (!answered) DropIdle();
  return status;
}

std::unique_ptr<Handle::Conn> Handle::Acquire(bool fresh, bool check_alive, std::string* error) {
  // A fiber's waits yield below; anything else on a loop thread would hold the loop.
  if (!concurrency::OnFiber()) concurrency::AssertMayBlock("a MySQL statement outside a fiber");
  std::unique_lock lock(mu_);
  for (;;) {
    if (!idle_.empty() && !fresh) {
      std::unique_ptr<Conn> c = std::move(idle_.back());
      idle_.pop_back();
      lock.unlock();
      const bool trusted =
          !check_alive && std::chrono::steady_clock::now() - c->idle_since < kTrustIdle;
      if (trusted || c->Alive()) return c;
      c.reset();
      lock.lock();
      --open_;
      continue;
    }
    if (options_.max_open_conns <= 0 || open_ < options_.max_open_conns) {
      ++open_;
      lock.unlock();
      for (int attempt = 0;; ++attempt) {
        auto c = std::make_unique<Conn>();
        c->mysql = mysql_init(nullptr);
        if (c->mysql == nullptr) {
          *error = "out of memory";
          break;
        }
        MYSQL* m = c->mysql;
        unsigned protocol = MYSQL_PROTOCOL_TCP;
        mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocol);
        mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &options_.connect_timeout_s);
        mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &options_.read_timeout_s);
        mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &options_.write_timeout_s);
        if (!options_.charset.empty())
          mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, options_.charset.c_str());
        mysql_optionsv(m, MYSQL_OPT_NONBLOCK, 0);
        if (Connect(m, options_) && SessionSettings(*c, error)) return c;
        if (error->empty()) *error = mysql_error(m);
        // A server that took the connection and then dropped it is leaving: a cluster node
        // stopping behind a proxy, which hands the next connection to another node once its
        // check has seen this one go.
        if (attempt == kReconnects || !DroppedAtConnect(mysql_errno(m))) break;
        error->clear();
        c.reset();
        concurrency::SleepFor(kReconnectPause * (attempt + 1));
      }
      lock.lock();
      --open_;
      cv_.NotifyOne();
      return nullptr;
    }
    if (!idle_.empty()) {
      // At the open limit and a fresh connection is wanted: give up an idle one for it.
      std::unique_ptr<Conn> c = std::move(idle_.back());
      idle_.pop_back();
      --open_;
      lock.unlock();
      c.reset();
      lock.lock();
      continue;
    }
    ++waiting_;
    ++waits_;
    cv_.Wait(lock);
    --waiting_;
  }
}

bool Handle::SessionSettings(Conn& conn, std::string* error) {
  MYSQL* m = conn.mysql;
  if (options_.wsrep_sync_wait <= 0 || sync_wait_unknown_.load(std::memory_order_relaxed))
    return true;
  const unsigned code =
      RunSetting(m, "SET SESSION wsrep_sync_wait = " + std::to_string(options_.wsrep_sync_wait));
  if (code == ER_UNKNOWN_SYSTEM_VARIABLE) {
    // A server without cluster support: there is nothing to wait for.
    sync_wait_unknown_.store(true, std::memory_order_relaxed);
    return true;
  }
  if (code != 0) *error = mysql_error(m);
  return code == 0;
}

void Handle::Release(std::unique_ptr<Conn> conn, bool broken) {
  std::unique_lock lock(mu_);
  if (!broken && static_cast<int>(idle_.size()) < max_idle_) {
    conn->idle_since = std::chrono::steady_clock::now();
    idle_.push_back(std::move(conn));
    cv_.NotifyOne();
    return;
  }
  --open_;
  cv_.NotifyOne();
  lock.unlock();
  conn.reset();
}

void Handle::DropIdle() {
  std::vector<std::unique_ptr<Conn>> dropped;
  {
    std::lock_guard lock(mu_);
    dropped.swap(idle_);
    open_ -= static_cast<int>(dropped.size());
    cv_.NotifyAll();
  }
}

int Handle::OpenConnections() const {
  std::lock_guard lock(mu_);
  return open_;
}

int Handle::IdleConnections() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(idle_.size());
}

Handle::PoolStats Handle::Stats() const {
  std::lock_guard lock(mu_);
  return {open_, static_cast<int>(idle_.size()), waiting_, waits_};
}

Status Handle::Run(const Statement& st, RowSink* sink, ExecResult* result) {
  const auto start = std::chrono::steady_clock::now();
  ExecResult local;
  ExecResult* res = result ? result : &local;
  const bool reads_only = ReadsOnly(st.sql);
  Status status;
  bool fresh = false;
  int resent_gone = 0;
  int resent_left_nothing = 0;
  for (;;) {
    std::string error;
    // A write is sent only on a connection just seen alive, so that a connection the server
    // closed while idle is replaced before the write rather than found dead after it.
    std::unique_ptr<Conn> conn = Acquire(fresh, !reads_only, &error);
    if (!conn) {
      status = Status::Error(error);
      break;
    }
    Conn::Outcome out = conn->Execute(st, sink, res);
    status = std::move(out.status);
    const bool gone = ConnectionGone(out.code);
    // A node that refuses statements is left: a new connection may reach a ready one.
    const bool refused = out.code == ER_UNKNOWN_COM_ERROR;
    Release(std::move(conn), gone || refused);
    if (gone) {
      // The server restarted or dropped us: its other idle connections are dead as well.
      DropIdle();
      if (out.sent && !reads_only) break;  // the write may have run: never send it twice
      if (++resent_gone > 1) break;
    } else if (LeftNothing(out.code)) {
      if (++resent_left_nothing > kLeftNothingResends) break;
      concurrency::SleepFor(kLeftNothingPause * resent_left_nothing);
    } else {
      break;
    }
    fresh = gone || refused;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  const bool slow = took >= kSlowStatement;
  if (options_.logsql || slow || status.IsError())
    LogStatement(st, took, status.IsOk() ? res->affected_rows : 0, status, slow);
  return status;
}

Status Handle::RunScript(std::span<const std::string> statements) {
  std::string error;
  std::unique_ptr<Conn> conn = Acquire(true, true, &error);
  if (!conn) return Status::Error(error);
  Status status;
  for (const auto& sql : statements) {
    const auto start = std::chrono::steady_clock::now();
    if (RunText(conn->mysql, sql) != 0)
      status = Status::Error(std::string(mysql_error(conn->mysql)) + " in: " + sql);
    if (options_.logsql || !status.IsOk())
      LogStatement({sql, {}, {}}, std::chrono::steady_clock::now() - start, 0, status, false);
    if (!status.IsOk()) break;
  }
  Release(std::move(conn), true);
  return status;
}

Transaction::Transaction(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}

Transaction::~Transaction() { Rollback(); }

Status Transaction::Begin() {
  for (int attempt = 0;; ++attempt) {
    std::string error;
    // Seen alive first, as before any write: a connection found dead later ends the run. A
    // second attempt takes a new connection, which may reach a ready node.
    conn_ = handle_->Acquire(attempt > 0, true, &error);
    if (!conn_) {
      state_ = State::kBroken;
      ended_ = Status::Error(error);
      return ended_;
    }
    const unsigned code = RunSetting(conn_->mysql, "START TRANSACTION");
    if (code == 0) break;
    const Status s = Status::Error(mysql_error(conn_->mysql));
    handle_->Release(std::move(conn_), true);
    if (ConnectionGone(code)) handle_->DropIdle();
    // Nothing of the run was sent yet: a dead connection or a node not ready is tried once more.
    if (attempt == 0 && (ConnectionGone(code) || code == ER_UNKNOWN_COM_ERROR)) continue;
    state_ = State::kBroken;
    ended_ = s;
    return s;
  }
  state_ = State::kOpen;
  return Status();
}

void Transaction::Note(unsigned code, const Status& status) {
  if (ConnectionGone(code)) {
    state_ = State::kBroken;
    ended_ = status;
  } else if (code == ER_LOCK_DEADLOCK) {
    // The server rolled back the whole transaction: the session would go on in autocommit.
    state_ = State::kLostToConflict;
    ended_ = status;
  }
}

Status Transaction::Run(const Statement& st, RowSink* sink, ExecResult* result) {
  if (state_ != State::kOpen)
    return Status::Error("transaction ended: " +
                         (ended_.IsOk() ? std::string("committed") : ended_.Message()));
  const auto start = std::chrono::steady_clock::now();
  ExecResult local;
  ExecResult* res = result ? result : &local;
  Handle::Conn::Outcome out = conn_->Execute(st, sink, res);
  Note(out.code, out.status);
  const auto took = std::chrono::steady_clock::now() - start;
  const bool slow = took >= kSlowStatement;
  if (handle_->options_.logsql || slow || out.status.IsError())
    LogStatement(st, took, out.status.IsOk() ? res->affected_rows : 0, out.status, slow);
  return std::move(out.status);
}

Status Transaction::Commit() {
  if (state_ != State::kOpen) return Status::Error("transaction ended: " + ended_.Message());
  const unsigned code = RunSetting(conn_->mysql, "COMMIT");
  if (code == 0) {
    state_ = State::kCommitted;
    handle_->Release(std::move(conn_), false);
    return Status();
  }
  const Status s = Status::Error(mysql_error(conn_->mysql));
  if (ConnectionGone(code)) {
    // The commit may or may not have been stored: the run is reported, never repeated.
    state_ = State::kBroken;
    ended_ = Status::Error("commit outcome unknown: " + s.Message());
    platform::ConsoleLine("[mysql] [error] {}", ended_.Message());
    return ended_;
  }
  Note(code, s);
  if (state_ == State::kOpen) {
    ended_ = s;
    Rollback();
  }
  platform::ConsoleLine("[mysql] [error] COMMIT: {}", s.Message());
  return s;
}

void Transaction::Rollback() {
  if (!conn_) return;
  bool broken = state_ == State::kBroken;
  if (!broken && state_ != State::kCommitted)
    broken = RunSetting(conn_->mysql, "ROLLBACK") != 0;  // a connection in doubt is not reused
  if (state_ == State::kOpen) state_ = State::kRolledBack;
  handle_->Release(std::move(conn_), broken);
  if (state_ == State::kBroken) handle_->DropIdle();
}

Status RunTransaction(const std::shared_ptr<Handle>& handle,
                      const std::function<Status(Transaction&)>& body) {
  if (!handle) return Status::Error("database handle is not open");
  Status last;
  for (int run = 0;; ++run) {
    Transaction tx(handle);
    if (Status s = tx.Begin(); !s.IsOk()) return s;
    Status s = body(tx);
    if (tx.state_ == Transaction::State::kOpen) {
      if (s.IsOk())
        s = tx.Commit();
      else
        tx.Rollback();
    }
    if (tx.state_ != Transaction::State::kLostToConflict) {
      // A body that went on after its transaction ended must not pass for a success.
      if (s.IsOk() && tx.state_ != Transaction::State::kCommitted) s = tx.ended_;
      return s;
    }
    last = tx.ended_;
    if (run == kTransactionReruns) break;
    tx.Rollback();
    concurrency::SleepFor(kTransactionPause * (run + 1));
  }
  return Status::Error("rolled back " + std::to_string(kTransactionReruns + 1) +
                       " times: " + last.Message());
}

std::shared_ptr<Handle>& HandleOf(record::Db db) {
  static std::shared_ptr<Handle> slots[5];
  return slots[static_cast<int>(db)];
}

namespace {

// The pool series of one handle slot, labelled with the name it was exposed under.
struct ExposedPool {
  std::string name;
  metrics::Gauge in_use, idle, waiting;
  metrics::Counter waits;
  uint64_t waits_seen = 0;
};

struct ExposedPools {
  std::mutex mu;
  std::optional<ExposedPool> slots[5];
};

ExposedPools& Exposed() {
  static auto* pools = new ExposedPools();
  return *pools;
}

// Reads the pools at each scrape instead of counting on every statement.
void ScrapePools() {
  ExposedPools& pools = Exposed();
  std::lock_guard lock(pools.mu);
  for (int i = 0; i < 5; ++i) {
    auto& slot = pools.slots[i];
    if (!slot) continue;
    const auto& handle = HandleOf(static_cast<record::Db>(i));
    const Handle::PoolStats stats = handle ? handle->Stats() : Handle::PoolStats{};
    slot->in_use.Set(stats.open - stats.idle);
    slot->idle.Set(stats.idle);
    slot->waiting.Set(stats.waiting);
    // The handle keeps the count; the counter follows it.
    if (stats.waits > slot->waits_seen) {
      slot->waits.Increment(static_cast<double>(stats.waits - slot->waits_seen));
      slot->waits_seen = stats.waits;
    }
  }
}

}  // namespace

void ExposePoolMetrics(record::Db db, std::string_view name) {
  static const metrics::GaugeFamily connections("hr_mysql_pool_connections",
                                                "Connections of a MySQL handle's pool, by state.",
                                                {"handle", "state"});
  static const metrics::GaugeFamily waiting(
      "hr_mysql_pool_waiting", "Callers waiting for a free connection of a handle.", {"handle"});
  static const metrics::CounterFamily waits(
      "hr_mysql_pool_waits_total",
      "Times a caller had to wait for a free connection of a handle, since it opened.", {"handle"});
  static std::once_flag hooked;
  std::call_once(hooked, [] { metrics::OnScrape(ScrapePools); });
  ExposedPools& pools = Exposed();
  std::lock_guard lock(pools.mu);
  auto& slot = pools.slots[static_cast<int>(db)];
  if (slot) return;
  slot.emplace(ExposedPool{std::string(name), connections.With({name, "in_use"}),
                           connections.With({name, "idle"}), waiting.With({name}),
                           waits.With({name}), 0});
}

}  // namespace platform::mysql
