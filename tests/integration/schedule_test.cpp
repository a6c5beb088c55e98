// The nightly schedule of the real service under faketime: the clock is moved to just before
// 22:30, 23:10 and 00:15 (local time of a zone eight hours east of UTC) and each job must fire
// once, with its trace lines around each step, even though Kingdee cannot be reached.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/kingdee_stub.hpp"
#include "support/service_process.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

std::vector<std::string> LogLines(const std::string& logs) {
  std::vector<fs::path> files;
  if (fs::exists(logs))
    for (const auto& e : fs::recursive_directory_iterator(logs))
      if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const auto& f : files) {
    std::ifstream in(f);
    for (std::string line; std::getline(in, line);) out.push_back(line);
  }
  return out;
}

bool WaitForLog(const std::string& logs, const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    for (const auto& l : LogLines(logs))
      if (l.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Seconds from now to a local time of the current TZ.
long OffsetTo(const char* local) {
  std::tm tm{};
  strptime(local, "%Y-%m-%d %H:%M:%S", &tm);
  tm.tm_isdst = -1;
  return static_cast<long>(std::mktime(&tm) - std::time(nullptr));
}

class Env {
 public:
  void Set(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
    names_.push_back(name);
  }
  void Clear() {
    for (const char* n : names_) unsetenv(n);
    names_.clear();
    tzset();
  }
  ~Env() { Clear(); }

 private:
  std::vector<const char*> names_;
};

TEST(NightlySchedule, FiresAtItsTimesWithTraceLinesInOrder) {
  ASSERT_TRUE(fs::exists(kFaketime)) << "faketime is not installed (scripts/setup installs it)";
  const std::string clock_file =
      fs::temp_directory_path() / ("hr-faketime-" + std::to_string(getpid()));
  auto move_clock_to = [&](const char* local) {
    std::ofstream(clock_file, std::ios::trunc)
        << (OffsetTo(local) >= 0 ? "+" : "") << OffsetTo(local) << "\n";
  };
  Env env;
  env.Set("TZ", "CST-8");
  tzset();
  move_clock_to("2026-12-15 22:29:57");
  env.Set("LD_PRELOAD", kFaketime);
  env.Set("FAKETIME_TIMESTAMP_FILE", clock_file);
  env.Set("FAKETIME_NO_CACHE", "1");
  env.Set("FAKETIME_DONT_FAKE_MONOTONIC", "1");
  env.Set("NO_FAKE_STAT", "1");
  auto svc = testsupport::ServiceProcess::StartDefault(
      "kingdee:\n  url: " + testsupport::UnreachableUrl() + "\n");
  unsetenv("LD_PRELOAD");  // the test's own children run on the real clock
  const std::string logs = svc->Dir() + "/logs";

  EXPECT_TRUE(svc->WaitForOutput("------------准备启动定时任务--------------"));
  EXPECT_TRUE(svc->WaitForOutput("定时任务启动成功！TIME：2026-12-15 22:29:5")) << svc->Output();
  ASSERT_TRUE(WaitForLog(logs, "结束执行职务类型对照")) << svc->Output();
  move_clock_to("2026-12-15 23:09:57");
  ASSERT_TRUE(WaitForLog(logs, "结束执行行政组织对照")) << svc->Output();
  move_clock_to("2026-12-16 00:14:57");
  ASSERT_TRUE(WaitForLog(logs, "结束执行职位对照")) << svc->Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // nothing fires again
  std::error_code ec;
  fs::remove(clock_file, ec);

  // Trace lines as "<date> <time> <text>", and each step's failure to reach Kingdee in between.
  std::vector<std::string> traces;
  std::string between;
  for (const auto& l : LogLines(logs)) {
    if (l.rfind("[Trace] ", 0) == 0) {
      traces.push_back(l.substr(8, 19) + " " + l.substr(29, l.size() - 30));
    } else if (l.rfind("[Error] ", 0) == 0 && l.find("未能获取到") != std::string::npos) {
      between += std::to_string(traces.size()) + ",";
    }
  }
  ASSERT_EQ(traces.size(), 10u) << svc->Output();
  const char* expected[] = {
      "2026/12/15 22:30:0 开始执行行政组织类型对照", "2026/12/15 22:30:0 结束执行行政组织类型对照",
      "2026/12/15 22:30:0 开始执行职务类型对照",     "2026/12/15 22:30:0 结束执行职务类型对照",
      "2026/12/15 23:10:0 开始执行职务对照",         "2026/12/15 23:10:0 结束执行职务对照",
      "2026/12/15 23:10:0 开始执行行政组织对照",     "2026/12/15 23:10:0 结束执行行政组织对照",
      "2026/12/16 00:15:0 开始执行职位对照",         "2026/12/16 00:15:0 结束执行职位对照",
  };
  for (size_t i = 0; i < traces.size(); ++i) {
    // The second of the minute may be 0 or 1 on a loaded machine.
    EXPECT_EQ(traces[i].substr(0, 18) + traces[i].substr(19), expected[i]) << traces[i];
  }
  // Every step met the unreachable endpoint between its own two lines.
  EXPECT_EQ(between, "1,3,5,7,9,");
}

}  // namespace
