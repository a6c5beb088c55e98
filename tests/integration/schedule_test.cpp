// The nightly schedule of the real service under faketime: the clock is moved to just before
// 22:30, 23:10 and 00:15 (local time of a zone eight hours east of UTC) and each job must fire
// once, with its trace lines around each step, even though Kingdee cannot be reached.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/kingdee_stub.hpp"
#include "support/nightly.hpp"
#include "support/service_process.hpp"

namespace {

using testsupport::LogLines;
using testsupport::WaitForLog;

TEST(NightlySchedule, FiresAtItsTimesWithTraceLinesInOrder) {
  testsupport::ClearRunLocks();
  testsupport::FakeClock clock("CST-8", "2026-12-15 22:29:57");
  clock.ApplyToChildren();
  auto svc = testsupport::ServiceProcess::StartDefault(
      "kingdee:\n  url: " + testsupport::UnreachableUrl() + "\n");
  clock.StopApplying();
  const std::string logs = svc->Dir() + "/logs";

  EXPECT_TRUE(svc->WaitForOutput("------------准备启动定时任务--------------"));
  EXPECT_TRUE(svc->WaitForOutput("定时任务启动成功！TIME：2026-12-15 22:29:5")) << svc->Output();
  ASSERT_TRUE(WaitForLog(logs, "结束执行职务类型对照")) << svc->Output();
  clock.MoveTo("2026-12-15 23:09:57");
  ASSERT_TRUE(WaitForLog(logs, "结束执行行政组织对照")) << svc->Output();
  clock.MoveTo("2026-12-16 00:14:57");
  ASSERT_TRUE(WaitForLog(logs, "结束执行职位对照")) << svc->Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // nothing fires again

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
