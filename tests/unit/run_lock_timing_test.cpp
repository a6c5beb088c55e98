// The timing of the synchronisation lock from the kingdee settings: defaults for what is missing,
// and a refresh interval that always comes before the lifetime ends.
#include <gtest/gtest.h>

#include "sync/run_lock.hpp"

namespace {

using std::chrono::milliseconds;

TEST(RunLockTiming, DefaultsAndARefreshWithinTheLifetime) {
  struct Case {
    int64_t lifetime, refresh, poll;
    int64_t want_lifetime_ms, want_refresh_ms, want_poll_ms;
  };
  const Case cases[] = {
      {0, 0, 0, 60000, 20000, 1000},     // nothing set
      {-5, -1, -1, 60000, 20000, 1000},  // nonsense is no setting
      {90, 10, 3, 90000, 10000, 3000},   // as set
      {3, 0, 0, 3000, 1000, 1000},       // refresh follows a short lifetime
      {3, 3, 0, 3000, 1000, 1000},       // a refresh as long as the lifetime would let it lapse
      {10, 30, 0, 10000, 3333, 1000},   {0, 20, 0, 60000, 20000, 1000},
  };
  for (const auto& c : cases) {
    config::kingdeesetup s;
    s.LockLifetime = c.lifetime;
    s.LockRefresh = c.refresh;
    s.LockPoll = c.poll;
    const auto t = synchronisation::RunLockTiming(s);
    EXPECT_EQ(t.lifetime, milliseconds(c.want_lifetime_ms)) << c.lifetime << "/" << c.refresh;
    EXPECT_EQ(t.refresh, milliseconds(c.want_refresh_ms)) << c.lifetime << "/" << c.refresh;
    EXPECT_EQ(synchronisation::RunLockPoll(s), milliseconds(c.want_poll_ms)) << c.poll;
  }
}

}  // namespace
