// Request ids: the id that ties a request's answer, its access line and the change records of
// its writes together. Pure functions but for the per-thread generator; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/http/address.hpp"

namespace platform::http {

// A fresh id: 32 lowercase hex digits from a per-thread generator.
std::string NewRequestId();

// Whether text may serve as a request id: 1 to 100 of [A-Za-z0-9._-].
bool ValidRequestId(std::string_view text);

// The id of a request from peer that sent the id sent (X-Request-Id, empty when absent): sent
// when the peer is one of the trusted proxies and the id is valid, else a fresh one. trusted
// may be null (none).
std::string RequestId(std::string_view peer, std::string_view sent,
                      const std::vector<AddressRange>* trusted);

}  // namespace platform::http
