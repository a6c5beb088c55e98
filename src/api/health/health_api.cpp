/*
 * Answers liveness at once and readiness by probing the data stores. A readiness request claims a
 * process-wide slot per check, starts the probes as fibers beside itself, then polls until they
 * have finished or the deadline passes. Results travel through a shared round that late probes may
 * still write to, while the slots' running flags are shared by requests on every loop. Added
 * checks must be registered before the first readiness request, which fixes the list of slots.
 */
#include "api/health/health_api.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "overall/overall.hpp"
#include "platform/concurrency/fiber.hpp"
#include "platform/mysql/handle.hpp"
#include "platform/record/json.hpp"
#include "platform/redis/client.hpp"

namespace api {

namespace {

using platform::Status;

platform::Status PingHandle(const std::shared_ptr<platform::mysql::Handle>& handle) {
  if (handle == nullptr) return Status::Error("not opened");
  return handle->Ping();
}

// The reply's value is dropped; only the status of the ping counts.
platform::Status PingRedis(const std::shared_ptr<platform::redis::Client>& client) {
  if (client == nullptr) return Status::Error("not opened");
  auto pong = client->Ping();
  return pong.IsOk() ? Status() : pong.status();
}

// A check and whether a probe of it is still out: a store that hangs gets one probe at a time,
// however often /readyz is asked.
struct Slot {
  // Written once while the slots are built and only read afterwards, so loops share it without a
  // lock.
  ReadyCheck check;
  std::atomic<bool> running{false};
};

// Built on the first call from a copy of the checks; one added later never gets a slot. The vector
// is never freed, so the raw Slot pointer held by a late probe stays valid. Each Slot sits behind
// a unique_ptr because its atomic can be neither copied nor moved, which growing the vector would
// require.
std::vector<std::unique_ptr<Slot>>& Slots() {
  static auto* slots = [] {
    auto* out = new std::vector<std::unique_ptr<Slot>>();
    for (auto& check : ReadyChecks()) {
      out->push_back(std::make_unique<Slot>());
      out->back()->check = std::move(check);
    }
    return out;
  }();
  return *slots;
}

// No lock guards this vector, which is why additions belong to single-threaded start-up.
std::vector<ReadyCheck>& AddedChecks() {
  static auto* checks = new std::vector<ReadyCheck>();
  return *checks;
}

// How often the request looks whether its probes are in.
constexpr std::chrono::milliseconds kPollStep{5};

}  // namespace

std::vector<ReadyCheck> ReadyChecks() {
  using overall::CONSTANT_DB_HR;
  using overall::CONSTANT_DB_HR_Jin;
  using overall::CONSTANT_DB_Master;
  using overall::CONSTANT_DB_Wechat;
  // The globals are read at each probe: they are set during start-up only.
  std::vector<ReadyCheck> checks = {
      {"mysql:master", [] { return PingHandle(CONSTANT_DB_Master); }},
      {"mysql:wechat", [] { return PingHandle(CONSTANT_DB_Wechat); }},
      {"mysql:hrdatabase", [] { return PingHandle(CONSTANT_DB_HR); }},
      {"mysql:hrdatabasejin", [] { return PingHandle(CONSTANT_DB_HR_Jin); }},
      {"redis:master", [] { return PingRedis(overall::CONSTANT_REDIS0); }},
      {"redis:master1", [] { return PingRedis(overall::CONSTANT_REDIS1); }},
      {"redis:master2", [] { return PingRedis(overall::CONSTANT_REDIS2); }},
      {"redis:master3", [] { return PingRedis(overall::CONSTANT_REDIS3); }},
      {"redis:master4", [] { return PingRedis(overall::CONSTANT_REDIS4); }},
      {"redis:master5", [] { return PingRedis(overall::CONSTANT_REDIS5); }},
  };
  for (const auto& check : AddedChecks()) checks.push_back(check);
  return checks;
}

void AddReadyCheck(ReadyCheck check) { AddedChecks().push_back(std::move(check)); }

platform::http::Response HealthApi::Healthz(const platform::http::Request&) {
  return platform::http::Response::Json("{\"alive\":true}");
}

platform::http::Response HealthApi::Readyz(const platform::http::Request&) {
  const int64_t configured = overall::CONSTANT_CONFIG.Load()->Appsetup.ReadyTimeoutMs;
  const auto bound =
      std::chrono::milliseconds(configured > 0 ? configured : config::kDefaultReadyTimeoutMs);
  // Taken before any probe starts, so the time spent starting them counts against the bound.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto& slots = Slots();
  // Filled by the probes, which may outlive this request when a store does not answer in time.
  struct Round {
    // An empty entry means the probe has not finished, or was not started by this request.
    std::vector<std::optional<Status>> results;
    std::vector<std::vector<std::string>> lists;
    // Probes started by this request and not yet finished; zero ends the wait early.
    size_t left = 0;
  };
  auto round = std::make_shared<Round>();
  // Sized before any probe starts: each probe writes only its own index, and nothing reallocates
  // under it.
  round->results.resize(slots.size());
  round->lists.resize(slots.size());
  std::vector<bool> skipped(slots.size(), false);
  for (size_t i = 0; i < slots.size(); ++i) {
    Slot* slot = slots[i].get();
    // Test and claim are one atomic step, so of two requests on different loops only one starts
    // the probe.
    if (slot->running.exchange(true)) {
      skipped[i] = true;
      continue;
    }
    // Counted before the start, because a probe may run to its end at once; decrementing first
    // would wrap the unsigned count.
    ++round->left;
    // Holds round by value, so the round lives on after the request has answered and a late result
    // still has somewhere to go.
    auto probe = [slot, round, i] {
      Status s;
      std::vector<std::string> list;
      try {
        s = slot->check.list ? slot->check.list(list) : slot->check.probe();
      } catch (const std::exception& e) {
        // The exception becomes the reason for being down, and the lines below still run;
        // otherwise left would stay above zero and the slot would remain claimed.
        s = Status::Error(e.what());
      }
      round->results[i] = std::move(s);
      round->lists[i] = std::move(list);
      --round->left;
      // Released last, once the result is stored; from here the next request may probe this store
      // again.
      slot->running = false;
    };
    // Off a fiber (never in the server) the probe runs in place.
    if (!platform::concurrency::SpawnBeside(probe)) probe();
  }
  // The probes run on this loop beside the request, so round is touched by this thread only.
  while (round->left > 0 && std::chrono::steady_clock::now() < deadline)
    platform::concurrency::SleepFor(kPollStep);
  platform::record::Json stores = platform::record::Json::object();
  platform::record::Json pending = platform::record::Json::array();
  bool ready = true;
  for (size_t i = 0; i < slots.size(); ++i) {
    std::string state;
    // Tested first, since a skipped check also has an empty result and would otherwise be reported
    // as a timeout.
    if (skipped[i])
      state = "down: an earlier check is still waiting for an answer";
    else if (!round->results[i])
      state = "down: no answer within " + std::to_string(bound.count()) + " ms";
    else if (round->results[i]->IsOk())
      state = "up";
    else
      state = "down: " + round->results[i]->Message();
    if (state != "up") ready = false;
    stores[slots[i]->check.name] = std::move(state);
    // Items gathered before a listing failed are left out; the store's down reason stands instead.
    if (round->results[i] && round->results[i]->IsOk())
      for (auto& item : round->lists[i]) pending.push_back(std::move(item));
  }
  platform::record::Json body = platform::record::Json::object();
  body["ready"] = ready;
  body["stores"] = std::move(stores);
  body["pending"] = std::move(pending);
  return platform::http::Response::Json(platform::record::Dump(body), ready ? 200 : 503);
}

}  // namespace api
