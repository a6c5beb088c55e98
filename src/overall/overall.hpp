// Process-wide globals. Written during start-up only (handles, clients) or published whole
// (configuration); read by every request thread afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_app.hpp"
#include "overall/published.hpp"
#include "platform/clock.hpp"
#include "platform/crypto/keyed_digest.hpp"
#include "platform/mysql/handles.hpp"
#include "platform/operation_log.hpp"

namespace platform::redis {
class Client;
}

namespace overall {

inline const std::string ConfigFilePathConstant = "./config/configApp/appConfig.yaml";
inline const std::string ConfigDatabaseConstant = "./config/configDatabase/database.yaml";
inline const std::string ConfigRedisConstant = "./config/configNosql/redis.yaml";

inline Published<config::Server> CONSTANT_CONFIG;

// A handle that failed to open at start connects on use: table operations answer with a
// database error until its server is up. Null only before start-up has run. The slots that each
// table's descriptor names as its default handle.
inline std::shared_ptr<platform::mysql::Handle>& CONSTANT_DB_Master =
    platform::mysql::HandleOf(platform::record::Db::kMaster);
inline std::shared_ptr<platform::mysql::Handle>& CONSTANT_DB_Wechat =
    platform::mysql::HandleOf(platform::record::Db::kWechat);
inline std::shared_ptr<platform::mysql::Handle>& CONSTANT_DB_HR =
    platform::mysql::HandleOf(platform::record::Db::kHr);
inline std::shared_ptr<platform::mysql::Handle>& CONSTANT_DB_HR_Jin =
    platform::mysql::HandleOf(platform::record::Db::kHrJin);

inline std::shared_ptr<platform::redis::Client> CONSTANT_REDIS0;
inline std::shared_ptr<platform::redis::Client> CONSTANT_REDIS1;
inline std::shared_ptr<platform::redis::Client> CONSTANT_REDIS2;
inline std::shared_ptr<platform::redis::Client> CONSTANT_REDIS3;
inline std::shared_ptr<platform::redis::Client> CONSTANT_REDIS4;
inline std::shared_ptr<platform::redis::Client> CONSTANT_REDIS5;

// Employment-relation codes that count as in service.
inline const std::vector<int64_t> EmployeeStatusIng = {1, 2, 3, 4, 5};

inline constexpr const char* kDefaultKingdeeUrl = "http://127.0.0.1:8090";
// Base URL of the Kingdee integration endpoint (setting kingdee.url).
inline std::string DockingKingdeeUrl() {
  auto cfg = CONSTANT_CONFIG.Load();
  return cfg->Kingdee.Url.empty() ? kDefaultKingdeeUrl : cfg->Kingdee.Url;
}

// The one clock of the service.
using platform::clock::Now;

// The keyed digest of tokens and stored passwords under the appkey setting of now.
inline std::string AppKeyDigest(std::string_view text) {
  return platform::crypto::KeyedDigest(text, CONSTANT_CONFIG.Load()->Appsetup.AppKey);
}

// WriteLog("i", "organization", 12) appends "organization 12" to the operation log under the
// logconfig path of now (see platform::AppendOperationLog).
template <class... Items>
void WriteLog(std::string_view cls, const Items&... items) {
  platform::AppendOperationLog(CONSTANT_CONFIG.Load()->Logsetup.Path, cls,
                               platform::LogText(items...));
}

}  // namespace overall
