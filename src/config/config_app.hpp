// Application configuration (config/configApp/appConfig.yaml). Plain values; published whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/http/address.hpp"

namespace config {

// The loopback ranges: the documented deployment runs nginx on the service's host.
inline std::vector<platform::http::AddressRange> DefaultTrustedProxies() {
  platform::http::AddressRange v4{{false, {127}}, 8};
  platform::http::AddressRange v6{{true, {}}, 128};
  v6.base.bytes[15] = 1;
  return {v4, v6};
}

struct appsetup {
  int64_t Port = 0;
  int64_t Readtime = 0;
  int64_t Writetime = 0;
  std::string AppKey;           // key of every keyed digest
  std::string DefaultPassword;  // yaml key "password"
  std::string PreFix;           // yaml key "prefix": Redis key prefix
  // yaml key "protectorg": /org and /dockjindie behind the token check too. Off by default,
  // since the front ends and peers that call them today send no token.
  bool ProtectOrg = false;
  // yaml key "maxbodykib": largest request body in KiB; 0 or less keeps kDefaultMaxBodyKib.
  // Read once at start.
  int64_t MaxBodyKib = 0;
  // yaml key "accesslog": one console line per request. Read once at start.
  bool AccessLog = true;
  // yaml key "address": the one address to listen on; empty (default) listens on every
  // interface, IPv6 and IPv4. Read once at start.
  std::string Address;
  // yaml key "readytimeoutms": how long /readyz waits for each store's answer; 0 or less keeps
  // kDefaultReadyTimeoutMs.
  int64_t ReadyTimeoutMs = 0;
  // yaml key "stoptimeoutms": how long a stop waits for requests in flight and running
  // synchronisation steps; 0 or less keeps kDefaultStopTimeoutMs. Read once at start.
  int64_t StopTimeoutMs = 0;
  // yaml key "headertimeoutms": a connection that has not sent a complete request head this
  // long after it opened (or after its next request began) is closed; 0 or less keeps
  // kDefaultHeaderTimeoutMs. Read once at start.
  int64_t HeaderTimeoutMs = 0;
  // yaml key "maxconnections": open connections beyond this are closed as soon as accepted;
  // 0 or less keeps kDefaultMaxConnections. Read once at start.
  int64_t MaxConnections = 0;
  // yaml keys "gainfaillimit", "gainfailaddresslimit" and "gainfailwindow": failed token
  // requests within a window of seconds, across instances, of one account from one caller
  // address, and of one caller address over all accounts, after which that address is refused
  // until its window ends; 0 or less keeps the kDefault values.
  int64_t GainFailLimit = 0;
  int64_t GainFailAddressLimit = 0;
  int64_t GainFailWindow = 0;
  // yaml key "trustedproxies": addresses or CIDR ranges of the reverse proxies whose
  // X-Real-IP (else the last X-Forwarded-For entry) names the caller. An empty list trusts none.
  std::vector<platform::http::AddressRange> TrustedProxies = DefaultTrustedProxies();
  // yaml key "metrics": GET /metrics and the request counts behind it; off removes both. On by
  // default. Read once at start.
  bool Metrics = true;
  // yaml key "docs": the API reference page under /docs; off removes its routes. On by default.
  // Read once at start.
  bool Docs = true;
};

inline constexpr int64_t kDefaultMaxBodyKib = 4096;
inline constexpr int64_t kDefaultReadyTimeoutMs = 1000;
inline constexpr int64_t kDefaultStopTimeoutMs = 30000;
inline constexpr int64_t kDefaultHeaderTimeoutMs = 10000;
inline constexpr int64_t kDefaultMaxConnections = 10000;
inline constexpr int64_t kDefaultGainFailLimit = 10;
inline constexpr int64_t kDefaultGainFailAddressLimit = 50;
inline constexpr int64_t kDefaultGainFailWindow = 300;

struct logsetup {
  std::string Path;
};

// The Kingdee endpoint, the departments that hold real authority, and the Redis lock that keeps
// each synchronisation run to one instance. A lock setting of 0 takes its default.
struct kingdeesetup {
  std::string Url;                            // base URL of the Kingdee integration endpoint
  std::vector<std::string> PowerDepartments;  // numbers of real-power organizations
  int64_t LockLifetime = 0;                   // yaml key "locklifetime": seconds, default 60
  int64_t LockRefresh = 0;  // yaml key "lockrefresh": seconds, default a third of the lifetime
  int64_t LockPoll = 0;  // yaml key "lockpoll": seconds between tries of a waiting run, default 1
  // yaml key "timeoutms": bound on the whole exchange of one list; 0 or less keeps 500 s.
  int64_t TimeoutMs = 0;
};

// The change records: how long a record served by the feed is kept.
struct changessetup {
  int64_t RetainDays = 0;  // yaml key "retaindays": 0 or less keeps kDefaultRetainDays
};

inline constexpr int64_t kDefaultRetainDays = 400;

struct Server {
  appsetup Appsetup;     // yaml key "appsetup"
  logsetup Logsetup;     // yaml key "logconfig"
  kingdeesetup Kingdee;  // yaml key "kingdee"
  changessetup Changes;  // yaml key "changes"
};

}  // namespace config
