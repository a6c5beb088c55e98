#include "platform/mysql/handle.hpp"
#include "platform/console.hpp"

#include "platform/mysql/handles.hpp"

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
#include <unordered_map>
#include <variant>

namespace platform::mysql {

namespace {

constexpr size_t kStatementCacheSize = 200;
constexpr auto kSlowStatement = std::chrono::milliseconds(200);
// A connection back in the pool for less than this is reused without the liveness poll: one
// that died in so short a time fails its statement as gone, which is retried on a fresh
// connection like any other loss.
constexpr auto kTrustIdle = std::chrono::milliseconds(1000);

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

void LogStatement(const Statement& st, std::chrono::nanoseconds took, int64_t rows,
                  const Status& status, bool slow) {
  double ms = std::chrono::duration<double, std::milli>(took).count();
  std::string line;
  if (status.IsError())
    line = "[mysql] [error] " + status.Message() + " | ";
  else if (slow)
    line = "[mysql] [slow >= 200ms] ";
  else
    line = "[mysql] ";
  char head[64];
  std::snprintf(head, sizeof head, "[%.3fms] [rows:%lld] ", ms, static_cast<long long>(rows));
  line += head;
  line += RenderForLog(st);
  line += '\n';
  platform::ConsoleWrite(line);
}

}  // namespace

std::string RenderForLog(const Statement& st) {
  std::string out;
  out.reserve(st.sql.size() + st.params.size() * 8);
  size_t next = 0;
  char quote = 0;
  for (char c : st.sql) {
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      out += c;
      continue;
    }
    if (c != '?' || next >= st.params.size()) {
      out += c;
      continue;
    }
    size_t i = next++;
    if (i < st.secret.size() && st.secret[i]) {
      out += "'***'";
      continue;
    }
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::monostate>)
            out += "NULL";
          else if constexpr (std::is_same_v<V, std::string>) {
            out += '\'';
            for (char ch : v) {
              if (ch == '\'') out += '\'';
              out += ch;
            }
            out += '\'';
          } else
            out += std::to_string(v);
        },
        st.params[i]);
  }
  return out;
}

// One server connection with its prepared statements (least recently used dropped first).
struct Handle::Conn {
  MYSQL* mysql = nullptr;
  std::chrono::steady_clock::time_point idle_since;
  std::list<std::string> lru;  // front = most recently used
  struct Cached {
    MYSQL_STMT* stmt;
    std::list<std::string>::iterator pos;
  };
  std::unordered_map<std::string, Cached> stmts;

  // Bind and row buffers reused from one statement to the next: a connection serves one
  // thread at a time, and a fresh set per statement cost a dozen allocations.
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

  ~Conn() {
    ClearStatements();
    if (mysql) mysql_close(mysql);
  }

  void ClearStatements() {
    for (auto& [sql, c] : stmts) mysql_stmt_close(c.stmt);
    stmts.clear();
    lru.clear();
  }

  // An idle connection whose socket is readable has been closed or killed by the server:
  // the server sends nothing unasked otherwise.
  bool Alive() const {
    pollfd p{};
    p.fd = static_cast<int>(mysql_get_socket(mysql));
    p.events = POLLIN;
    int n = ::poll(&p, 1, 0);
    return n == 0;
  }

  // The cached statement for sql, prepared now if needed; nullptr with code/message set.
  MYSQL_STMT* Prepare(const std::string& sql, unsigned* code, std::string* message) {
    if (auto it = stmts.find(sql); it != stmts.end()) {
      lru.splice(lru.begin(), lru, it->second.pos);
      return it->second.stmt;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (stmts.size() >= kStatementCacheSize) {
        auto victim = stmts.find(lru.back());
        mysql_stmt_close(victim->second.stmt);
        stmts.erase(victim);
        lru.pop_back();
      }
      MYSQL_STMT* stmt = mysql_stmt_init(mysql);
      if (stmt == nullptr) {
        *code = mysql_errno(mysql);
        *message = mysql_error(mysql);
        return nullptr;
      }
      my_bool update_max = 1;
      mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &update_max);
      if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
        *code = mysql_stmt_errno(stmt);
        *message = mysql_stmt_error(stmt);
        mysql_stmt_close(stmt);
        // The server-wide statement limit: give ours back and try once more.
        if (*code == ER_MAX_PREPARED_STMT_COUNT_REACHED && attempt == 0 && !stmts.empty()) {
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
    mysql_stmt_close(it->second.stmt);
    lru.erase(it->second.pos);
    stmts.erase(it);
  }

  // Executes one statement; *code is the client/server error number (0 on success).
  Status Execute(const Statement& st, RowSink* sink, ExecResult* result, unsigned* code) {
    std::string message;
    MYSQL_STMT* stmt = Prepare(st.sql, code, &message);
    if (stmt == nullptr) return Status::Error(message);

    unsigned long want = mysql_stmt_param_count(stmt);
    if (want != st.params.size())
      return Status::Error("statement expects " + std::to_string(want) + " arguments, got " +
                           std::to_string(st.params.size()));

    std::vector<MYSQL_BIND>& params = scratch.params;
    std::vector<unsigned long>& param_lengths = scratch.param_lengths;
    params.resize(st.params.size());
    param_lengths.resize(st.params.size());
    for (size_t i = 0; i < st.params.size(); ++i) {
      MYSQL_BIND& b = params[i];
      std::memset(&b, 0, sizeof b);
      std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // The library only reads parameter buffers.
            void* p = const_cast<V*>(&v);
            if constexpr (std::is_same_v<V, std::monostate>) {
              b.buffer_type = MYSQL_TYPE_NULL;
            } else if constexpr (std::is_same_v<V, int64_t>) {
              b.buffer_type = MYSQL_TYPE_LONGLONG;
              b.buffer = p;
            } else if constexpr (std::is_same_v<V, uint64_t>) {
              b.buffer_type = MYSQL_TYPE_LONGLONG;
              b.buffer = p;
              b.is_unsigned = 1;
            } else if constexpr (std::is_same_v<V, double>) {
              b.buffer_type = MYSQL_TYPE_DOUBLE;
              b.buffer = p;
            } else {
              b.buffer_type = MYSQL_TYPE_STRING;
              b.buffer = const_cast<char*>(v.data());
              b.buffer_length = v.size();
              param_lengths[i] = v.size();
              b.length = &param_lengths[i];
            }
          },
          st.params[i]);
    }
    if (!params.empty() && mysql_stmt_bind_param(stmt, params.data()) != 0) {
      *code = mysql_stmt_errno(stmt);
      Status s = Status::Error(mysql_stmt_error(stmt));
      Forget(st.sql);
      return s;
    }
    if (mysql_stmt_execute(stmt) != 0) {
      *code = mysql_stmt_errno(stmt);
      Status s = Status::Error(mysql_stmt_error(stmt));
      Forget(st.sql);  // a statement left in an odd state is not worth keeping
      return s;
    }

    Status status;
    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
    if (meta != nullptr) {
      status = ReadRows(stmt, meta, sink, code);
      TrimScratch();
      mysql_free_result(meta);
      mysql_stmt_free_result(stmt);
      if (!status.IsOk()) {
        Forget(st.sql);
        return status;
      }
    }
    if (result) {
      my_ulonglong affected = mysql_stmt_affected_rows(stmt);
      result->affected_rows =
          affected == static_cast<my_ulonglong>(-1) ? 0 : static_cast<int64_t>(affected);
      result->last_insert_id = mysql_stmt_insert_id(stmt);
    }
    return status;
  }

  Status ReadRows(MYSQL_STMT* stmt, MYSQL_RES* meta, RowSink* sink, unsigned* code) {
    if (mysql_stmt_store_result(stmt) != 0) {
      *code = mysql_stmt_errno(stmt);
      return Status::Error(mysql_stmt_error(stmt));
    }
    unsigned n = mysql_num_fields(meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    Scratch& sc = scratch;
    sc.names.resize(n);
    for (unsigned i = 0; i < n; ++i) sc.names[i].assign(fields[i].name, fields[i].name_length);
    if (sink) sink->Columns(std::span<const std::string>(sc.names.data(), n));

    sc.kinds.resize(n);
    sc.ints.resize(n);
    sc.doubles.resize(n);
    sc.texts.resize(n);
    sc.lengths.assign(n, 0);
    sc.nulls.assign(n, 0);
    sc.errors.assign(n, 0);
    sc.binds.resize(n);
    sc.cells.resize(n);
    std::vector<Kind>& kinds = sc.kinds;
    std::vector<int64_t>& ints = sc.ints;
    std::vector<double>& doubles = sc.doubles;
    std::vector<std::string>& texts = sc.texts;
    std::vector<unsigned long>& lengths = sc.lengths;
    std::vector<my_bool>& nulls = sc.nulls;
    std::vector<my_bool>& errors = sc.errors;
    std::vector<MYSQL_BIND>& binds = sc.binds;
    std::vector<Value>& cells = sc.cells;
    for (unsigned i = 0; i < n; ++i) {
      MYSQL_BIND& b = binds[i];
      std::memset(&b, 0, sizeof b);
      b.length = &lengths[i];
      b.is_null = &nulls[i];
      b.error = &errors[i];
      switch (fields[i].type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR:
          kinds[i] = Kind::kInt;
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          b.buffer = &ints[i];
          b.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) ? 1 : 0;
          break;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
          kinds[i] = Kind::kDouble;
          b.buffer_type = MYSQL_TYPE_DOUBLE;
          b.buffer = &doubles[i];
          break;
        default:
          kinds[i] = Kind::kText;
          texts[i].resize(std::max<unsigned long>(fields[i].max_length, 1));
          b.buffer_type = MYSQL_TYPE_STRING;
          b.buffer = texts[i].data();
          b.buffer_length = texts[i].size();
          break;
      }
    }
    if (n > 0 && mysql_stmt_bind_result(stmt, binds.data()) != 0) {
      *code = mysql_stmt_errno(stmt);
      return Status::Error(mysql_stmt_error(stmt));
    }
    for (;;) {
      int rc = mysql_stmt_fetch(stmt);
      if (rc == MYSQL_NO_DATA) break;
      if (rc == 1) {
        *code = mysql_stmt_errno(stmt);
        return Status::Error(mysql_stmt_error(stmt));
      }
      for (unsigned i = 0; i < n; ++i) {
        if (nulls[i]) {
          cells[i] = std::monostate{};
          continue;
        }
        switch (kinds[i]) {
          case Kind::kInt:
            if (binds[i].is_unsigned)
              cells[i] = static_cast<uint64_t>(ints[i]);
            else
              cells[i] = ints[i];
            break;
          case Kind::kDouble:
            cells[i] = doubles[i];
            break;
          case Kind::kText:
            if (lengths[i] > texts[i].size()) {
              // Longer than the stored maximum said: fetch the column again in full.
              std::string full(lengths[i], '\0');
              MYSQL_BIND b{};
              unsigned long len = 0;
              b.buffer_type = MYSQL_TYPE_STRING;
              b.buffer = full.data();
              b.buffer_length = full.size();
              b.length = &len;
              mysql_stmt_fetch_column(stmt, &b, i, 0);
              cells[i] = std::move(full);
            } else if (auto* text = std::get_if<std::string>(&cells[i])) {
              text->assign(texts[i].data(), lengths[i]);
            } else {
              cells[i].emplace<std::string>(texts[i].data(), lengths[i]);
            }
            break;
        }
      }
      if (sink) sink->Row(std::span<const Value>(cells.data(), n));
    }
    return Status();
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
  auto conn = handle->Acquire(true, &err);
  if (!conn) {
    if (error) *error = err;
    return nullptr;
  }
  handle->Release(std::move(conn), false);
  return handle;
}

std::unique_ptr<Handle::Conn> Handle::Acquire(bool fresh, std::string* error) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!idle_.empty() && !fresh) {
      std::unique_ptr<Conn> c = std::move(idle_.back());
      idle_.pop_back();
      lock.unlock();
      if (std::chrono::steady_clock::now() - c->idle_since < kTrustIdle || c->Alive()) return c;
      c.reset();
      lock.lock();
      --open_;
      continue;
    }
    if (options_.max_open_conns <= 0 || open_ < options_.max_open_conns) {
      ++open_;
      lock.unlock();
      auto c = std::make_unique<Conn>();
      c->mysql = mysql_init(nullptr);
      if (c->mysql == nullptr) {
        *error = "out of memory";
      } else {
        MYSQL* m = c->mysql;
        unsigned protocol = MYSQL_PROTOCOL_TCP;
        mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocol);
        mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &options_.connect_timeout_s);
        mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &options_.read_timeout_s);
        mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &options_.write_timeout_s);
        if (!options_.charset.empty())
          mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, options_.charset.c_str());
        if (mysql_real_connect(m, options_.host.c_str(), options_.user.c_str(),
                               options_.password.c_str(), options_.schema.c_str(),
                               static_cast<unsigned>(options_.port), nullptr, 0) != nullptr)
          return c;
        *error = mysql_error(m);
      }
      c.reset();
      lock.lock();
      --open_;
      cv_.notify_one();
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
    cv_.wait(lock);
  }
}

void Handle::Release(std::unique_ptr<Conn> conn, bool broken) {
  std::unique_lock lock(mu_);
  if (!broken && static_cast<int>(idle_.size()) < max_idle_) {
    conn->idle_since = std::chrono::steady_clock::now();
    idle_.push_back(std::move(conn));
    cv_.notify_one();
    return;
  }
  --open_;
  cv_.notify_one();
  lock.unlock();
  conn.reset();
}

void Handle::DropIdle() {
  std::vector<std::unique_ptr<Conn>> dropped;
  {
    std::lock_guard lock(mu_);
    dropped.swap(idle_);
    open_ -= static_cast<int>(dropped.size());
    cv_.notify_all();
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

Status Handle::Run(const Statement& st, RowSink* sink, ExecResult* result) {
  auto start = std::chrono::steady_clock::now();
  ExecResult local;
  ExecResult* res = result ? result : &local;
  Status status;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    std::unique_ptr<Conn> conn = Acquire(attempt > 0, &error);
    if (!conn) {
      status = Status::Error(error);
      break;
    }
    unsigned code = 0;
    status = conn->Execute(st, sink, res, &code);
    bool gone = ConnectionGone(code);
    Release(std::move(conn), gone);
    if (!gone) break;
    // The server restarted or dropped us: its other idle connections are dead as well.
    DropIdle();
  }
  auto took = std::chrono::steady_clock::now() - start;
  bool slow = took >= kSlowStatement;
  if (options_.logsql || slow || status.IsError())
    LogStatement(st, took, status.IsOk() ? res->affected_rows : 0, status, slow);
  return status;
}

std::shared_ptr<Handle>& HandleOf(record::Db db) {
  static std::shared_ptr<Handle> slots[5];
  return slots[static_cast<int>(db)];
}

}  // namespace platform::mysql
