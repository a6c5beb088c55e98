/*
 * Writes one change_records row for a change, inside the caller's transaction. RecordChange takes
 * the time from UtcNow, the fields from ChangesJson, and the actor and request id from the current
 * work. The row gets no position here; the sequencer gives it one later.
 */
#include "models/change_log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <type_traits>
#include <variant>

#include "platform/mysql/query.hpp"
#include "platform/record/json.hpp"
#include "platform/work_context.hpp"

namespace models {

namespace {

using platform::record::Json;

// A value holding nothing (monostate) becomes JSON null; the others convert directly.
Json ValueJson(const Value& v) {
  return std::visit(
      [](const auto& x) -> Json {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::monostate>)
          return nullptr;
        else
          return Json(x);
      },
      v);
}

// Now in UTC as the datetime(6) column takes it. The service's clock, so that a test's
// shifted time shows here as well.
std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  // Splits the count into whole seconds and a rest: 1000042 microseconds give second 1 and the
  // fraction .000042, where %06lld keeps the leading zeros.
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[96];  // room for any int the compiler cannot rule out
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06lld", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<long long>(micros % 1000000));
  return text;
}

}  // namespace

// Fields are keyed by name, so a name given twice keeps its last entry.
std::string ChangesJson(const std::vector<FieldChange>& fields) {
  Json out = Json::object();
  for (const auto& f : fields) {
    if (f.secret)
      out[f.field] = Json{{"changed", true}};
    else
      out[f.field] = Json{{"old", ValueJson(f.old_value)}, {"new", ValueJson(f.new_value)}};
  }
  return platform::record::Dump(out);
}

platform::Status RecordChange(platform::mysql::Transaction& tx, const Change& change) {
  // Only an update without fields is dropped; a "created" or "deleted" change without fields is
  // still stored, with {} as its changes.
  if (change.fields.empty() && change.operation == "updated") return {};
  const auto& work = platform::CurrentWork();
  return platform::mysql::Exec(
      tx,
      "INSERT INTO `change_records` (`committed_at`, `entity_type`, `entity_id`, `entity_key`, "
      "`operation`, `changes`, `actor`, `request_id`) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      UtcNow(), change.entity_type, change.entity_id, change.entity_key, change.operation,
      ChangesJson(change.fields), work.actor, work.request_id);
}

}  // namespace models
