/*
 * Turns one configured connection entry into a DSN string, handle options or an open MySQL handle.
 */
#include "config/config_database.hpp"

#include "platform/mysql/handle.hpp"

namespace config {

std::string MasterMysqlSetUp::SqlDsn() const {
  std::string dsn = UserName + ":" + PassWord + "@tcp(" + UrlPath + ":" + std::to_string(Port) +
                    ")/" + Name + "?charset=" + Charset;
  // Loc is written only along with parseTime, so it has no effect here while ParseTime is false.
  if (ParseTime) dsn += "&parseTime=true&loc=" + Loc;
  return dsn;
}

// For the charset, "utf8mb4,utf8" has its comma at index 7, which leaves utf8mb4; without a comma
// the whole text is kept.
platform::mysql::Options MasterMysqlSetUp::HandleOptions() const {
  platform::mysql::Options o;
  o.host = UrlPath;
  o.port = static_cast<int>(Port);
  o.user = UserName;
  o.password = PassWord;
  o.schema = Name;
  // The driver's charset list ("utf8mb4,utf8") names a first choice; that is the one we use.
  o.charset = Charset.substr(0, Charset.find(','));
  o.max_idle_conns = static_cast<int>(MaxIdleConns);
  o.max_open_conns = static_cast<int>(MaxOpenConns);
  o.logsql = LogSql;
  o.wsrep_sync_wait = static_cast<int>(WsrepSyncWait);
  return o;
}

std::shared_ptr<platform::mysql::Handle> MasterMysqlSetUp::OpenSql(std::string* error) const {
  // A local string lets callers pass no error pointer; a given one is overwritten on success too.
  std::string reason;
  auto handle = platform::mysql::Handle::Open(HandleOptions(), &reason);
  if (error != nullptr) *error = reason;
  return handle;
}

}  // namespace config
