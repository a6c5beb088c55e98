// hr-service: the HR master-data JSON API. Start-up runs in a fixed order on the main thread;
// serving lasts until SIGTERM or SIGINT, which stop the service in order.
#include <csignal>

#include "config/config_database.hpp"
#include "initialization/app/run_item.hpp"
#include "initialization/databaseinit/database_init.hpp"
#include "initialization/nosql/redis_init.hpp"
#include "initialization/run_config.hpp"
#include "overall/overall.hpp"
#include "platform/stop_signals.hpp"
#include "scheduledtask/time_task.hpp"

namespace {
// Private copy of the database settings: changes are reported, connections stay as opened.
overall::Published<config::MysqlSetUp> database_setup;
}  // namespace

int main() {
  // Before any thread starts, so that every thread leaves the stop signals to their watcher.
  platform::BlockStopSignals();
  std::signal(SIGPIPE, SIG_IGN);
  initialization::RunConfig(database_setup, {overall::ConfigDatabaseConstant});
  initialization::LoadDatabase(*database_setup.Load());
  initialization::nosql::LoadRedis();
  scheduledtask::TimeTask();
  initialization::RunItem();
}
