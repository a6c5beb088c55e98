/*
 * Decides from the program arguments whether the process serves or carries out one command and
 * ends. RunCommand checks the form of the command first, then loads the database settings, opens
 * the handles that command needs and passes them to Migrate or ClientCommand. A mistyped command
 * therefore ends in the usage text without reading configuration or connecting.
 */
#include "administration/command.hpp"

#include <cstdio>

#include "administration/clients.hpp"
#include "administration/migrations.hpp"
#include "config/config_app.hpp"
#include "config/config_database.hpp"
#include "initialization/run_config.hpp"
#include "overall/overall.hpp"

namespace administration {
namespace {

// Returns the exit code as well, so RunCommand can print the text and leave in one statement.
int Usage() {
  std::fputs(
      "usage:\n"
      "  hr-service                             run the service\n"
      "  hr-service migrate                     apply the pending schema upgrades\n",
      stderr);
  std::fputs(ClientUsage(), stderr);
  std::fputs(
      "Settings come from ./config/ and HR_* environment variables, as for the service.\n"
      "Exit codes: 0 done, 1 database unreachable or a statement failed, 2 usage, 3 name "
      "taken, 4 unknown name.\n",
      stderr);
  return kExitUsage;
}

// An open handle on one entry, or null after saying why.
std::shared_ptr<platform::mysql::Handle> Open(const std::string& entry,
                                              const config::MasterMysqlSetUp& setup) {
  std::string error;
  auto h = setup.OpenSql(&error);
  if (!h)
    std::fputs(("无法连接数据库 " + entry + "（" + setup.Name + "）：" + error + "\n").c_str(),
               stderr);
  return h;
}

}  // namespace

std::optional<int> RunCommand(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  const std::string& command = args[0];
  // The && matters: the client rules are applied, and their message about a bad name printed, only
  // when the first word is client.
  const bool is_client = command == "client" && ClientArgsValid({args.begin() + 1, args.end()});
  if (!is_client && !(command == "migrate" && args.size() == 1)) return Usage();

  const auto database =
      initialization::LoadConfigOnce<config::MysqlSetUp>(overall::ConfigDatabaseConstant);
  if (command == "migrate") {
    // All three are opened before any is checked, so one run names each database that cannot be
    // reached. Migration starts only when all are open, so an unreachable one does not leave the
    // others upgraded ahead of it.
    std::vector<SchemaTarget> targets = {{"master", Open("master", database.MasterMysql)},
                                         {"wechat", Open("wechat", database.WechatMysql)},
                                         {"hrdatabase", Open("hrdatabase", database.HrMysql)}};
    for (const auto& t : targets)
      if (!t.handle) return kExitFailed;
    return Migrate(targets);
  }

  // The appkey keys the stored digests, as in the service.
  overall::CONSTANT_CONFIG.Store(
      initialization::LoadConfigOnce<config::Server>(overall::ConfigFilePathConstant));
  auto hr = Open("hrdatabase", database.HrMysql);
  if (!hr) return kExitFailed;
  return ClientCommand({args.begin() + 1, args.end()}, hr);
}

}  // namespace administration
