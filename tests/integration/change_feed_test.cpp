// The change feed over HTTP against the real database: records are inserted straight into
// change_records with no position, as a writing transaction leaves them, and read back through
// GET /changes and GET /changes/{type}/{id}; the prune is called directly.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "models/change_feed.hpp"
#include "overall/overall.hpp"
#include "support/database.hpp"
#include "token_fixture.hpp"

namespace {

using orgtest::Json;
using testsupport::MustExec;
using testsupport::Scalar;
using Clock = std::chrono::steady_clock;

// One record as the capture writes it, committed at once; its id.
uint64_t Insert(const std::string& type, int64_t entity, const std::string& changes = "{}",
                const std::string& committed_at = "") {
  // The position column is left out, so the row stays unnumbered until something reads the feed.
  // The time is bound twice: an empty string selects the database's current UTC time, any other
  // text is stored as given.
  MustExec(
      "INSERT INTO change_records (committed_at, entity_type, entity_id, entity_key, operation, "
      "changes, actor, request_id) VALUES (IF(? = '', UTC_TIMESTAMP(6), ?), ?, ?, ?, 'updated', "
      "?, 'client:perm', 'req-1')",
      committed_at, committed_at, type, entity, "K" + std::to_string(entity), changes);
  // Read by a separate statement, so it is this row's id only while nothing else inserts into the
  // table.
  return std::stoull(Scalar("SELECT MAX(id) FROM change_records"));
}

// Each test starts from an empty table and a sequence at zero, which is why the tests can expect
// literal positions counted from 1.
class ChangeFeed : public tokentest::ProtectedApiTest {
 protected:
  void SetUp() override {
    ProtectedApiTest::SetUp();
    testsupport::Truncate({"change_records"});
    // Emptying the table does not reset the numbering, which is kept in this row. Without the
    // update, a test's first record would carry on from the previous test's last position.
    MustExec("UPDATE change_sequence SET last_position = 0 WHERE id = 1");
  }

  testsupport::HttpAnswer Get(const std::string& target) const {
    return testsupport::Call(svc_->port(), "GET", target, "", headers_);
  }
  // Refused requests also answer HTTP 200, so the status alone proves little; callers that depend
  // on success check the code in the body as well.
  Json Feed(const std::string& query) const {
    auto r = Get("/changes?" + query);
    EXPECT_EQ(r.status, 200) << query;
    return Json::parse(r.body);
  }
  // The positions answered, in order.
  static std::vector<int64_t> Positions(const Json& answer) {
    std::vector<int64_t> out;
    for (const auto& r : answer["data"]["records"]) out.push_back(r["position"].get<int64_t>());
    return out;
  }
};

TEST_F(ChangeFeed, PagesByCursorAndFiltersByType) {
  // Odd numbers become person and even ones position, so after numbering person holds 1, 3, 5 and
  // position holds 2, 4.
  for (int i = 1; i <= 5; ++i) Insert(i % 2 ? "person" : "position", i);
  struct Case {
    std::string query;
    std::vector<int64_t> positions;
    int64_t next;
  };
  // The expected cursor is the last position answered, or the given one when nothing matches:
  // after=5 stays 5, and types=client with no cursor gives 0.
  const Case cases[] = {
      {"limit=2", {1, 2}, 2},
      {"after=2&limit=2", {3, 4}, 4},
      {"after=4", {5}, 5},
      {"after=5", {}, 5},
      {"after=", {1, 2, 3, 4, 5}, 5},
      {"types=position", {2, 4}, 4},
      {"types=person,organization&after=1", {3, 5}, 5},
      {"types=client", {}, 0},
      {"limit=5000", {1, 2, 3, 4, 5}, 5},  // above the maximum reads the maximum
  };
  for (const auto& c : cases) {
    const Json a = Feed(c.query);
    ASSERT_EQ(a["code"], 0) << c.query << " " << a.dump();
    EXPECT_EQ(Positions(a), c.positions) << c.query;
    EXPECT_EQ(a["data"]["next"], c.next) << c.query;
  }
}

TEST_F(ChangeFeed, AnswersTheRecordWhole) {
  Insert("position", 12, R"({"name":{"old":"出纳","new":"高级出纳"},"password":{"changed":true}})",
         "2026-12-18 09:14:03.512044");
  const Json a = Feed("");
  const Json expected = Json::parse(R"({"code":0,"msg":"成功","data":{"records":[{
      "position":1,"committed_at":"2026-12-18T09:14:03.512044Z","entity_type":"position",
      "entity_id":12,"entity_key":"K12","operation":"updated",
      "changes":{"name":{"old":"出纳","new":"高级出纳"},"password":{"changed":true}},
      "actor":"client:perm","request_id":"req-1"}],"next":1}})");
  // Comparing the whole answer makes an additional field fail the test just as a missing or
  // changed one does.
  EXPECT_EQ(a, expected);
  // The insert left the position null and SetUp left the sequence at 0, so the read itself did the
  // numbering and stored how far it got.
  EXPECT_EQ(Scalar("SELECT last_position FROM change_sequence WHERE id = 1"), "1");
}

TEST_F(ChangeFeed, RefusesBadParametersWithTheReason) {
  struct Case {
    std::string target;
    std::string reason;
  };
  // One unknown name refuses the whole list, even beside a valid one, as person,bogus shows.
  const Case cases[] = {
      {"/changes?after=x", "after must be a position (a whole number)"},
      {"/changes?after=-1", "after must be a position (a whole number)"},
      {"/changes?limit=0", "limit must be a whole number from 1"},
      {"/changes?limit=ten", "limit must be a whole number from 1"},
      {"/changes?wait=1.5", "wait must be a whole number of seconds"},
      {"/changes?types=person,bogus", "unknown type: bogus"},
      {"/changes/bogus/1", "unknown type: bogus"},
      {"/changes/person/x", "the id must be a whole number"},
  };
  for (const auto& c : cases) {
    auto r = Get(c.target);
    ASSERT_EQ(r.status, 200) << c.target;
    // Compared as raw text, so the order of the keys and the spacing of the envelope count too.
    EXPECT_EQ(r.body, orgtest::Envelope(100, std::string(orgtest::kBadBody) + "。" + c.reason,
                                        Json::object()))
        << c.target;
  }
  // Behind the token check like the other protected groups.
  auto bare = testsupport::Call(svc_->port(), "GET", "/changes", "");
  EXPECT_EQ(Json::parse(bare.body)["code"], 2001) << bare.body;
}

TEST_F(ChangeFeed, EntityHistoryInFeedOrder) {
  Insert("person", 7, R"({"name":{"old":null,"new":"a"}})");
  Insert("person", 8);
  Insert("person", 7, R"({"name":{"old":"a","new":"b"}})");
  // This read gives positions 1 to 3 to the records so far, with person 8 taking 2. That is why
  // the history of person 7 below reads 1, 3, 4.
  ASSERT_EQ(Feed("")["data"]["next"], 3);                    // numbered
  Insert("person", 7, R"({"name":{"old":"b","new":"c"}})");  // numbered by the route's own pass
  Insert("duty", 7);

  const Json a = Json::parse(Get("/changes/person/7").body);
  ASSERT_EQ(a["code"], 0) << a.dump();
  std::vector<int64_t> positions;
  std::vector<std::string> names;
  for (const auto& r : a["data"]["records"]) {
    positions.push_back(r["position"].get<int64_t>());
    names.push_back(r["changes"]["name"]["new"].get<std::string>());
  }
  EXPECT_EQ(positions, (std::vector<int64_t>{1, 3, 4}));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  // An entity without records answers an empty array, not an error.
  EXPECT_EQ(Json::parse(Get("/changes/client/7").body)["data"]["records"], Json::array());
}

TEST_F(ChangeFeed, LongPollAnswersSoonAfterACommit) {
  Insert("person", 1);
  // Nothing comes: the whole wait, then no record and the cursor unchanged.
  auto start = Clock::now();
  Json idle = Feed("after=1&wait=1");
  const auto idle_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(idle_ms, 950);
  EXPECT_LT(idle_ms, 2000);
  EXPECT_EQ(idle["data"], Json::parse(R"({"records":[],"next":1})"));

  // A record committed 500 ms into a 10-second wait is answered within about a second of it.
  std::thread writer([] {
    // This sleep may begin before the main thread takes its start time, so the measured wait can
    // come out a little under 500 ms; the lower bound of 450 allows for that.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Insert("duty", 2);
  });
  start = Clock::now();
  Json got = Feed("after=1&wait=10");
  const auto got_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  writer.join();
  EXPECT_EQ(Positions(got), std::vector<int64_t>{2});
  EXPECT_GE(got_ms, 450);
  EXPECT_LT(got_ms, 1500);
}

// Writers commit out of id order, some roll back; a consumer following the feed sees every
// committed record once, none rolled back, each entity's records in the order written.
TEST_F(ChangeFeed, ConcurrentWritersAreFollowedExactlyOnce) {
  // Each writer keeps a connection for its whole transaction, sleep included, so the eight threads
  // get their own handle with room for twelve.
  auto options = testsupport::Db()->options();
  options.max_open_conns = 12;
  std::string error;
  auto db = platform::mysql::Handle::Open(options, &error);
  ASSERT_NE(db, nullptr) << error;

  constexpr int kWriters = 8;
  const auto writing_ends = Clock::now() + std::chrono::seconds(5);
  std::mutex mu;
  std::set<std::pair<int64_t, int64_t>> committed;  // (entity, sequence number)
  std::atomic<int> rolled_back{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      // A fixed seed per writer repeats its choices from run to run, though the interleaving of
      // the threads still varies.
      std::mt19937 rng(static_cast<unsigned>(w) * 7919u + 1);
      // Each writer changes one entity: its records are written one after another, as the
      // entity's row lock orders two changes of one entity.
      for (int64_t seq = 0; Clock::now() < writing_ends; ++seq) {
        const bool keep = rng() % 5 != 0;
        const auto delay = std::chrono::milliseconds(rng() % 25);
        auto s = platform::mysql::RunTransaction(db, [&](platform::mysql::Transaction& tx) {
          auto st = platform::mysql::Exec(
              tx,
              "INSERT INTO change_records (committed_at, entity_type, entity_id, operation, "
              "changes, actor) VALUES (UTC_TIMESTAMP(6), 'person', ?, 'updated', ?, 'test')",
              int64_t{w}, R"({"seq":{"old":null,"new":)" + std::to_string(seq) + "}}");
          if (!st.IsOk()) return st;
          // Sleeping between insert and commit is what mixes the order: one writer can take id 10
          // and wait 20 ms while another takes 11 and commits first. A reader that simply followed
          // ids would then pass over 10.
          std::this_thread::sleep_for(delay);
          // The error status makes the transaction roll back, for about one record in five.
          return keep ? platform::Status() : platform::Status::Error("rolled back on purpose");
        });
        if (keep) {
          ASSERT_TRUE(s.IsOk()) << s.Message();
          std::lock_guard lock(mu);
          // Noted only after the commit succeeded, under the mutex because all writers share the
          // set.
          committed.emplace(w, seq);
        } else {
          ++rolled_back;
        }
      }
    });

  std::vector<Json> seen;
  int64_t next = 0;
  std::atomic<bool> writing{true};
  // Joining on a separate thread leaves the main thread free to read while the writers run; the
  // flag drops only after the last of them has ended.
  std::thread stopper([&] {
    for (auto& t : writers) t.join();
    writing = false;
  });
  // Until the writers are done and one more call finds nothing new.
  for (bool last = false;;) {
    // Read before the call, so a true value means the call began after every commit. An empty
    // answer ends the loop only if the previous call also began that late; while writers run it
    // just means a quiet second.
    const bool done = !writing;
    const Json a = Feed("after=" + std::to_string(next) + "&limit=37&wait=1");
    ASSERT_EQ(a["code"], 0) << a.dump();
    for (const auto& r : a["data"]["records"]) seen.push_back(r);
    next = a["data"]["next"].get<int64_t>();
    if (last && a["data"]["records"].empty()) break;
    last = done;
  }
  stopper.join();

  std::set<std::pair<int64_t, int64_t>> got;
  std::map<int64_t, int64_t> last_seq;
  int64_t last_position = 0;
  for (const auto& r : seen) {
    const int64_t position = r["position"].get<int64_t>();
    EXPECT_GT(position, last_position);
    last_position = position;
    const int64_t entity = r["entity_id"].get<int64_t>();
    const int64_t seq = r["changes"]["seq"]["new"].get<int64_t>();
    EXPECT_TRUE(got.emplace(entity, seq).second) << "twice: " << r.dump();
    // For an entity already seen, this keeps the earlier number for the comparison. Gaps are fine,
    // since rolled-back numbers never appear: 0 then 2 passes, 2 then 1 fails.
    auto [it, first] = last_seq.try_emplace(entity, seq);
    if (!first) {
      EXPECT_GT(seq, it->second) << "entity " << entity << " out of order";
      it->second = seq;
    }
  }
  // Equality checks both directions: a lost commit and a visible rollback each fail.
  EXPECT_EQ(got, committed);
  // These two bounds keep the test from passing on a run where hardly anything was written or
  // nothing rolled back.
  EXPECT_GT(committed.size(), 100u);
  EXPECT_GT(rolled_back.load(), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM change_records WHERE position IS NULL"), "0");
}

TEST_F(ChangeFeed, PruneKeepsRecentAndUnservedRecords) {
  // The prune runs in the test process and is passed no database handle, so the global one is set
  // for the call and cleared afterwards.
  overall::CONSTANT_DB_HR = testsupport::Db();
  Insert("person", 1, "{}", "2020-01-01 00:00:00");  // served and old: pruned
  const auto recent = Insert("person", 2);
  ASSERT_EQ(Feed("")["data"]["next"], 2);
  // Inserted after the read, so it has no position yet; its age alone must not get it deleted.
  const auto old_unserved = Insert("person", 3, "{}", "2020-01-01 00:00:00");
  int64_t deleted = -1;
  ASSERT_TRUE(models::PruneChanges(400, &deleted).IsOk());
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(id ORDER BY id) FROM change_records"),
            std::to_string(recent) + "," + std::to_string(old_unserved));
  overall::CONSTANT_DB_HR = nullptr;
}

}  // namespace
