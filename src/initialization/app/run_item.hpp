// The last start-up step: application configuration, route table, HTTP serving.
#pragma once

namespace initialization {

// Never returns: serves until the process ends, or stops it when listening fails.
[[noreturn]] void RunItem();

}  // namespace initialization
