// Creates that check a name, a staff number or a position code before inserting, served by two
// instances on one MariaDB and Redis: many creates of one key at once, spread over both, store
// one row. Without Redis, or while the key's turn is held elsewhere, a create answers 104 and
// writes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "org_fixture.hpp"
#include "platform/redis/client.hpp"
#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"
#include "support/test_env.hpp"
#include "token_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using orgtest::Json;
using testsupport::Scalar;
using testsupport::ServiceProcess;

constexpr const char* kNoTurn = "数据写入失败！。无法取得创建锁，请稍后重试！";

// Spellings the database takes for one key (ASCII case and trailing spaces do not count).
const char* const kSpellings[] = {"Key-Ab", "key-ab", "KEY-AB ", "Key-Ab", "key-AB", "Key-Ab  "};

struct Create {
  const char* path;
  const char* table;
  const char* column;                            // holds the key
  std::function<Json(const std::string&)> body;  // a create of the key; other fields vary
};

std::vector<Create> Creates() {
  static int serial = 0;
  const auto unique = [] { return "u" + std::to_string(++serial); };
  return {
      {"/org/addgovclass", "administrative_organization_type", "name",
       [](const std::string& k) {
         return Json{{"name", k}, {"level", 1}};
       }},
      // Class 1: a group, whose name is its own.
      {"/org/addgovcont", "administrative_organization", "name",
       [](const std::string& k) {
         return Json{{"name", k}, {"superior", "1"}, {"govclass", "1"}, {"number", k}};
       }},
      {"/org/adddutiesclass", "job_class", "name",
       [](const std::string& k) {
         return Json{{"name", k}};
       }},
      {"/org/adddutiescont", "duties", "name",
       [](const std::string& k) {
         return Json{{"name", k}, {"jobtype", "1"}, {"number", k}};
       }},
      {"/org/addpositioncont", "position", "number",
       [unique](const std::string& k) {
         return Json{{"number", k},
                     {"name", unique()},
                     {"duties", "1"},
                     {"organization", "10"},
                     {"department", "20"}};
       }},
      {"/staff/addstaff", "personnel", "number",
       [unique](const std::string& k) {
         return Json{{"number", k},
                     {"name", unique()},
                     {"department", {"3"}},
                     {"position", 9},
                     {"positiongrade", 1}};
       }},
  };
}

void TruncateTables() {
  testsupport::Truncate({"administrative_organization_type", "administrative_organization",
                         "job_class", "duties", "position", "personnel", "personnel_content",
                         "personnel_education", "emergency_contact", "family_members",
                         "double_worker", "personnel_change_record", "person_archives"});
}

int64_t Rows(const Create& c) {
  return std::stoll(Scalar(std::string("SELECT COUNT(*) FROM ") + c.table + " WHERE " + c.column +
                           " = 'key-ab'"));
}

class CreateTurn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (auto& s : svc_) s = ServiceProcess::StartDefault().release();
  }
  static void TearDownTestSuite() {
    for (auto& s : svc_) delete s;
  }
  void SetUp() override {
    TruncateTables();
    tokentest::SeedClient();
    headers_ = tokentest::IssueToken(svc_[0]->port());
    ASSERT_FALSE(headers_.empty());
  }
  Json Post(int instance, const std::string& path, const Json& body) const {
    auto r = testsupport::Post(svc_[instance]->port(), path, body.dump(), headers_);
    EXPECT_EQ(r.status, 200) << path;
    return Json::parse(r.body, nullptr, false);
  }

  inline static ServiceProcess* svc_[2] = {nullptr, nullptr};
  testsupport::Headers headers_;
};

TEST_F(CreateTurn, ConcurrentCreatesOfOneKeyOverTwoInstancesStoreOneRow) {
  constexpr int kPerSpelling = 3;
  for (const Create& c : Creates()) {
    std::vector<Json> answers(std::size(kSpellings) * kPerSpelling);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < answers.size(); ++i)
      threads.emplace_back([&, i] {
        answers[i] =
            Post(static_cast<int>(i % 2), c.path, c.body(kSpellings[i % std::size(kSpellings)]));
      });
    for (auto& t : threads) t.join();
    int created = 0;
    for (const auto& a : answers) {
      if (a.value("code", -1) == 0) ++created;
      // Every other one found the key taken, none gave up on its turn.
      else
        EXPECT_NE(a.value("msg", ""), kNoTurn) << c.path << " " << a;
    }
    EXPECT_EQ(created, 1) << c.path;
    EXPECT_EQ(Rows(c), 1) << c.path;
  }
}

// One position name within a department and organization, created at once under different
// codes over both instances: one row, every other create told the name is taken. A few rounds,
// one department each, since a race is not lost every time.
TEST_F(CreateTurn, ConcurrentPositionCreatesOfOneNameUnderDifferentCodesStoreOneRow) {
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    const std::string department = std::to_string(20 + round);
    std::vector<Json> answers(std::size(kSpellings) * 2);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < answers.size(); ++i)
      threads.emplace_back([&, i] {
        answers[i] = Post(static_cast<int>(i % 2), "/org/addpositioncont",
                          Json{{"number", "code-" + department + "-" + std::to_string(i)},
                               {"name", kSpellings[i % std::size(kSpellings)]},
                               {"duties", "1"},
                               {"organization", "10"},
                               {"department", department}});
      });
    for (auto& t : threads) t.join();
    int created = 0;
    for (const auto& a : answers) {
      if (a.value("code", -1) == 0)
        ++created;
      else
        EXPECT_EQ(a.value("msg", ""),
                  "提交的数据不能为空！。该职位在本部门下已经存在！请不要重复添加")
            << a;
    }
    EXPECT_EQ(created, 1) << "department " << department;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM position WHERE name = 'key-ab' AND department = " +
                     department),
              "1");
  }
}

// Children created at once under one parent, over both instances, are numbered one after
// another: the count of the parent's children and the insert share the parent's turn.
TEST_F(CreateTurn, ConcurrentOrganizationCreatesUnderOneParentGetDistinctNumbers) {
  testsupport::MustExec(
      "INSERT INTO administrative_organization_type (id, name, level) VALUES (2, '公司', 2), "
      "(3, '部门', 3)");
  testsupport::MustExec(
      "INSERT INTO administrative_organization (id, name, number, superior, organization_type) "
      "VALUES (1, '华北公司', 'HB', 0, 2)");
  std::vector<Json> answers(10);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] {
      answers[i] =
          Post(static_cast<int>(i % 2), "/org/addgovcont",
               Json{{"name", "部门" + std::to_string(i)}, {"superior", "1"}, {"govclass", "3"}});
    });
  for (auto& t : threads) t.join();
  for (const auto& a : answers) EXPECT_EQ(a.value("code", -1), 0) << a;
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(number ORDER BY number) FROM administrative_organization "
                   "WHERE superior = 1"),
            "HB01,HB02,HB03,HB04,HB05,HB06,HB07,HB08,HB09,HB10");
}

// The Kingdee push creates or updates by staff number: pushes of one person racing over two
// instances all succeed, and the person has one archive row.
TEST_F(CreateTurn, ConcurrentPushesOfOneNumberOverTwoInstancesStoreOneArchive) {
  std::vector<Json> answers(12);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] {
      answers[i] = Post(static_cast<int>(i % 2), "/staff/kingdeehr",
                        Json{{"number", kSpellings[i % std::size(kSpellings)]},
                             {"name", "push-" + std::to_string(i)}});
    });
  for (auto& t : threads) t.join();
  for (const auto& a : answers) EXPECT_EQ(a.value("code", -1), 0) << a;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM person_archives WHERE number = 'key-ab'"), "1");
}

TEST_F(CreateTurn, TurnHeldElsewhereAnswers104AfterAShortWaitAndWritesNothing) {
  platform::redis::Options token_store;
  token_store.port = testenv::RedisPort();
  token_store.db = 3;
  platform::redis::Client redis(token_store);
  const std::string key = "hrtest:turn:job_class:key-ab";
  ASSERT_TRUE(redis.Command({"SET", key, "another-instance", "PX", "20000"}).IsOk());
  const Create job_class = Creates()[2];
  const auto start = std::chrono::steady_clock::now();
  Json a = Post(1, job_class.path, job_class.body("Key-Ab "));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(a, (Json{{"code", 104}, {"msg", kNoTurn}, {"data", Json::object()}}));
  EXPECT_GE(waited, 2s);
  EXPECT_EQ(Rows(job_class), 0);
  // The holder's turn is left alone; once it is gone the create goes through.
  auto held = redis.Command({"GET", key});
  ASSERT_TRUE(held.IsOk());
  EXPECT_EQ(held->str, "another-instance");
  ASSERT_TRUE(redis.Command({"DEL", key}).IsOk());
  EXPECT_EQ(Post(0, job_class.path, job_class.body("Key-Ab"))["code"], 0);
  EXPECT_EQ(Rows(job_class), 1);
  // Released after the create.
  auto left = redis.Command({"EXISTS", key});
  ASSERT_TRUE(left.IsOk());
  EXPECT_EQ(left->integer, 0);
}

TEST(CreateTurnWithoutRedis, EveryCreateAnswers104AndWritesNothing) {
  TruncateTables();
  const auto svc = ServiceProcess::StartWithoutRedis();
  const int port = svc->port();
  // The staff routes answer their token check first, which needs Redis too.
  for (const Create& c : Creates()) {
    if (std::string(c.path).rfind("/staff/", 0) == 0) continue;
    auto r = testsupport::Post(port, c.path, c.body("Key-Ab").dump());
    Json a = Json::parse(r.body, nullptr, false);
    EXPECT_EQ(a["code"], 104) << c.path << " " << r.body;
    EXPECT_EQ(a["msg"], kNoTurn) << c.path;
    EXPECT_EQ(Rows(c), 0) << c.path;
  }
}

}  // namespace
