/*
 * Builds a Kingdee list's URL from the configured base and fetches it with one blocking GET,
 * bounded by a configurable time-out. Only a failed send is an error.
 */
#include "sync/kingdee_client.hpp"

#include "overall/overall.hpp"
#include "platform/httpclient/http_client.hpp"

namespace synchronisation {

std::string ResourceUrl(std::string_view path) {
  return overall::DockingKingdeeUrl() + std::string(path);
}

std::chrono::milliseconds KingdeeTimeout() {
  // Read anew for each request; zero or a negative value falls back to 500 seconds.
  const int64_t ms = overall::CONSTANT_CONFIG.Load()->Kingdee.TimeoutMs;
  if (ms <= 0) return kKingdeeTimeout;
  return std::chrono::milliseconds(ms);
}

platform::Result<std::string> GetUrl(const std::string& url) {
  auto reply = platform::httpclient::Get(url, KingdeeTimeout());
  if (!reply.IsOk()) {
    overall::WriteLog("e", "访问请求[" + url + "]发送失败！ err: " + reply.Message());
    return reply.status();
  }
  // The status is not examined: Kingdee answers some errors with a usable list.
  return std::move(reply->body);
}

}  // namespace synchronisation
