#include "platform/redis/client.hpp"

#include <hiredis/hiredis.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/concurrency/fiber.hpp"
#include "platform/metrics/metrics.hpp"

namespace platform::redis {

struct Client::Conn {
  redisContext* ctx = nullptr;
  ~Conn() {
    if (ctx != nullptr) redisFree(ctx);
  }
};

// One loop's connection. Only that loop's fibers touch it, one at a time between suspensions;
// the mutex is never contended and only pairs with the wait list. One fiber at a time drives the
// connection (connects, writes, reads); the others wait until their reply is in.
struct Client::Lane {
  struct Slot {
    Result result = Status::Error("redis: no reply");
    bool done = false;
    // Failed without having run: on a connection that had been made before the command was
    // queued and died meanwhile (a server restart), or answered READONLY by a demoted master.
    // The command may be sent again on a fresh connection.
    bool stale = false;
    uint64_t epoch = 0;  // the connection current when the command was queued
  };
  std::mutex mu;
  concurrency::WaitList turn;
  redisContext* ctx = nullptr;
  uint64_t epoch = 0;        // counts the connections made
  std::string out;           // commands formatted but not yet handed to the connection
  std::deque<Slot*> queued;  // their slots, in order
  std::deque<Slot*> sent;    // slots of handed commands awaiting their replies, in order
  bool driving = false;
  // The server answered READONLY: no more is written to it, and it is left once the replies of
  // what was written are in.
  bool demoted = false;
  ~Lane() {
    if (ctx != nullptr) redisFree(ctx);
  }
  // Serves the connection until own has its reply: connects when needed, writes whatever is
  // queued, reads and hands out replies in order.
  void Drive(Slot& own, std::unique_lock<std::mutex>& lock, const Options& o);
  // Leaves the connection without failing anything (none of its commands awaits a reply).
  void Close() {
    redisFree(ctx);
    ctx = nullptr;
    demoted = false;
  }
  // The connection is lost: every command handed to it fails; queued ones wait for the next.
  void Drop(const std::string& error, bool io);
  void Finish(Slot& s, Result r, bool stale = false) {
    s.result = std::move(r);
    s.stale = stale;
    s.done = true;
  }
};

namespace {

using platform::Status;

using concurrency::Want;

// Replies are built straight into our own form while hiredis parses them, so that a reply costs
// no tree of hiredis objects and no copy. A nested array is sized when announced, so that the
// elements, which are the objects hiredis hands back to us, stay where they are.
struct Parsed {
  Reply reply;
  bool error = false;  // an error reply at the top: reply.str is the message
};

// The reply a task of hiredis stands for: the top one is a Parsed, nested ones are elements.
Reply* Of(const redisReadTask* task, void* obj) {
  return task->parent == nullptr ? &static_cast<Parsed*>(obj)->reply : static_cast<Reply*>(obj);
}

// A new object for the task: a Parsed at the top, else the slot in its parent's elements.
void* Place(const redisReadTask* task) {
  if (task->parent == nullptr) return new Parsed;
  return &Of(task->parent, task->parent->obj)->elements[static_cast<size_t>(task->idx)];
}

void* ParseString(const redisReadTask* task, char* str, size_t len) {
  void* obj = Place(task);
  Reply* r = Of(task, obj);
  switch (task->type) {
    case REDIS_REPLY_ERROR:
      // Only an error at the top fails a command; one inside an array reads as nil.
      if (task->parent != nullptr) return obj;
      static_cast<Parsed*>(obj)->error = true;
      break;
    case REDIS_REPLY_STATUS:
      r->kind = Reply::Kind::Status;
      break;
    default:
      r->kind = Reply::Kind::String;
      break;
  }
  r->str.assign(str, len);
  return obj;
}

void* ParseArray(const redisReadTask* task, int elements) {
  void* obj = Place(task);
  Reply* r = Of(task, obj);
  r->kind = Reply::Kind::Array;
  if (elements > 0) r->elements.resize(static_cast<size_t>(elements));
  return obj;
}

void* ParseInteger(const redisReadTask* task, long long value) {
  void* obj = Place(task);
  Reply* r = Of(task, obj);
  r->kind = Reply::Kind::Integer;
  r->integer = value;
  return obj;
}

void* ParseNil(const redisReadTask* task) { return Place(task); }

// hiredis frees only the top object of a reply it drops.
void FreeParsed(void* obj) { delete static_cast<Parsed*>(obj); }

redisReplyObjectFunctions kParse{ParseString, ParseArray, ParseInteger, ParseNil, FreeParsed};

// The next complete reply in the context's buffer, if any: a Result (an error reply fails it).
// False when the buffer cannot be parsed.
bool TakeReply(redisContext* ctx, std::optional<Result>& out) {
  void* raw = nullptr;
  if (redisGetReplyFromReader(ctx, &raw) != REDIS_OK) return false;
  if (raw == nullptr) return true;
  std::unique_ptr<Parsed> parsed(static_cast<Parsed*>(raw));
  if (parsed->error)
    out.emplace(Status::Error(std::move(parsed->reply.str)));
  else
    out.emplace(std::move(parsed->reply));
  return true;
}

constexpr const char* kEmptyCommand = "redis: empty command";

// The command in the server's request form, appended to out.
void AppendCommand(std::string& out, const std::vector<std::string>& argv) {
  const auto number = [&out](char tag, size_t n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out += tag;
    out.append(digits, end);
    out += "\r\n";
  };
  number('*', argv.size());
  for (const auto& a : argv) {
    number('$', a.size());
    out += a;
    out += "\r\n";
  }
}

// What went wrong on ctx, in hiredis's words when it has them.
std::string ErrorOf(const redisContext* ctx, const char* otherwise) {
  return ctx->errstr[0] != '\0' ? ctx->errstr : otherwise;
}

// The connection failed at once because the peer had closed it (not a time-out).
bool PeerGone(const redisContext* ctx) {
  return ctx->err == REDIS_ERR_EOF || ctx->err == REDIS_ERR_IO;
}

// What a blocking socket with the command time-out reports: the read or write would block.
std::string TimedOut() { return std::strerror(EAGAIN); }

// Sends one command on the non-blocking `ctx`, waiting on its socket (a fiber yields meanwhile)
// at most `timeout` for each step. `broken` is set when the connection can no longer be used;
// `stale` when it failed at once because the peer had closed it (not a time-out).
Result Send(redisContext* ctx, const std::vector<std::string>& argv,
            std::chrono::milliseconds timeout, bool& broken, bool* stale = nullptr) {
  std::string command;
  AppendCommand(command, argv);
  const int wait_ms = static_cast<int>(timeout.count());
  const auto timed_out = [&] {
    broken = true;
    return Status::Error(TimedOut());
  };
  const auto failed = [&] {
    broken = true;
    if (stale != nullptr) *stale = PeerGone(ctx);
    return Status::Error(ErrorOf(ctx, "redis: connection lost"));
  };
  if (redisAppendFormattedCommand(ctx, command.data(), command.size()) != REDIS_OK) return failed();
  for (int done = 0; !done;) {
    if (redisBufferWrite(ctx, &done) != REDIS_OK) return failed();
    if (!done && !concurrency::WaitFd(ctx->fd, Want::kWrite, wait_ms)) return timed_out();
  }
  for (std::optional<Result> reply;;) {
    if (!TakeReply(ctx, reply)) {
      broken = true;
      return Status::Error(ErrorOf(ctx, "redis: protocol error"));
    }
    if (reply) return std::move(*reply);
    if (!concurrency::WaitFd(ctx->fd, Want::kRead, wait_ms)) return timed_out();
    if (redisBufferRead(ctx) != REDIS_OK) return failed();
  }
}

// Opens a non-blocking connection within the connect time-out; the error text names the address.
std::string Dial(redisContext*& ctx, const Options& o, const std::string& host, int port) {
  const std::string where = "dial " + host + ":" + std::to_string(port) + ": ";
  ctx = redisConnectNonBlock(host.c_str(), port);
  if (ctx == nullptr) return "redis: cannot allocate a connection";
  if (ctx->err != 0) return where + ctx->errstr;
  ctx->reader->fn = &kParse;
  if (!concurrency::WaitFd(ctx->fd, Want::kWrite, static_cast<int>(o.connect_timeout.count())))
    return where + std::strerror(ETIMEDOUT);
  int error = 0;
  socklen_t len = sizeof error;
  if (getsockopt(ctx->fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
  if (error != 0) return where + std::strerror(error);
  return "";
}

// Dial, then AUTH and SELECT as configured; the error text, empty on success (ctx set).
std::string Open(redisContext*& out, const Options& o, const std::string& host, int port) {
  redisContext* ctx = nullptr;
  std::string error = Dial(ctx, o, host, port);
  bool broken = !error.empty();
  if (!broken && !o.password.empty()) {
    Result r = Send(ctx, {"AUTH", o.password}, o.command_timeout, broken);
    if (!r.IsOk()) error = r.Message(), broken = true;
  }
  if (!broken && o.db != 0) {
    Result r = Send(ctx, {"SELECT", std::to_string(o.db)}, o.command_timeout, broken);
    if (!r.IsOk()) error = r.Message(), broken = true;
  }
  if (broken) {
    if (ctx != nullptr) redisFree(ctx);
    return error;
  }
  out = ctx;
  return "";
}

// A "host:port" text (an IPv6 address in brackets); false when it is not one.
bool SplitAddress(const std::string& text, std::string& host, int& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, port);
  return ec == std::errc() && end == last && first != last && port > 0 && port < 65536;
}

// The master's address as the first Sentinel that knows it tells; the error text, empty on
// success. A Sentinel that cannot be reached, or does not know the master, passes to the next.
std::string AskSentinels(const Options& o, std::string& host, int& port) {
  std::string why = "no Sentinel configured";
  for (const std::string& address : o.sentinels) {
    std::string sentinel_host;
    int sentinel_port = 0;
    if (!SplitAddress(address, sentinel_host, sentinel_port)) {
      why = "not a host:port: " + address;
      continue;
    }
    redisContext* ctx = nullptr;
    std::string error = Dial(ctx, o, sentinel_host, sentinel_port);
    if (error.empty()) {
      bool broken = false;
      Result r = Send(ctx, {"SENTINEL", "get-master-addr-by-name", o.master_name},
                      o.command_timeout, broken);
      if (!r.IsOk())
        error = address + ": " + r.Message();
      else if (r->kind != Reply::Kind::Array || r->elements.size() != 2 ||
               !SplitAddress(r->elements[0].str + ":" + r->elements[1].str, host, port))
        error = address + ": no master named " + o.master_name;
    }
    if (ctx != nullptr) redisFree(ctx);
    if (error.empty()) return "";
    why = error;
  }
  return "redis: no Sentinel named the master " + o.master_name + " (" + why + ")";
}

// Whether the server of ctx says it is a master; the error text of a ROLE that failed in error.
bool IsMaster(redisContext* ctx, const Options& o, std::string& error) {
  bool broken = false;
  Result r = Send(ctx, {"ROLE"}, o.command_timeout, broken);
  if (!r.IsOk()) {
    error = r.Message();
    return false;
  }
  return r->kind == Reply::Kind::Array && !r->elements.empty() && r->elements[0].str == "master";
}

// The master the Sentinels name, once it says it is one: during a failover they may still name
// the old master, now a replica, so they are asked again after a pause, within the connect
// time-out. A write never goes to a replica.
std::string ConnectToMaster(redisContext*& out, const Options& o) {
  constexpr std::chrono::milliseconds kPause{100};
  const auto deadline = std::chrono::steady_clock::now() + o.connect_timeout;
  for (;;) {
    std::string host;
    int port = 0;
    std::string error = AskSentinels(o, host, port);
    if (!error.empty()) return error;
    redisContext* ctx = nullptr;
    error = Open(ctx, o, host, port);
    if (!error.empty()) return error;
    if (IsMaster(ctx, o, error)) {
      out = ctx;
      return "";
    }
    redisFree(ctx);
    if (!error.empty()) return error;
    if (std::chrono::steady_clock::now() + kPause >= deadline)
      return "redis: " + host + ":" + std::to_string(port) + " named by the Sentinels as " +
             o.master_name + " is not a master";
    concurrency::SleepFor(kPause);
  }
}

// A connection to the configured server, or to the master the Sentinels name.
std::string Connect(redisContext*& out, const Options& o) {
  if (o.sentinels.empty()) return Open(out, o, o.host, o.port);
  return ConnectToMaster(out, o);
}

// An error reply of a replica to a write: the server is no longer the master.
bool IsReadOnly(const Result& r) {
  return !r.IsOk() && r.Message().compare(0, 9, "READONLY ") == 0;
}

std::atomic<uint64_t> next_serial{1};

}  // namespace

Client::Client(Options options) : options_(std::move(options)), serial_(next_serial++) {
  if (options_.pool_size < 1) options_.pool_size = 1;
  // A write to a connection the server has closed must be an error, not a fatal signal.
  static std::once_flag ignore_sigpipe;
  std::call_once(ignore_sigpipe, [] { std::signal(SIGPIPE, SIG_IGN); });
}

Client::~Client() {
  for (Conn* c : idle_) delete c;
}

Client::Conn* Client::Acquire(std::string& error, bool& reused) {
  {
    std::unique_lock<std::mutex> lock(mu_);
    freed_.Wait(lock, [&] { return !idle_.empty() || open_ < options_.pool_size; });
    if (!idle_.empty()) {
      Conn* c = idle_.back();
      idle_.pop_back();
      reused = true;
      return c;
    }
    ++open_;
  }
  reused = false;
  auto conn = std::make_unique<Conn>();
  error = Connect(conn->ctx, options_);
  if (!error.empty()) {
    Release(conn.release(), true);
    return nullptr;
  }
  return conn.release();
}

void Client::Release(Conn* conn, bool broken) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (broken) {
      --open_;
    } else {
      idle_.push_back(conn);
    }
    freed_.NotifyOne();
  }
  if (broken) delete conn;
}

void Client::DropIdle() {
  std::vector<Conn*> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dropped.swap(idle_);
    open_ -= static_cast<int>(dropped.size());
    freed_.NotifyAll();
  }
  for (Conn* c : dropped) delete c;
}

Result Client::Command(const std::vector<std::string>& argv) {
  // Connection failures, time-outs and error replies alike.
  static const metrics::Counter errors =
      metrics::CounterFamily("hr_redis_errors_total",
                             "Redis commands that failed: no connection, a time-out, a lost "
                             "connection or an error reply.")
          .With();
  Result r = RunCommand(argv);
  if (!r.IsOk()) errors.Increment();
  return r;
}

Result Client::RunCommand(const std::vector<std::string>& argv) {
  // The server answers nothing to an empty command: it would take the next command's reply.
  if (argv.empty()) return Status::Error(kEmptyCommand);
  if (concurrency::OnFiber())
    if (Lane* lane = LaneOfThisLoop()) return LaneCommand(*lane, argv);
  return PooledCommand(argv);
}

Result Client::PooledCommand(const std::vector<std::string>& argv) {
  if (!concurrency::OnFiber()) concurrency::AssertMayBlock("a Redis command outside a fiber");
  // Pooled connections may have died while idle (server restart): such a one is dropped and
  // the command tried again, at the latest on a fresh connection. Our commands are all
  // idempotent, and a time-out is never retried.
  const bool follow_master = !options_.sentinels.empty();
  for (int attempt = 0;; ++attempt) {
    std::string error;
    bool reused = false;
    Conn* conn = Acquire(error, reused);
    if (conn == nullptr) return Status::Error(error);
    bool broken = false;
    bool stale = false;
    Result r = Send(conn->ctx, argv, options_.command_timeout, broken, &stale);
    // A demoted master: the command did not run; it goes to the master the Sentinels name now.
    const bool demoted = follow_master && IsReadOnly(r);
    Release(conn, broken || demoted);
    if (demoted) DropIdle();  // they lead to the same server
    if (demoted && attempt == 0) continue;
    if (!(broken && stale && reused) || attempt >= options_.pool_size) return r;
  }
}

Client::Lane* Client::LaneOfThisLoop() {
  // The last lane this thread used, kept to spare the lookup; the serial tells a later client
  // at the same address.
  thread_local uint64_t cached_serial = 0;
  thread_local Lane* cached = nullptr;
  if (cached_serial == serial_) return cached;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = lanes_.find(std::this_thread::get_id());
  if (it == lanes_.end()) {
    if (static_cast<int>(lanes_.size()) >= options_.pool_size) return nullptr;
    it = lanes_.emplace(std::this_thread::get_id(), std::make_unique<Lane>()).first;
  }
  cached_serial = serial_;
  cached = it->second.get();
  return cached;
}

Result Client::LaneCommand(Lane& lane, const std::vector<std::string>& argv) {
  // A command lost with a connection that died while idle goes out once more on a fresh one;
  // our commands are all idempotent, and a time-out is never retried.
  for (int attempt = 0;; ++attempt) {
    Lane::Slot slot;
    {
      std::unique_lock<std::mutex> lock(lane.mu);
      AppendCommand(lane.out, argv);
      slot.epoch = lane.ctx != nullptr ? lane.epoch : 0;
      lane.queued.push_back(&slot);
      while (!slot.done) {
        if (lane.driving) {
          lane.turn.Wait(lock);
          continue;
        }
        lane.driving = true;
        // Lets the loop's other ready fibers queue their commands first: one write for all.
        lock.unlock();
        concurrency::Yield();
        lock.lock();
        lane.Drive(slot, lock, options_);
        lane.driving = false;
        lane.turn.NotifyAll();  // the next waiter drives
      }
    }
    if (!slot.stale || attempt >= 1) return std::move(slot.result);
  }
}

void Client::Lane::Drop(const std::string& error, bool io) {
  for (Slot* s : sent) Finish(*s, Status::Error(error), io && s->epoch == epoch);
  sent.clear();
  Close();
  turn.NotifyAll();
}

void Client::Lane::Drive(Slot& own, std::unique_lock<std::mutex>& lock, const Options& o) {
  const int wait_ms = static_cast<int>(o.command_timeout.count());
  // Waits with the lane unlocked, so that the loop's other fibers queue their commands meanwhile.
  const auto wait = [&](Want want) {
    const int fd = ctx->fd;
    lock.unlock();
    const bool ready = concurrency::WaitFd(fd, want, wait_ms);
    lock.lock();
    return ready;
  };
  const auto io_error = [&] { Drop(ErrorOf(ctx, "redis: connection lost"), PeerGone(ctx)); };
  const auto timed_out = [&] { Drop(TimedOut(), false); };
  const bool follow_master = !o.sentinels.empty();
  while (!own.done) {
    if (ctx != nullptr && demoted && sent.empty()) Close();
    if (ctx == nullptr) {
      redisContext* fresh = nullptr;
      lock.unlock();
      const std::string error = Connect(fresh, o);
      lock.lock();
      if (!error.empty()) {
        // Nothing queued was sent: each command fails with the reason.
        for (Slot* s : queued) Finish(*s, Status::Error(error));
        queued.clear();
        out.clear();
        return;
      }
      ctx = fresh;
      ++epoch;
    }
    if (!out.empty() && !demoted) {
      // Everything queued so far goes out in one write.
      if (redisAppendFormattedCommand(ctx, out.data(), out.size()) != REDIS_OK) {
        io_error();
        continue;
      }
      out.clear();
      sent.insert(sent.end(), queued.begin(), queued.end());
      queued.clear();
      bool written = true;
      for (int done = 0; written && !done;) {
        if (redisBufferWrite(ctx, &done) != REDIS_OK) {
          io_error();
          written = false;
        } else if (!done && !wait(Want::kWrite)) {
          timed_out();
          written = false;
        }
      }
      if (!written) continue;
    }
    // Every complete reply in the buffer, each to the oldest command without one.
    bool handed = false;
    for (std::optional<Result> reply;;) {
      if (!TakeReply(ctx, reply)) {
        Drop(ErrorOf(ctx, "redis: protocol error"), false);
        break;
      }
      if (!reply) break;
      if (sent.empty()) {
        Drop("redis: a reply to no command", false);
        break;
      }
      Slot* s = sent.front();
      sent.pop_front();
      const bool readonly = follow_master && IsReadOnly(*reply);
      demoted = demoted || readonly;
      Finish(*s, std::move(*reply), readonly);
      reply.reset();
      handed = true;
    }
    if (handed) turn.NotifyAll();
    if (own.done || ctx == nullptr || sent.empty()) continue;
    if (!wait(Want::kRead)) {
      timed_out();
      continue;
    }
    if (redisBufferRead(ctx) != REDIS_OK) io_error();
  }
}

Result Client::Ping() { return Command({"PING"}); }

}  // namespace platform::redis
