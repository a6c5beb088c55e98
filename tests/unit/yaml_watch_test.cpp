// The configuration loader in-process: first read, publishing a rewritten or re-created file,
// keeping the old record when a change does not decode, and the fatal stop on a missing file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "config/config_app.hpp"
#include "initialization/run_config.hpp"
#include "overall/published.hpp"

namespace {

using namespace std::chrono_literals;

// Standard output sent to a file that the test reads while the loader still writes, so that a
// test can wait for a reload's console line instead of guessing how long a reload takes.
class StdoutToFile {
 public:
  StdoutToFile() {
    char tmpl[] = "/tmp/hr_yaml_stdout_XXXXXX";
    const int fd = mkstemp(tmpl);
    path_ = tmpl;
    std::fflush(stdout);
    saved_ = dup(1);
    dup2(fd, 1);
    close(fd);
  }
  ~StdoutToFile() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    std::remove(path_.c_str());
  }
  std::string Text() const {
    std::ifstream in(path_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Waits up to 3 s until text holds `count` copies of line.
  bool WaitFor(const std::string& line, size_t count = 1) const {
    for (auto end = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(10ms)) {
      const std::string text = Text();
      size_t seen = 0;
      for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++seen;
      if (seen >= count) return true;
    }
    return false;
  }

 private:
  std::string path_;
  int saved_ = -1;
};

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
  const StdoutToFile console;
  loader_ = initialization::RunConfig(published_, {path_});
  auto before = published_.Load();

  // A value that does not convert: nothing of the new file is taken, not even its good keys.
  // The reload has happened once its failure is on the console.
  Write(App("half-new", "not-a-number"));
  ASSERT_TRUE(console.WaitFor("新配置文件解析失败！系统继续使用原配置！失败原因："))
      << console.Text();
  EXPECT_EQ(published_.Load(), before);
  EXPECT_NE(console.Text().find("appsetup.port"), std::string::npos) << console.Text();

  // Not YAML at all: the loader says so and the record stays.
  Write("appsetup: [unclosed\n");
  ASSERT_TRUE(console.WaitFor("配置文件重新读取失败")) << console.Text();
  EXPECT_EQ(published_.Load(), before);

  // A good file afterwards is taken again.
  Write(App("good-again"));
  EXPECT_TRUE(WaitFor([](const config::Server& s) { return s.Appsetup.AppKey == "good-again"; }));
  loader_->Stop();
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
