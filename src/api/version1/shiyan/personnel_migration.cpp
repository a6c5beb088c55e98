// The migration of the legacy staff (one model operation), one run at a time across instances.
#include <chrono>
#include <string>

#include "api/handler_rules.hpp"
#include "api/version1/shiyan/shiyan_api.hpp"
#include "models/legacy_migration.hpp"
#include "platform/concurrency/keyed_mutex.hpp"
#include "platform/console.hpp"
#include "platform/redis/lock.hpp"

namespace shiyan {

using namespace api;  // the shared handler rules

namespace {

// Migrations run one at a time: two overlapping runs would both find a person missing from
// personnel and both add them. A waiting request suspends its fiber, not its loop.
platform::concurrency::KeyedMutex& MigrationTurns() {
  static platform::concurrency::KeyedMutex turns;
  return turns;
}

// The same turn across instances, held inside this process's. A migration ends within minutes;
// the turn lapses after that in case its instance died holding it. Another instance's run is
// waited for while a caller would still wait for the answer, then this one answers that it
// could not start.
constexpr std::chrono::minutes kMigrationLease{10};
constexpr std::chrono::seconds kMigrationWait{20};
constexpr std::chrono::milliseconds kMigrationPoll{200};

}  // namespace

Response ShiYan::PersonnelMigration(const Request&) {
  const auto turn = MigrationTurns().Lock("migration");
  platform::redis::Lease shared(
      overall::CONSTANT_REDIS3,
      overall::CONSTANT_CONFIG.Load()->Appsetup.PreFix + ":lock:migration", kMigrationLease);
  if (auto taken = shared.Acquire(kMigrationWait, kMigrationPoll); !taken.IsOk() || !*taken) {
    platform::ConsoleWrite("人员迁移未开始：" +
                           (taken.IsOk() ? "另一实例正在迁移" : taken.Message()) + "\n");
    return overallhandle::Result(overallhandle::kBusiness, overallhandle::FailureData(),
                                 {"人员迁移正由其他实例执行或无法加锁，请稍后重试！"});
  }
  auto migrated = models::MigrateLegacyStaff();
  if (!migrated.read.IsOk())
    return overallhandle::Result(overallhandle::kBusiness, overallhandle::FailureData(),
                                 {"没有要迁移的人员！"});
  if (!migrated.stored.IsOk()) {
    platform::ConsoleLine("personnelmigration: not stored: {}", migrated.stored.Message());
    return overallhandle::Result(overallhandle::kInsertFailed, overallhandle::FailureData());
  }
  // The answer lists who was migrated, never a password.
  for (auto& p : migrated.people) p.Password.clear();
  return overallhandle::Result(overallhandle::kSuccess,
                               overallhandle::SortedObject({
                                   {"allUser", platform::record::ToJsonList(migrated.details)},
                                   {"count", static_cast<int64_t>(migrated.people.size())},
                                   {"list", platform::record::ToJsonList(migrated.people)},
                               }));
}

}  // namespace shiyan
