// Outcome of a database call: the platform's one outcome shape.
#pragma once

#include "platform/status.hpp"

namespace platform::mysql {

using platform::kRecordNotFound;
using platform::Status;

}  // namespace platform::mysql
