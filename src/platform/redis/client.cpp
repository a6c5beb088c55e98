#include "platform/redis/client.hpp"

#include <hiredis/hiredis.h>

#include <cerrno>
#include <csignal>
#include <memory>

namespace platform::redis {

struct Client::Conn {
  redisContext* ctx = nullptr;
  ~Conn() {
    if (ctx != nullptr) redisFree(ctx);
  }
};

namespace {

using platform::Status;

timeval ToTimeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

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

// Sends one command on `ctx`. `broken` is set when the connection can no longer be used;
// `stale` when it failed at once because the peer had closed it (not a time-out).
Result Send(redisContext* ctx, const std::vector<std::string>& argv, bool& broken,
            bool* stale = nullptr) {
  std::vector<const char*> args;
  std::vector<size_t> lens;
  args.reserve(argv.size());
  lens.reserve(argv.size());
  for (const auto& a : argv) {
    args.push_back(a.data());
    lens.push_back(a.size());
  }
  auto* raw = static_cast<redisReply*>(
      redisCommandArgv(ctx, static_cast<int>(args.size()), args.data(), lens.data()));
  if (raw == nullptr) {
    broken = true;
    if (stale != nullptr)
      *stale = ctx->err == REDIS_ERR_EOF ||
               (ctx->err == REDIS_ERR_IO && errno != EAGAIN && errno != EWOULDBLOCK);
    return Status::Error(ctx->errstr[0] != '\0' ? ctx->errstr : "redis: connection lost");
  }
  std::unique_ptr<redisReply, void (*)(void*)> reply(raw, freeReplyObject);
  if (reply->type == REDIS_REPLY_ERROR) return Status::Error(std::string(reply->str, reply->len));
  return Convert(reply.get());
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
    freed_.wait(lock, [&] { return !idle_.empty() || open_ < options_.pool_size; });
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
  conn->ctx = redisConnectWithTimeout(options_.host.c_str(), options_.port,
                                      ToTimeval(options_.connect_timeout));
  bool broken = false;
  if (conn->ctx == nullptr) {
    error = "redis: cannot allocate a connection";
    broken = true;
  } else if (conn->ctx->err != 0) {
    error =
        "dial " + options_.host + ":" + std::to_string(options_.port) + ": " + conn->ctx->errstr;
    broken = true;
  } else {
    redisSetTimeout(conn->ctx, ToTimeval(options_.command_timeout));
    if (!options_.password.empty()) {
      Result r = Send(conn->ctx, {"AUTH", options_.password}, broken);
      if (!r.IsOk()) error = r.Message(), broken = true;
    }
    if (!broken && options_.db != 0) {
      Result r = Send(conn->ctx, {"SELECT", std::to_string(options_.db)}, broken);
      if (!r.IsOk()) error = r.Message(), broken = true;
    }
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
  }
  if (broken) delete conn;
  freed_.notify_one();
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
    Result r = Send(conn->ctx, argv, broken, &stale);
    Release(conn, broken);
    if (!(broken && stale && reused) || attempt >= options_.pool_size) return r;
  }
}

Result Client::Ping() { return Command({"PING"}); }

}  // namespace platform::redis
