/*
 * Answers reads of the change feed, either from a cursor on or for one entity. Both handlers check
 * their parameters first, then run a sequencer pass and read after it, and turn the records into
 * JSON. A feed read may repeat that pair until records appear, its deadline passes or the process
 * is told to stop. The handlers share no state: the caller carries its place in the feed from one
 * reply's cursor to its next request.
 */
#include "api/version1/changefeed/change_feed_api.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/change_feed.hpp"
#include "overall/overallhandle/reply.hpp"
#include "platform/concurrency/fiber.hpp"
#include "platform/stop_signals.hpp"

namespace changefeed {

namespace {

using overallhandle::Json;

constexpr auto kPollEvery = std::chrono::milliseconds(200);

Response BadParameter(std::string_view why) {
  return overallhandle::Result(overallhandle::kBadBody, overallhandle::FailureData(), {why});
}

// A whole number of decimal digits only; nullopt for anything else (signs, spaces, overflow).
std::optional<uint64_t> Digits(std::string_view text) {
  uint64_t v = 0;
  if (text.empty()) return std::nullopt;
  // Reading into an unsigned type takes no sign and skips no spaces, and overflow comes back in
  // ec. The end check refuses trailing characters, as in "12x".
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

struct FeedQuery {
  uint64_t after = 0;
  int64_t limit = kDefaultLimit;
  int64_t wait_seconds = 0;
  std::vector<std::string> types;
};

// The query's parameters, or the reason one is refused.
std::optional<std::string> ReadQuery(std::string_view target, FeedQuery& q) {
  using platform::http::QueryParam;
  // A parameter that is present but empty counts as not sent and keeps its default.
  if (auto after = QueryParam(target, "after"); after && !after->empty()) {
    auto v = Digits(*after);
    if (!v) return "after must be a position (a whole number)";
    q.after = *v;
  }
  if (auto limit = QueryParam(target, "limit"); limit && !limit->empty()) {
    auto v = Digits(*limit);
    if (!v || *v == 0) return "limit must be a whole number from 1";
    // The cap is applied while the value is still unsigned, so a huge number cannot turn negative
    // in the cast: 5000 becomes 1000.
    q.limit = static_cast<int64_t>(std::min<uint64_t>(*v, kMaxLimit));
  }
  if (auto wait = QueryParam(target, "wait"); wait && !wait->empty()) {
    auto v = Digits(*wait);
    if (!v) return "wait must be a whole number of seconds";
    q.wait_seconds = static_cast<int64_t>(std::min<uint64_t>(*v, kMaxWaitSeconds));
  }
  if (auto types = QueryParam(target, "types")) {
    std::string_view rest = *types;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const auto type = rest.substr(0, comma);
      if (!type.empty()) {
        if (!models::IsChangeEntityType(type)) return "unknown type: " + std::string(type);
        // Repeats and empty items are dropped, so "a,,b,a" gives a and b when both are known
        // types.
        if (std::find(q.types.begin(), q.types.end(), type) == q.types.end())
          q.types.emplace_back(type);
      }
      // Has to come before the step past the comma: npos + 1 is 0, which would remove nothing and
      // loop forever.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return std::nullopt;
}

Json RecordsJson(const std::vector<models::ChangeRecord>& records) {
  // Starts as an array so that no records give [] and not null.
  Json list = Json::array();
  for (const auto& r : records) list.push_back(models::ChangeRecordJson(r));
  return list;
}

}  // namespace

Response ChangeFeedApi::Changes(const Request& req) {
  FeedQuery q;
  if (auto bad = ReadQuery(req.target, q)) return BadParameter(*bad);
  // Fixed before the first pass, so time spent in queries counts towards the wait. With wait 0 it
  // has passed after one round.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(q.wait_seconds);
  std::vector<models::ChangeRecord> records;
  for (;;) {
    if (!models::SequencePass().IsOk() ||
        !models::ReadChanges(q.after, q.types, q.limit, records).IsOk())
      return overallhandle::Result(overallhandle::kQueryFailed, overallhandle::FailureData());
    const auto now = std::chrono::steady_clock::now();
    // A stop ends the wait at once, so that a poller never holds the drain.
    if (!records.empty() || now >= deadline || platform::StopRequested()) break;
    // The last sleep is cut to the time left: with 50 ms to go it asks for 50, and one more read
    // follows.
    platform::concurrency::SleepFor(std::min<std::chrono::nanoseconds>(kPollEvery, deadline - now));
  }
  Json data = Json::object();
  data["records"] = RecordsJson(records);
  data["next"] = records.empty() ? q.after : records.back().position;
  return overallhandle::Result(overallhandle::kSuccess, std::move(data));
}

Response ChangeFeedApi::EntityChanges(const Request& req) {
  // The path is /changes/<type>/<id>: the router matched its shape.
  std::string_view path = req.path;
  // Splits from the right: "/changes/<type>/42" gives the type between the last two slashes and
  // the id 42.
  const auto id_at = path.rfind('/');
  const auto type_at = path.rfind('/', id_at - 1);
  const auto type = path.substr(type_at + 1, id_at - type_at - 1);
  const auto id = Digits(path.substr(id_at + 1));
  if (!models::IsChangeEntityType(type)) return BadParameter("unknown type: " + std::string(type));
  if (!id) return BadParameter("the id must be a whole number");
  std::vector<models::ChangeRecord> records;
  if (!models::SequencePass().IsOk() || !models::ReadEntityChanges(type, *id, records).IsOk())
    return overallhandle::Result(overallhandle::kQueryFailed, overallhandle::FailureData());
  Json data = Json::object();
  data["records"] = RecordsJson(records);
  return overallhandle::Result(overallhandle::kSuccess, std::move(data));
}

}  // namespace changefeed
