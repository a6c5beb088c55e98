#include "platform/redis/lock.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "platform/concurrency/fiber.hpp"
#include "platform/crypto/crypto.hpp"

namespace platform::redis {

namespace {

// Both run on the server in one step, so nothing can take the key between the read and the write.
constexpr const char* kExtendIfOwner =
    "if redis.call('get', KEYS[1]) == ARGV[1] then "
    "return redis.call('pexpire', KEYS[1], ARGV[2]) else return 0 end";
constexpr const char* kDeleteIfOwner =
    "if redis.call('get', KEYS[1]) == ARGV[1] then "
    "return redis.call('del', KEYS[1]) else return 0 end";

std::string Millis(std::chrono::milliseconds ms) { return std::to_string(ms.count()); }

// Sets key to token for lifetime unless the key exists: true when set.
platform::Result<bool> SetIfAbsent(Client& client, const std::string& key, const std::string& token,
                                   std::chrono::milliseconds lifetime) {
  auto r = client.Command({"SET", key, token, "NX", "PX", Millis(lifetime)});
  if (!r.IsOk()) return r.status();
  return r->kind != Reply::Kind::Nil;
}

// Deletes key when it holds token: true when it did.
platform::Result<bool> DeleteIfOwner(Client& client, const std::string& key,
                                     const std::string& token) {
  auto r = client.Command({"EVAL", kDeleteIfOwner, "1", key, token});
  if (!r.IsOk()) return r.status();
  return r->integer == 1;
}

}  // namespace

std::string NewLockToken() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  constexpr uint64_t kAll = std::numeric_limits<uint64_t>::max();
  char random[40];
  std::snprintf(random, sizeof random, "%016" PRIx64 "%016" PRIx64,
                platform::crypto::SecureRandomBelow(kAll),
                platform::crypto::SecureRandomBelow(kAll));
  return std::string(host) + ":" + std::to_string(getpid()) + ":" + random;
}

// The refreshing of one acquisition, shared by the lock and its fiber. A fiber still asleep or
// in the middle of a refresh when the lock is released does no harm: it extends only while the
// key holds this acquisition's token, and it ends when it next looks at the stop mark.
struct Lock::Refresher {
  std::atomic<bool> stop{false};
};

Lock::Lock(std::shared_ptr<Client> client, std::string key, LockTiming timing)
    : client_(std::move(client)), key_(std::move(key)), timing_(timing) {}

Lock::~Lock() {
  // Unreleased, the key still expires with its lifetime; a destructor has no one to tell.
  if (held_) (void)Release();
}

platform::Result<bool> Lock::TryAcquire() {
  if (held_) return true;
  if (client_ == nullptr) return Status::Error("redis: no client");
  token_ = NewLockToken();
  auto set = SetIfAbsent(*client_, key_, token_, timing_.lifetime);
  if (!set.IsOk() || !*set) return set;
  held_ = true;
  refresher_ = std::make_shared<Refresher>();
  concurrency::Background().Spawn(
      [state = refresher_, client = client_, key = key_, token = token_, timing = timing_] {
        while (true) {
          concurrency::SleepFor(timing.refresh);
          if (state->stop) return;
          // A failed refresh is tried again at the next interval; a lost lock stays lost.
          auto extended =
              client->Command({"EVAL", kExtendIfOwner, "1", key, token, Millis(timing.lifetime)});
          if (extended.IsOk() && extended->integer == 0) return;
        }
      });
  return true;
}

void Lock::StopRefreshing() {
  if (refresher_ == nullptr) return;
  // Not waited for: a release deletes the key at once, and a refresh that comes after finds
  // the key gone or another's.
  refresher_->stop = true;
  refresher_ = nullptr;
}

platform::Result<bool> Lock::Release() {
  if (!held_) return false;
  StopRefreshing();
  held_ = false;
  return DeleteIfOwner(*client_, key_, token_);
}

Lease::Lease(std::shared_ptr<Client> client, std::string key, std::chrono::milliseconds lifetime)
    : client_(std::move(client)), key_(std::move(key)), lifetime_(lifetime) {}

Lease::~Lease() {
  // Unreleased, the key still lapses with its lifetime.
  if (held_) (void)Release();
}

platform::Result<bool> Lease::Acquire(std::chrono::milliseconds wait,
                                      std::chrono::milliseconds poll) {
  if (held_) return true;
  if (client_ == nullptr) return Status::Error("redis: no client");
  token_ = NewLockToken();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto set = SetIfAbsent(*client_, key_, token_, lifetime_);
    if (!set.IsOk()) return set;
    if (*set) {
      held_ = true;
      return true;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    concurrency::SleepFor(std::min<std::chrono::nanoseconds>(poll, left));
  }
}

platform::Result<bool> Lease::Release() {
  if (!held_) return false;
  held_ = false;
  return DeleteIfOwner(*client_, key_, token_);
}

}  // namespace platform::redis
