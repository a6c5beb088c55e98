// Administrative commands of the hr-service binary (`hr-service client ...`, `hr-service
// migrate`): one-shot, on the main thread, with the same configuration files and environment
// overrides as the service; no server, scheduler or watch starts for them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace administration {

// Exit codes of the commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // database unreachable, a statement or script failed
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNameTaken = 3;
inline constexpr int kExitUnknownName = 4;

// Runs the command named by `args` (the arguments after the program name) and returns its exit
// code; nullopt when `args` is empty, i.e. the service itself is to run.
std::optional<int> RunCommand(const std::vector<std::string>& args);

}  // namespace administration
