// hr-service: the HR master-data JSON API. Start-up runs in a fixed order on the main thread;
// serving lasts until SIGTERM or SIGINT, which stop the service in order. With arguments, one
// administrative command runs instead and exits.
#include <csignal>
#include <string>
#include <vector>

#include "administration/command.hpp"
#include "administration/migrations.hpp"
#include "api/health/health_api.hpp"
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

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // A command keeps the default signal actions: Ctrl-C ends it.
  if (auto code = administration::RunCommand({argv + 1, argv + argc})) return *code;
  // Before any thread starts, so that every thread leaves the stop signals to their watcher.
  platform::BlockStopSignals();
  initialization::RunConfig(database_setup, {overall::ConfigDatabaseConstant});
  initialization::LoadDatabase(*database_setup.Load());
  administration::ReportPendingMigrations();
  api::AddReadyCheck({"schema", nullptr, administration::SchemaPending});
  initialization::nosql::LoadRedis();
  scheduledtask::TimeTask();
  initialization::RunItem();
}
