// The process's connection handles by role. Set once at start-up, read by every thread
// afterwards; a slot stays null when its handle failed to open.
#pragma once

#include <memory>

#include "platform/record/record.hpp"

namespace platform::mysql {

class Handle;

std::shared_ptr<Handle>& HandleOf(record::Db db);

}  // namespace platform::mysql
