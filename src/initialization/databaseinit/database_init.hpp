// Start-up step 1: opens the four MySQL handles into the process globals and reports each.
// Runs once on the main thread before any request is served.
#pragma once

#include "config/config_database.hpp"

namespace initialization {

// Opens master, wechat, hrdatabase and hrdatabasejin in that order, printing
// "<name>数据库开启成功！" or "<name>数据库开启失败！" for each; a failed entry does not stop the
// others, and its global is a handle that connects on use.
void LoadDatabase(const config::MysqlSetUp& setup);

}  // namespace initialization
