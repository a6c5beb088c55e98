// GET /metrics on the running service: an exposition promtool accepts, request counts by route
// template that move by exactly the requests sent, no series for a raw path, and the setting
// that removes the route.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "support/http_client.hpp"
#include "support/metrics_text.hpp"
#include "support/service_process.hpp"

namespace {

using testsupport::Call;
using testsupport::Json;
using testsupport::SeriesKey;
using testsupport::SeriesValue;
using testsupport::ServiceProcess;

// Builds the key of one request counter series. Status defaults to 200 because a refused call also
// answers 200 and differs only in reply_code: GET /staff without a token is counted under 200 and
// 2001.
std::string Requests(const std::string& route, const std::string& method,
                     const std::string& reply_code, const std::string& status = "200") {
  return SeriesKey(
      "hr_http_requests_total",
      {{"route", route}, {"method", method}, {"status", status}, {"reply_code", reply_code}});
}

// promtool's verdict on an exposition, with its output; ran is false when promtool is not
// installed.
struct Verdict {
  bool ran = false;
  // Stays -1 if promtool didn't run, and is also -1 if it ended without a normal exit.
  int status = -1;
  std::string output;
};

// Hands the text to promtool through a temporary file and collects its output and exit code. The
// file is removed before returning.
Verdict PromtoolCheck(const std::string& exposition) {
  Verdict v;
  if (std::system("command -v promtool >/dev/null 2>&1") != 0) return v;
  v.ran = true;
  // The process id keeps test processes running side by side from sharing a file.
  const auto file = std::filesystem::temp_directory_path() /
                    ("hr-metrics-" + std::to_string(::getpid()) + ".txt");
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before promtool opens it.
  std::ofstream(file, std::ios::binary) << exposition;
  // Joining stderr to stdout puts promtool's complaints into the output shown when the check
  // fails.
  const std::string command = "promtool check metrics < " + file.string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) v.output.append(buf, n);
  const int raw = ::pclose(pipe);
  // pclose returns a wait status, not the exit code, so it has to be unpacked before it is
  // compared with 0.
  v.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::filesystem::remove(file);
  return v;
}

// One service process serves the whole suite, so counters carry over from test to test. Tests
// therefore compare a scrape before with a scrape after and don't expect absolute counts.
class MetricsTest : public ::testing::Test {
 protected:
  // The static raw pointer takes ownership from StartDefault; TearDownTestSuite deletes it.
  static void SetUpTestSuite() { svc_ = ServiceProcess::StartDefault().release(); }
  static void TearDownTestSuite() {
    delete svc_;
    svc_ = nullptr;
  }
  // Each call is itself a request to the service. The Content-Type is compared as a prefix (rfind
  // from position 0), so parameters after the version are accepted.
  static std::string Scrape() {
    auto r = Call(svc_->port(), "GET", "/metrics");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type").rfind("text/plain; version=0.0.4", 0), 0u)
        << r.Header("Content-Type");
    return r.body;
  }
  static ServiceProcess* svc_;
};
ServiceProcess* MetricsTest::svc_ = nullptr;

TEST_F(MetricsTest, ExpositionPassesPromtool) {
  (void)Call(svc_->port(), "POST", "/org/govclasslist", "{}");
  (void)Call(svc_->port(), "GET", "/staff");
  const std::string text = Scrape();
  // The scrape itself is the one request in flight.
  EXPECT_EQ(SeriesValue(text, "hr_http_requests_in_flight"), 1);
  // Only the presence of an idle series for each handle is checked, since its value depends on the
  // pool.
  for (const char* handle : {"master", "wechat", "hrdatabase", "hrdatabasejin"})
    EXPECT_NE(
        text.find(SeriesKey("hr_mysql_pool_connections", {{"handle", handle}, {"state", "idle"}})),
        std::string::npos)
        << handle;
  // These are plain text searches, so an entry may be a bare name or include labels. The 2004
  // series is expected even though the /staff call above is refused with 2001.
  for (const char* family :
       {"hr_redis_errors_total", "hr_token_refusals_total{code=\"2004\"}",
        "hr_kingdee_lock_held{lock=\"position\"}", "hr_http_request_duration_seconds_bucket"})
    EXPECT_NE(text.find(family), std::string::npos) << family;

  const Verdict v = PromtoolCheck(text);
  if (!v.ran) {
    // On CI a missing promtool fails the test; elsewhere it is skipped, after the checks above
    // have already run. An empty CI variable counts as unset.
    const char* ci = std::getenv("CI");
    if (ci != nullptr && *ci != '\0') FAIL() << "promtool is missing (package prometheus)";
    GTEST_SKIP() << "promtool is missing: install the Debian package prometheus to run this check";
  }
  EXPECT_EQ(v.status, 0) << v.output;
}

TEST_F(MetricsTest, RequestCountsMoveByTheRequestsSent) {
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    int times;
  };
  const Case cases[] = {
      {"POST", "/org/govclasslist", "{}", 3},  // an envelope, from the database
      {"GET", "/staff", "", 4},                // refused by the token check: 2001
      {"GET", "/", "", 2},                     // not an envelope
  };
  // Taken before any case is sent, as every later expectation is a difference from this text.
  std::string before = Scrape();
  std::map<std::string, int> sent;
  double refusals_sent = 0;
  for (const auto& c : cases)
    for (int i = 0; i < c.times; ++i) {
      auto r = Call(svc_->port(), c.method, c.path, c.body);
      ASSERT_EQ(r.status, 200) << c.path;
      std::string code = "none";
      // "/" doesn't answer with an envelope, so its reply_code stays "none"; the other replies are
      // parsed for their code.
      if (c.path != "/") code = std::to_string(Json::parse(r.body)["code"].get<int>());
      if (code == "2001") ++refusals_sent;
      // The path can stand in for the route label because these paths contain no variable part.
      ++sent[Requests(c.path, c.method, code)];
    }
  const std::string after = Scrape();
  // The expected differences are 3, 4 and 2. The scrapes don't disturb them, as they go to a
  // different route.
  for (const auto& [series, times] : sent)
    EXPECT_EQ(SeriesValue(after, series) - SeriesValue(before, series), times) << series;
  const std::string refusals = SeriesKey("hr_token_refusals_total", {{"code", "2001"}});
  // Without this, the next comparison would also pass as 0 against 0 if no call had been refused.
  EXPECT_EQ(refusals_sent, 4);
  EXPECT_EQ(SeriesValue(after, refusals) - SeriesValue(before, refusals), refusals_sent);
}

TEST_F(MetricsTest, RawPathsAddNoSeries) {
  // Both the route and the method label collapse to "unmatched", so neither odd paths nor odd
  // methods can create new series.
  const std::string unmatched = Requests("unmatched", "unmatched", "none", "404");
  (void)Call(svc_->port(), "GET", "/no-such-route");  // every series there is now
  (void)Scrape();
  // A scrape is still in flight while its own text is written. The discarded scrape before this
  // one lets the series for /metrics show up here; otherwise they could first appear in the later
  // text and break the comparison of keys.
  const std::string before = Scrape();
  const char* raw[] = {"/a7f3e1", "/org/govclasslist/x9q", "/staff/b2c4", "/zz-9k1"};
  for (const char* path : raw) (void)Call(svc_->port(), "POST", path, "{}");
  (void)Call(svc_->port(), "GET", "/org/govclasslist");  // a route, not by this method
  const std::string after = Scrape();
  EXPECT_EQ(testsupport::SeriesKeys(after), testsupport::SeriesKeys(before));
  // Four POSTs to raw paths plus one GET on a route that exists for another method make 5.
  EXPECT_EQ(SeriesValue(after, unmatched) - SeriesValue(before, unmatched), 5);
  // Fragments are searched, not whole paths, so a partly copied path is found too.
  for (const char* marker : {"a7f3e1", "x9q", "b2c4", "9k1"})
    EXPECT_EQ(after.find(marker), std::string::npos) << marker;
}

// The route needs no token, whatever protectorg says, and goes away with the setting.
TEST(MetricsSetting, OffRemovesTheRouteProtectOrgKeepsItOpen) {
  struct Case {
    // Extra setup lines handed to the service at start; the indentation and line end are part of
    // the text.
    std::string appsetup_extra;
    int status;
  };
  const Case cases[] = {
      {"  protectorg: true\n", 200},
      {"  metrics: off\n", 404},
  };
  // Each case starts its own service, because the setting under test is passed in at start.
  for (const auto& c : cases) {
    auto svc = ServiceProcess::StartDefault("", c.appsetup_extra);
    EXPECT_EQ(Call(svc->port(), "GET", "/metrics").status, c.status) << c.appsetup_extra;
  }
}

}  // namespace
