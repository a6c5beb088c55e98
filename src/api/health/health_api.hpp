// Health routes for probes and load balancers: /healthz (the process serves) and /readyz (every
// data store answers). Outside the token check. Stateless but for one flag per check; any I/O
// loop's fiber may run them at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/http/http.hpp"
#include "platform/status.hpp"

namespace api {

// One line of the readiness answer. probe runs on a fiber beside the request and must yield
// while it waits (the store clients do); it is ok when the store is usable. A check that lists
// (the schema scripts not yet run) sets list instead: its items go in the answer's "pending",
// which leaves readiness as it is, and only its failure to read marks it down.
struct ReadyCheck {
  std::string name;
  std::function<platform::Status()> probe;
  std::function<platform::Status(std::vector<std::string>&)> list = nullptr;
};

// The checks of /readyz in answer order: each MariaDB handle, each Redis client, then those
// added at start.
std::vector<ReadyCheck> ReadyChecks();

// Adds a check of a layer above the handlers (the schema scripts); during start-up only,
// before the first /readyz.
void AddReadyCheck(ReadyCheck check);

class HealthApi {
 public:
  // 200 {"alive":true}; touches no store.
  static platform::http::Response Healthz(const platform::http::Request&);
  // 200 when every check is ok within appsetup.readytimeoutms, else 503; the body is
  // {"ready":bool,"stores":{"<name>":"up" | "down: <reason>",...},"pending":["<item>",...]}.
  // All checks run at once.
  static platform::http::Response Readyz(const platform::http::Request&);
};

}  // namespace api
