// Shared fixture of the /org handler suites: one service per suite, the organization tables
// emptied before each test, and helpers that check whole answers byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace orgtest {

using testsupport::Json;

inline constexpr const char* kOk = "成功";
inline constexpr const char* kBadBody = "提交的数据格式错误！";
inline constexpr const char* kEmpty = "提交的数据不能为空！";
inline constexpr const char* kDuplicate = "该数据已经存在！请不要重复添加";
inline constexpr const char* kQueryFailed = "数据查询失败！";
inline constexpr const char* kNotFound = "未能查询到数据！";

// The envelope text the service writes for code, msg and data.
inline std::string Envelope(int code, const std::string& msg, const Json& data) {
  Json e = Json::object();
  e["code"] = code;
  e["msg"] = msg;
  e["data"] = data;
  return e.dump();
}

// Local date of now as YYYYMMDD.
inline std::string Today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

class OrgApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { svc_ = testsupport::ServiceProcess::StartDefault().release(); }
  static void TearDownTestSuite() {
    delete svc_;
    svc_ = nullptr;
  }
  void SetUp() override {
    testsupport::Truncate(
        {"administrative_organization", "administrative_organization_type", "job_class", "duties"});
    before_ = std::time(nullptr);
  }

  // The raw answer body of POST /org/<route>; the status must be 200.
  static std::string Raw(const std::string& route, const std::string& body) {
    auto r = testsupport::Post(svc_->port(), "/org/" + route, body);
    EXPECT_EQ(r.status, 200) << route << " " << body;
    return r.body;
  }
  static Json Call(const std::string& route, const std::string& body) {
    return Json::parse(Raw(route, body));
  }

  // The time the service wrote is between the start of the test and now.
  void ExpectNowish(const Json& t) const {
    ASSERT_TRUE(t.is_number_integer()) << t;
    EXPECT_GE(t.get<int64_t>(), before_);
    EXPECT_LE(t.get<int64_t>(), static_cast<int64_t>(std::time(nullptr)));
  }

  // Answer of a state-or-delete or edit whose change set is exactly `changes` plus time = now.
  void ExpectChangeSet(const std::string& body, Json changes) const {
    Json got = Json::parse(body);
    ASSERT_TRUE(got["data"].contains("time")) << body;
    ExpectNowish(got["data"]["time"]);
    changes["time"] = got["data"]["time"];
    // Change sets are written with sorted keys.
    Json sorted = Json::object();
    std::map<std::string, Json> keys;
    for (const auto& el : changes.items()) keys[el.key()] = el.value();
    for (auto& [k, v] : keys) sorted[k] = v;
    EXPECT_EQ(body, Envelope(0, kOk, sorted));
  }

  // Eight clients send to route at once, client i the body body_of(i); their answers by client.
  static std::vector<std::string> AtOnce(const std::string& route,
                                         const std::function<std::string(int)>& body_of) {
    constexpr int kClients = 8;
    std::vector<std::string> answers(kClients);
    std::latch go(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
      clients.emplace_back([&, i] {
        go.arrive_and_wait();
        answers[i] = Raw(route, body_of(i));
      });
    for (auto& c : clients) c.join();
    return answers;
  }

  // Sends one create from several clients at once: exactly one answers code 0 and leaves a row
  // named `name` in `table`, every other answers 103 naming it.
  static void ExpectOneOfConcurrentCreates(const std::string& route, const std::string& body,
                                           const std::string& table, const std::string& name) {
    const auto answers = AtOnce(route, [&body](int) { return body; });
    int created = 0;
    for (const auto& a : answers) {
      if (Json::parse(a).value("code", -1) == 0)
        ++created;
      else
        EXPECT_EQ(a, Envelope(103, kDuplicate, name)) << route;
    }
    EXPECT_EQ(created, 1) << route;
    EXPECT_EQ(testsupport::Scalar("SELECT COUNT(*) FROM " + table + " WHERE name = ?", name), "1")
        << route;
  }

  int64_t before_ = 0;
  inline static testsupport::ServiceProcess* svc_ = nullptr;
};

// A bad-body answer: code 100 with an empty failure object.
inline std::string BadBody() { return Envelope(100, kBadBody, Json::object()); }

}  // namespace orgtest
