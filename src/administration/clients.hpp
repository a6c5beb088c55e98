// Client systems (rows of empoweruser): add, list, enable, disable and rotate from the command
// line. A secret is made from the secure random source, printed once on standard output and
// stored only as its keyed digest under the appkey setting.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform::mysql {
class Handle;
}

namespace administration {

// Whether `args` (after "client") form a client command.
bool ClientArgsValid(const std::vector<std::string>& args);

// Runs `client <args...>` on the HR schema; the exit code (see command.hpp).
int ClientCommand(const std::vector<std::string>& args,
                  const std::shared_ptr<platform::mysql::Handle>& hr);

// Usage lines of the client commands.
const char* ClientUsage();

}  // namespace administration
