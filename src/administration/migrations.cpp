/*
 * Compares the scripts built into the binary with the versions each schema has recorded, then runs
 * or reports the difference. Scripts parses the embedded files once, and PendingMigrations crosses
 * them with the targets into an ordered list. Migrate works through that list,
 * ReportPendingMigrations prints it and SchemaPending hands it to its caller. A version is
 * recorded after its script has succeeded, so one that broke off stays pending and is run again
 * from its beginning.
 */
#include "administration/migrations.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "administration/command.hpp"
#include "overall/overall.hpp"
#include "platform/console.hpp"
#include "platform/metrics/metrics.hpp"
#include "platform/mysql/handle.hpp"
#include "platform/mysql/query.hpp"
#include "platform/mysql/script.hpp"

namespace administration {
namespace {

struct EmbeddedFile {
  std::string_view path;
  std::string_view text;
};

constexpr EmbeddedFile kFiles[] = {
#include "sql_scripts.inc"
};

// text is a view into the embedded files, which live as long as the program; name and entries are
// copies.
struct Script {
  int version = 0;
  std::string name;
  std::vector<std::string> entries;
  std::string_view text;
};

// Version from the file name (NNNN_ under db/migrations, 0 for db/schema), entries from the
// first line. Sorted by version; files in one version keep their name order.
const std::vector<Script>& Scripts() {
  static const std::vector<Script> scripts = [] {
    std::vector<Script> out;
    for (const auto& f : kFiles) {
      Script s;
      // For db/migrations/0012_x.sql the name is 0012_x.sql, and atoi stops at the underscore and
      // gives 12.
      s.name = std::string(f.path.substr(f.path.rfind('/') + 1));
      s.text = f.text;
      if (f.path.find("db/migrations/") == 0) s.version = std::atoi(s.name.c_str());
      std::string_view first = f.text.substr(0, f.text.find('\n'));
      constexpr std::string_view kMark = "-- schemas:";
      // "-- schemas: hrdatabase master" gives the entries hrdatabase and master. A file without
      // this mark keeps an empty list, matches no target and so is never pending.
      if (first.substr(0, kMark.size()) == kMark) {
        std::istringstream words{std::string(first.substr(kMark.size()))};
        for (std::string w; words >> w;) s.entries.push_back(w);
      }
      out.push_back(std::move(s));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Script& a, const Script& b) { return a.version < b.version; });
    return out;
  }();
  return scripts;
}

// The version alone is the key, so a schema can record one script per version: files that share a
// version, such as the base files, must name different entries.
constexpr const char* kVersionTable =
    "CREATE TABLE IF NOT EXISTS `schema_migrations` ("
    "`version` int(10) unsigned NOT NULL, "
    "`name` varchar(255) NOT NULL DEFAULT '', "
    "`applied_at` bigint(20) unsigned NOT NULL DEFAULT 0, "
    "PRIMARY KEY (`version`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";

// Versions recorded in the handle's schema; none when it has no version table yet.
platform::Status Applied(const std::shared_ptr<platform::mysql::Handle>& h, std::set<int>& out) {
  platform::mysql::Rows rows;
  auto s =
      platform::mysql::Select(h, rows,
                              "SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                              "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'schema_migrations'");
  if (!s.IsOk()) return s;
  // Selecting from a missing table would be an error, so its absence is asked for first. out then
  // stays empty, which makes every script for this schema pending.
  if (platform::record::ValueAs<int64_t>(rows.rows.at(0).at(0)) == 0) return {};
  rows = {};
  s = platform::mysql::Select(h, rows, "SELECT version FROM schema_migrations");
  if (!s.IsOk()) return s;
  for (const auto& r : rows.rows)
    out.insert(static_cast<int>(platform::record::ValueAs<int64_t>(r[0])));
  return {};
}

// The tables a script creates ("CREATE TABLE IF NOT EXISTS `name`").
std::vector<std::string> CreatedTables(std::string_view text) {
  // The match is literal, including capitals, single spaces and the backtick; a table created with
  // other wording is not counted. Each round takes the name up to the closing backtick and
  // searches on from there.
  constexpr std::string_view kCreate = "CREATE TABLE IF NOT EXISTS `";
  std::vector<std::string> out;
  for (size_t at = text.find(kCreate); at != std::string_view::npos; at = text.find(kCreate, at)) {
    at += kCreate.size();
    const size_t end = text.find('`', at);
    if (end == std::string_view::npos) break;
    out.emplace_back(text.substr(at, end - at));
  }
  return out;
}

// Whether the handle's schema already has every table the script creates: a deployment's own
// schema, whose base version is recorded rather than run.
platform::Result<bool> HasItsTables(const std::shared_ptr<platform::mysql::Handle>& h,
                                    std::string_view text) {
  const auto tables = CreatedTables(text);
  // Without this, a script that creates no tables would compare 0 with 0, count as present and be
  // recorded without running.
  if (tables.empty()) return false;
  platform::mysql::Rows rows;
  auto s = platform::mysql::Select(h, rows,
                                   "SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                   "TABLE_SCHEMA = DATABASE() AND TABLE_TYPE = 'BASE TABLE' AND "
                                   "TABLE_NAME IN ?",
                                   tables);
  if (!s.IsOk()) return s;
  // With 3 of 5 tables present this is false and the script runs, its IF NOT EXISTS passing over
  // those three. IN counts a table once, so a script must not name the same table twice.
  return platform::record::ValueAs<int64_t>(rows.rows.at(0).at(0)) ==
         static_cast<int64_t>(tables.size());
}

// The version every schema has reached and how many scripts are pending, as metrics.
void Publish(const std::vector<PendingMigration>& pending) {
  // Every schema has run every script below the first one pending.
  int reached = Scripts().empty() ? 0 : Scripts().back().version;
  // With scripts up to 12 and versions 11 and 12 pending, min(12, 10) gives 10. A pending base
  // version gives -1.
  for (const auto& p : pending) reached = std::min(reached, p.version - 1);
  platform::metrics::SetSchemaVersion(reached);
  platform::metrics::SetSchemaPending(static_cast<int64_t>(pending.size()));
}

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

platform::Status PendingMigrations(const std::vector<SchemaTarget>& targets,
                                   std::vector<PendingMigration>& out) {
  // Keyed by entry, so two targets must not share an entry name.
  std::map<std::string, std::set<int>> applied;
  for (const auto& t : targets) {
    if (!t.handle) continue;
    auto s = Applied(t.handle, applied[t.entry]);
    if (!s.IsOk()) return platform::Status::Error(t.handle->options().schema + ": " + s.Message());
  }
  // Scripts form the outer loop, so version 1 comes before version 2 across all targets, not
  // schema by schema.
  for (const auto& script : Scripts())
    for (const auto& t : targets) {
      if (!t.handle) continue;
      if (std::find(script.entries.begin(), script.entries.end(), t.entry) == script.entries.end())
        continue;
      // Compared by version, not by name: renaming a script that has run does not make it pending
      // again.
      if (applied[t.entry].count(script.version) != 0) continue;
      out.push_back({t.entry, t.handle->options().schema, script.version, script.name});
    }
  return {};
}

// Needs the service's global handles to be set. A null one is skipped, so a database that could
// not be opened adds nothing to the pending list.
platform::Status PendingMigrations(std::vector<PendingMigration>& out) {
  // The earlier HR schema is the deployment's and only read: nothing is run or recorded there.
  return PendingMigrations({{"master", overall::CONSTANT_DB_Master},
                            {"wechat", overall::CONSTANT_DB_Wechat},
                            {"hrdatabase", overall::CONSTANT_DB_HR}},
                           out);
}

int Migrate(const std::vector<SchemaTarget>& targets) {
  std::vector<PendingMigration> pending;
  if (auto s = PendingMigrations(targets, pending); !s.IsOk()) {
    Say("读取数据库结构版本失败：" + s.Message());
    return kExitFailed;
  }
  if (pending.empty()) {
    Say("数据库结构已是最新，没有要执行的升级脚本");
    return kExitOk;
  }
  std::map<std::string, std::shared_ptr<platform::mysql::Handle>> handles;
  for (const auto& t : targets) handles[t.entry] = t.handle;
  for (const auto& p : pending) {
    const auto& h = handles[p.entry];
    const auto& scripts = Scripts();
    // Looks the text up by file name, so names must be unique across the schema and migration
    // files. The search finds a match because p.name was copied from this same list.
    const auto script = std::find_if(scripts.begin(), scripts.end(),
                                     [&](const Script& s) { return s.name == p.name; });
    bool baseline = false;
    platform::Status s;
    // Only base versions may be recorded without running; a numbered script runs even if its
    // tables exist.
    if (p.version == 0) {
      auto has = HasItsTables(h, script->text);
      if (has.IsOk())
        baseline = *has;
      else
        s = has.status();
    }
    Say((baseline ? "记录 " : "升级 ") + p.schema + "：" + p.name +
        (baseline ? "（表已存在，作为基础版本记录，不执行）" : ""));
    // s carries the first failure past the remaining steps. The version table is created before
    // the script so that its success can be recorded, and the insert comes last: if the script
    // fails, no row is written and the next migrate tries it again.
    if (s.IsOk()) s = platform::mysql::Exec(h, kVersionTable);
    if (s.IsOk() && !baseline) s = h->RunScript(platform::mysql::SplitScript(script->text));
    if (s.IsOk())
      s = platform::mysql::Exec(
          h, "INSERT INTO schema_migrations (version, name, applied_at) VALUES (?, ?, ?)",
          p.version, p.name, overall::Now());
    // Later scripts may build on this one, so the run ends here. Scripts already recorded stay
    // recorded, and the next run continues from this one.
    if (!s.IsOk()) {
      Say("升级失败，已停止：" + p.schema + "：" + p.name + "：" + s.Message());
      return kExitFailed;
    }
  }
  Say("数据库结构升级完成，共执行 " + std::to_string(pending.size()) + " 个脚本");
  return kExitOk;
}

// A failed read is printed and not passed on, so it does not stop the start-up; the metrics are
// then left as they were.
void ReportPendingMigrations() {
  std::vector<PendingMigration> pending;
  if (auto s = PendingMigrations(pending); !s.IsOk()) {
    platform::ConsoleWrite("无法读取数据库结构版本：" + s.Message() + "\n");
    return;
  }
  // Comes before the empty check so that the metrics are also set when nothing is pending.
  Publish(pending);
  if (pending.empty()) return;
  std::string line = "数据库结构落后于程序，尚未执行：";
  for (size_t i = 0; i < pending.size(); ++i)
    line += (i == 0 ? "" : "，") + pending[i].schema + " " + pending[i].name;
  platform::ConsoleWrite(line + "。服务照常运行；请运行 hr-service migrate\n");
}

// Appends to scripts without clearing it. On an error both the list and the metrics stay
// untouched.
platform::Status SchemaPending(std::vector<std::string>& scripts) {
  std::vector<PendingMigration> pending;
  if (auto s = PendingMigrations(pending); !s.IsOk()) return s;
  Publish(pending);
  for (const auto& p : pending) scripts.push_back(p.schema + " " + p.name);
  return {};
}

}  // namespace administration
