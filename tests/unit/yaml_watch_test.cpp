// The configuration loader in-process: first read, publishing a rewritten or re-created file,
// keeping the old record when a change does not decode, and the fatal stop on a missing file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "config/config_app.hpp"
#include "initialization/run_config.hpp"
#include "overall/published.hpp"

namespace {

using namespace std::chrono_literals;

class ConfigWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hr_yaml_watch_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/appConfig.yaml";
  }
  void TearDown() override {
    if (loader_) loader_->Stop();
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }

  void Write(const std::string& text) {
    std::ofstream out(path_, std::ios::trunc);
    out << text;
  }

  // Waits up to 3 s for `done` to hold on the published record.
  bool WaitFor(const std::function<bool(const config::Server&)>& done) {
    for (auto end = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(10ms))
      if (done(*published_.Load())) return true;
    return false;
  }

  static std::string App(const std::string& appkey, const std::string& port = "8080") {
    return "appsetup:\n  port: " + port + "\n  appkey: " + appkey + "\n  prefix: hr\n";
  }

  std::string dir_;
  std::string path_;
  overall::Published<config::Server> published_;
  std::shared_ptr<platform::yaml::Loader> loader_;
};

TEST_F(ConfigWatch, PublishesRewrittenAndRecreatedFiles) {
  Write(App("first", "\"9000\""));
  testing::internal::CaptureStdout();
  loader_ = initialization::RunConfig(published_, {path_});
  EXPECT_EQ(published_.Load()->Appsetup.AppKey, "first");
  EXPECT_EQ(published_.Load()->Appsetup.Port, 9000);

  Write(App("second"));
  EXPECT_TRUE(WaitFor([](const config::Server& s) { return s.Appsetup.AppKey == "second"; }));
  EXPECT_EQ(published_.Load()->Appsetup.Port, 8080);

  // An editor's save: delete, then create anew.
  std::remove(path_.c_str());
  std::this_thread::sleep_for(150ms);
  Write(App("third"));
  EXPECT_TRUE(WaitFor([](const config::Server& s) { return s.Appsetup.AppKey == "third"; }));

  // A burst of writes: the last one is what stays published.
  for (int i = 0; i < 20; ++i) Write(App("burst" + std::to_string(i)));
  EXPECT_TRUE(WaitFor([](const config::Server& s) { return s.Appsetup.AppKey == "burst19"; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(published_.Load()->Appsetup.AppKey, "burst19");

  loader_->Stop();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("你正在使用调用方传递的值。配置路径为：" + path_ + "\n", 0), 0u) << out;
  EXPECT_NE(out.find("配置文件已经更改：" + path_ + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("解析失败"), std::string::npos) << out;
}

TEST_F(ConfigWatch, BrokenChangesKeepThePublishedRecord) {
  Write(App("good"));
  testing::internal::CaptureStdout();
  loader_ = initialization::RunConfig(published_, {path_});
  auto before = published_.Load();

  // A value that does not convert: nothing of the new file is taken, not even its good keys.
  Write(App("half-new", "not-a-number"));
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(published_.Load(), before);

  // Not YAML at all: the loader says so and the record stays.
  Write("appsetup: [unclosed\n");
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(published_.Load(), before);

  // A good file afterwards is taken again.
  Write(App("good-again"));
  EXPECT_TRUE(WaitFor([](const config::Server& s) { return s.Appsetup.AppKey == "good-again"; }));

  loader_->Stop();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("新配置文件解析失败！系统继续使用原配置！失败原因："), std::string::npos)
      << out;
  EXPECT_NE(out.find("appsetup.port"), std::string::npos) << out;
  EXPECT_NE(out.find("配置文件重新读取失败"), std::string::npos) << out;
}

TEST_F(ConfigWatch, StartDecodeFailurePublishesWhatConverted) {
  Write("appsetup:\n  port: eighty\n  appkey: k\nlogconfig:\n  path: logs\n");
  testing::internal::CaptureStdout();
  loader_ = initialization::RunConfig(published_, {path_});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("配置解析失败！原因："), std::string::npos) << out;
  EXPECT_NE(out.find("appsetup.port"), std::string::npos) << out;
  EXPECT_EQ(published_.Load()->Appsetup.Port, 0);
  EXPECT_EQ(published_.Load()->Appsetup.AppKey, "k");
  EXPECT_EQ(published_.Load()->Logsetup.Path, "logs");
}

TEST(ConfigWatchDeath, UnreadableFileStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char tmpl[] = "/tmp/hr_yaml_bad_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string bad = dir + "/bad.yaml";
  std::ofstream(bad) << "a: [1,\n";

  overall::Published<config::Server> target;
  // stdout goes to stderr inside the child so that the matcher sees the console line.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        initialization::RunConfig(target, {dir + "/missing.yaml"});
      },
      testing::ExitedWithCode(1), "配置文件读取失败？原因：.*missing.yaml");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        initialization::RunConfig(target, {bad});
      },
      testing::ExitedWithCode(1), "配置文件读取失败？原因：yaml");
  std::remove(bad.c_str());
  rmdir(dir.c_str());
}

}  // namespace
