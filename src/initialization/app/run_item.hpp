// The last start-up step: application configuration, route table, HTTP serving.
#pragma once

namespace initialization {

// Never returns: serves until a stop signal and then ends the process with status 0 (see
// platform/stop_signals.hpp), or ends it with status 1 when listening fails.
[[noreturn]] void RunItem();

}  // namespace initialization
