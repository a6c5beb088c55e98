/*
 * Serializes creates that compete for a name and runs the small reads that tell whether it is
 * free. NameTurns sorts and deduplicates a batch, then calls NameTurn for each entry, which locks
 * an in-process mutex before it acquires the Redis lease. TakenName and AnyRow take no turn, so a
 * create relying on their answer must already hold one.
 */
#include "models/write_rules.hpp"

#include <algorithm>
#include <chrono>

#include "overall/overall.hpp"
#include "platform/redis/lock.hpp"
#include "platform/text.hpp"

namespace models {

NameTurnHold::NameTurnHold(platform::concurrency::KeyedMutex::Guard local,
                           std::unique_ptr<platform::redis::Lease> shared)
    : local(std::move(local)), shared(std::move(shared)) {}
// Defaulted here because the header only forward-declares Lease, and unique_ptr needs the complete
// type to delete it.
NameTurnHold::NameTurnHold(NameTurnHold&&) noexcept = default;
NameTurnHold::~NameTurnHold() = default;

namespace {

// The key of table's turn of name, as the database tells names apart.
std::string TurnKey(std::string_view table, std::string_view name) {
  std::string key(table);
  // The zero byte separates the parts: without it, "ab" + "c" and "a" + "bc" would share a key.
  key += '\0';
  key += platform::CollationKey(name);
  return key;
}

}  // namespace

platform::Result<std::vector<NameTurnHold>> NameTurns(std::vector<TurnName> turns) {
  std::sort(turns.begin(), turns.end(), [](const TurnName& a, const TurnName& b) {
    return TurnKey(a.table, a.name) < TurnKey(b.table, b.name);
  });
  // unique drops only neighbours, so it relies on the sort above using the same key.
  turns.erase(std::unique(turns.begin(), turns.end(),
                          [](const TurnName& a, const TurnName& b) {
                            return TurnKey(a.table, a.name) == TurnKey(b.table, b.name);
                          }),
              turns.end());
  std::vector<NameTurnHold> held;
  held.reserve(turns.size());
  for (const auto& t : turns) {
    auto one = NameTurn(t.table, t.name);
    // Returning destroys held, which gives back the turns already taken.
    if (!one.IsOk()) return one.status();
    held.push_back(std::move(*one));
  }
  return held;
}

platform::Result<NameTurnHold> NameTurn(std::string_view table, std::string_view name) {
  // A create is a few statements: the turn lapses long after it ends, yet soon enough after an
  // instance died holding it. The wait leaves the request time to answer.
  constexpr std::chrono::milliseconds kLifetime{10000};
  constexpr std::chrono::milliseconds kWait{3000};
  constexpr std::chrono::milliseconds kPoll{20};
  static platform::concurrency::KeyedMutex turns;
  const std::string collation_key = platform::CollationKey(name);
  // Fibers queue here first, so one per key at most goes on to poll Redis.
  NameTurnHold hold(turns.Lock(TurnKey(table, name)),
                    std::make_unique<platform::redis::Lease>(
                        overall::CONSTANT_REDIS3,
                        overall::CONSTANT_CONFIG.Load()->Appsetup.PreFix +
                            ":turn:" + std::string(table) + ":" + collation_key,
                        kLifetime));
  auto taken = hold.shared->Acquire(kWait, kPoll);
  if (!taken.IsOk()) return taken.status();
  if (!*taken) return platform::Status::Error("turn held elsewhere: " + hold.shared->key());
  return hold;
}

platform::Result<std::optional<std::string>> TakenName(platform::mysql::Query q) {
  platform::mysql::Rows rows;
  q.Select("name").Order("id").Limit(1);
  if (Status s = q.Find(rows); !s.IsOk()) return s;
  if (rows.rows.empty()) return std::optional<std::string>();
  const auto* v = rows.Get(0, "name");
  // A row without a name value still counts as taken: the optional then holds an empty text.
  return std::optional<std::string>(v ? platform::record::ValueAs<std::string>(*v) : std::string());
}

platform::Result<bool> AnyRow(platform::mysql::Query q) {
  platform::mysql::Rows rows;
  q.Select("1").Limit(1);
  if (Status s = q.Find(rows); !s.IsOk()) return s;
  return !rows.rows.empty();
}

}  // namespace models
