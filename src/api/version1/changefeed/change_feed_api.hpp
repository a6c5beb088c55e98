// The change feed on /changes, behind the token check: the records of committed changes in feed
// order, read from a cursor on, with long polling, and the history of one entity. Stateless;
// every handler may run on any I/O loop's fiber at once.
#pragma once

#include <cstdint>

#include "platform/http/http.hpp"

namespace changefeed {

using platform::http::Request;
using platform::http::Response;

inline constexpr int64_t kDefaultLimit = 100;
inline constexpr int64_t kMaxLimit = 1000;
inline constexpr int64_t kMaxWaitSeconds = 30;

class ChangeFeedApi {
 public:
  // GET /changes?after=&limit=&types=&wait=: a sequencer pass, then the records after the
  // cursor; with none and wait > 0, the pass and the read again every 200 ms (the fiber sleeps)
  // until one comes or wait seconds pass. Code 0 with {"records":[...],"next":cursor}; code 100
  // with the reason for a parameter that is not a number or an unknown type.
  static Response Changes(const Request& req);
  // GET /changes/{type}/{id}: the entity's records in feed order, after a pass; code 100 for an
  // unknown type or an id that is not a number.
  static Response EntityChanges(const Request& req);
};

}  // namespace changefeed
