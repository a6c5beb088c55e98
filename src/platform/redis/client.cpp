#include "platform/redis/client.hpp"

#include <hiredis/hiredis.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include "platform/concurrency/fiber.hpp"

namespace platform::redis {

struct Client::Conn {
  redisContext* ctx = nullptr;
  ~Conn() {
    if (ctx != nullptr) redisFree(ctx);
  }
};

namespace {

using platform::Status;

using concurrency::Want;

Reply Convert(const redisReply* r) {
  Reply out;
  switch (r->type) {
    case REDIS_REPLY_STATUS:
      out.kind = Reply::Kind::Status;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_STRING:
      out.kind = Reply::Kind::String;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_INTEGER:
      out.kind = Reply::Kind::Integer;
      out.integer = r->integer;
      break;
    case REDIS_REPLY_ARRAY:
      out.kind = Reply::Kind::Array;
      out.elements.reserve(r->elements);
      for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(Convert(r->element[i]));
      break;
    default:
      out.kind = Reply::Kind::Nil;
      break;
  }
  return out;
}

// Sends one command on the non-blocking `ctx`, waiting on its socket (a fiber yields meanwhile)
// at most `timeout` for each step. `broken` is set when the connection can no longer be used;
// `stale` when it failed at once because the peer had closed it (not a time-out).
Result Send(redisContext* ctx, const std::vector<std::string>& argv,
            std::chrono::milliseconds timeout, bool& broken, bool* stale = nullptr) {
  std::vector<const char*> args;
  std::vector<size_t> lens;
  args.reserve(argv.size());
  lens.reserve(argv.size());
  for (const auto& a : argv) {
    args.push_back(a.data());
    lens.push_back(a.size());
  }
  const int wait_ms = static_cast<int>(timeout.count());
  // What a blocking socket with this time-out reported: the read or write would block.
  const auto timed_out = [&] {
    broken = true;
    return Status::Error(std::strerror(EAGAIN));
  };
  const auto failed = [&] {
    broken = true;
    if (stale != nullptr) *stale = ctx->err == REDIS_ERR_EOF || ctx->err == REDIS_ERR_IO;
    return Status::Error(ctx->errstr[0] != '\0' ? ctx->errstr : "redis: connection lost");
  };
  if (redisAppendCommandArgv(ctx, static_cast<int>(args.size()), args.data(), lens.data()) !=
      REDIS_OK)
    return failed();
  for (int done = 0; !done;) {
    if (redisBufferWrite(ctx, &done) != REDIS_OK) return failed();
    if (!done && !concurrency::WaitFd(ctx->fd, Want::kWrite, wait_ms)) return timed_out();
  }
  void* raw = nullptr;
  for (;;) {
    if (redisGetReplyFromReader(ctx, &raw) != REDIS_OK) {
      broken = true;
      return Status::Error(ctx->errstr[0] != '\0' ? ctx->errstr : "redis: protocol error");
    }
    if (raw != nullptr) break;
    if (!concurrency::WaitFd(ctx->fd, Want::kRead, wait_ms)) return timed_out();
    if (redisBufferRead(ctx) != REDIS_OK) return failed();
  }
  std::unique_ptr<redisReply, void (*)(void*)> reply(static_cast<redisReply*>(raw),
                                                     freeReplyObject);
  if (reply->type == REDIS_REPLY_ERROR) return Status::Error(std::string(reply->str, reply->len));
  return Convert(reply.get());
}

// Opens a non-blocking connection within the connect time-out; the error text names the address.
std::string Dial(redisContext*& ctx, const Options& o) {
  const std::string where = "dial " + o.host + ":" + std::to_string(o.port) + ": ";
  ctx = redisConnectNonBlock(o.host.c_str(), o.port);
  if (ctx == nullptr) return "redis: cannot allocate a connection";
  if (ctx->err != 0) return where + ctx->errstr;
  if (!concurrency::WaitFd(ctx->fd, Want::kWrite, static_cast<int>(o.connect_timeout.count())))
    return where + std::strerror(ETIMEDOUT);
  int error = 0;
  socklen_t len = sizeof error;
  if (getsockopt(ctx->fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
  if (error != 0) return where + std::strerror(error);
  return "";
}

}  // namespace

Client::Client(Options options) : options_(std::move(options)) {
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
  error = Dial(conn->ctx, options_);
  bool broken = !error.empty();
  if (!broken && !options_.password.empty()) {
    Result r = Send(conn->ctx, {"AUTH", options_.password}, options_.command_timeout, broken);
    if (!r.IsOk()) error = r.Message(), broken = true;
  }
  if (!broken && options_.db != 0) {
    Result r =
        Send(conn->ctx, {"SELECT", std::to_string(options_.db)}, options_.command_timeout, broken);
    if (!r.IsOk()) error = r.Message(), broken = true;
  }
  if (broken) {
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

Result Client::Command(const std::vector<std::string>& argv) {
  // Pooled connections may have died while idle (server restart): such a one is dropped and
  // the command tried again, at the latest on a fresh connection. Our commands are all
  // idempotent, and a time-out is never retried.
  for (int attempt = 0;; ++attempt) {
    std::string error;
    bool reused = false;
    Conn* conn = Acquire(error, reused);
    if (conn == nullptr) return Status::Error(error);
    bool broken = false;
    bool stale = false;
    Result r = Send(conn->ctx, argv, options_.command_timeout, broken, &stale);
    Release(conn, broken);
    if (!(broken && stale && reused) || attempt >= options_.pool_size) return r;
  }
}

Result Client::Ping() { return Command({"PING"}); }

}  // namespace platform::redis
