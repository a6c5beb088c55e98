// Fetching one Kingdee list. Blocking; safe from any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/status.hpp"

namespace synchronisation {

// One time-out for the whole exchange: a slow endpoint may hold a step this long. The setting
// kingdee.timeoutms replaces it (tests shorten it).
inline constexpr std::chrono::seconds kKingdeeTimeout{500};
std::chrono::milliseconds KingdeeTimeout();

// The base URL of the setting kingdee.url followed by path ("/person/job").
std::string ResourceUrl(std::string_view path);

// GETs url and returns the body of any status. A failed send is written to the operation
// log (class "e") and returned as the error.
platform::Result<std::string> GetUrl(const std::string& url);

}  // namespace synchronisation
