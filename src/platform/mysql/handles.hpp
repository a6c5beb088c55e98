// The process's connection handles by role. Set once at start-up, read by every thread
// afterwards; a slot stays null when its handle failed to open.
#pragma once

#include <memory>
#include <string_view>

#include "platform/record/record.hpp"

namespace platform::mysql {

class Handle;

std::shared_ptr<Handle>& HandleOf(record::Db db);

// Shows the pool of slot db in the metrics under the label name, read at each scrape: in use,
// idle, callers waiting, waits so far. A slot left null shows an empty pool. The first name
// given to a slot stays.
void ExposePoolMetrics(record::Db db, std::string_view name);

}  // namespace platform::mysql
