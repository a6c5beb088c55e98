// Moved with the operation log writer out of overall/.
#include "platform/operation_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "overall/overall.hpp"
#include "platform/clock.hpp"
#include "platform/mysql/query.hpp"

namespace {

using overall::WriteLog;
using platform::PathExists;
using platform::clock::UnixTimeToDay;
using platform::mysql::ValueMap;

namespace fs = std::filesystem;

// The line without its "YYYY/MM/DD hh:mm:ss " stamp after the level word, or "bad stamp: "
// and the line when the stamp is not of that shape.
std::string Unstamped(std::string_view line) {
  // A 0 stands for any digit; the other characters must match exactly.
  constexpr std::string_view kShape = "0000/00/00 00:00:00 ";
  // If "] " is missing, npos + 2 wraps round to 1, which the test for at >= 2 then refuses. In
  // "[Info] 2024/03/05 14:07:09 [A B]" the stamp starts at 7, and what comes back is "[Info] [A
  // B]".
  const size_t at = line.find("] ") + 2;
  bool ok = at >= 2 && line.size() >= at + kShape.size();
  for (size_t i = 0; ok && i < kShape.size(); ++i) {
    const char c = line[at + i];
    ok = kShape[i] == '0' ? c >= '0' && c <= '9' : c == kShape[i];
  }
  if (!ok) return "bad stamp: " + std::string(line);
  return std::string(line.substr(0, at)) + std::string(line.substr(at + kShape.size()));
}

// Runs each test in a fresh temporary working directory with logconfig path "logs".
class WriteLogTest : public ::testing::Test {
 protected:
  // The configuration and working directory are shared by the whole process, so both are saved
  // before anything changes. mkdtemp writes the final name into templ itself, which is why it
  // needs a writable string ending in the six X's.
  void SetUp() override {
    saved_config_ = overall::CONSTANT_CONFIG.Load();
    old_cwd_ = fs::current_path();
    std::string templ = (fs::temp_directory_path() / "write_log_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    fs::current_path(dir_);
    SetPath("logs");
  }
  // Leaves the temporary directory before removing it, so that the process is not left in a folder
  // that no longer exists.
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
    overall::CONSTANT_CONFIG.Store(*saved_config_);
  }
  // The loaded configuration is const, so a changed copy is stored in its place.
  static void SetPath(const std::string& path) {
    config::Server cfg = *overall::CONSTANT_CONFIG.Load();
    cfg.Logsetup.Path = path;
    overall::CONSTANT_CONFIG.Store(cfg);
  }
  // The path is relative and depends on the working directory set in SetUp. For 5 March 2024 the
  // folder is logs/202403 and the day file in it 20240305.log.
  static fs::path MonthFolder() { return fs::path("logs") / UnixTimeToDay(overall::Now(), 21); }
  static fs::path DayFile() { return MonthFolder() / (UnixTimeToDay(overall::Now(), 20) + ".log"); }
  // A file that cannot be opened gives no lines, so the size checks in the tests also catch a log
  // that was never written.
  static std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  fs::path dir_;

 private:
  fs::path old_cwd_;
  std::shared_ptr<const config::Server> saved_config_;
};

TEST_F(WriteLogTest, MakesMonthFolderAndAppendsLines) {
  // The log directory itself must be there already; WriteLog adds only the month folder below it.
  fs::create_directory("logs");
  const std::string today = UnixTimeToDay(overall::Now(), 4);
  WriteLog("i", "A", "B");
  // One item of each kind, joined by single spaces: a vector is printed in brackets, an exception
  // as its message, and an empty variant as null.
  WriteLog("e", std::string("sync failed:"), 12, -3, uint64_t{UINT64_MAX}, 2.5, true, 'c',
           std::vector<int>{1, 2}, std::runtime_error("boom"),
           std::variant<std::monostate, int64_t, std::string>{}, ValueMap::mapped_type{"v"});
  WriteLog("w");

  ASSERT_TRUE(fs::is_directory(MonthFolder()));
  const auto lines = Lines(DayFile());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Unstamped(lines[0]), "[Info] [A B]");
  // "[Info] " is seven characters long, so the ten of the date start at index 7.
  EXPECT_EQ(lines[0].substr(7, 10), today);
  EXPECT_EQ(Unstamped(lines[1]),
            "[Error] [sync failed: 12 -3 18446744073709551615 2.5 true c [1 2] boom null v]");
  EXPECT_EQ(Unstamped(lines[2]), "[Warning] []");

  // The mask can be read only by setting it, so the second call puts it back at once. With a mask
  // of 022 the expected mode is 0744.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(DayFile()).permissions(), static_cast<fs::perms>(0766 & ~mask));
}

// Texts from outside (a Kingdee field, an error text) are cut in the line, each on its own.
TEST_F(WriteLogTest, LongItemsAreCutOneByOne) {
  fs::create_directory("logs");
  const size_t limit = platform::kLogValueLimit;
  // One byte over the limit is the smallest text that must be cut. Inside the vector the limit
  // applies to each element, so "b" stays whole beside its cut neighbour.
  const std::string huge(limit + 1, 'a');
  WriteLog("e", huge, std::runtime_error(huge), std::vector<std::string>{"b", huge}, "end");
  const auto lines = Lines(DayFile());
  ASSERT_EQ(lines.size(), 1u);
  const std::string cut = std::string(limit, 'a') + "…(" + std::to_string(limit + 1) + " bytes)";
  EXPECT_EQ(Unstamped(lines[0]), "[Error] [" + cut + " " + cut + " [b " + cut + "] end]");
}

TEST_F(WriteLogTest, LevelWordByClass) {
  fs::create_directory("logs");
  struct Case {
    std::string_view cls, prefix;
  };
  // The class is matched exactly, including case: "E" and "Info" are not known and become Trace,
  // as does an empty class.
  const Case cases[] = {
      {"e", "[Error] "},    {"i", "[Info] "},     {"w", "[Warning] "},   {"add", "[Add] "},
      {"del", "[Delete] "}, {"edit", "[Edit] "},  {"write", "[Write] "}, {"t", "[Trace] "},
      {"E", "[Trace] "},    {"Info", "[Trace] "}, {"", "[Trace] "},
  };
  for (const auto& c : cases) WriteLog(c.cls, c.cls);
  const auto lines = Lines(DayFile());
  // Must hold before the loop, which uses the line's index to look up its case.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(Unstamped(lines[i]),
              std::string(cases[i].prefix) + "[" + std::string(cases[i].cls) + "]");
  }
}

// A record prints its fields in order with the password left empty; a change set prints as a
// map in key order.
struct LoggedRow {
  int64_t Id = 0;
  std::string Name;
  std::string Password;
  std::vector<int64_t> Menus;
  static const platform::record::Descriptor<LoggedRow>& Desc() {
    // The menus field has no column but is still printed, so a log line covers more than what the
    // table stores. The secret flag empties the value and keeps its place in the order.
    static const platform::record::Descriptor<LoggedRow> d{
        "logged",
        {{.column = "id", .json = "id", .member = &LoggedRow::Id},
         {.column = "name", .json = "name", .member = &LoggedRow::Name},
         {.column = "password", .json = "password", .member = &LoggedRow::Password, .secret = true},
         {.column = {}, .json = "menus", .member = &LoggedRow::Menus}}};
    return d;
  }
};

TEST_F(WriteLogTest, RecordsAndChangeSetsAsItems) {
  fs::create_directory("logs");
  const LoggedRow row{.Id = 7, .Name = "财务部", .Password = "d1g3st", .Menus = {1, 2}};
  const ValueMap changes{{"state", int64_t{1}}, {"name", std::string("新")}};
  WriteLog("add", "新增成功", "", row);
  WriteLog("edit", "更新成功", changes);
  const auto lines = Lines(DayFile());
  ASSERT_EQ(lines.size(), 2u);
  // Both double spaces are meant: the first surrounds the empty string item, the second the
  // emptied password. Empty items keep their separators.
  EXPECT_EQ(Unstamped(lines[0]), "[Add] [新增成功  {7 财务部  [1 2]}]");
  EXPECT_EQ(Unstamped(lines[1]), "[Edit] [更新成功 map[name:新 state:1]]");
}

TEST_F(WriteLogTest, MissingLogDirectoryWritesNothing) {
  // SetUp made no such folder, and WriteLog must not create it: the line is dropped and the
  // process goes on, unlike when the day file cannot be opened.
  SetPath("nothere");
  WriteLog("e", "lost");
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(WriteLogTest, ConcurrentLinesStayWhole) {
  fs::create_directory("logs");
  constexpr int kThreads = 4, kLines = 200;
  std::latch start(kThreads);  // all writers race to make the month folder
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t, &start] {
      // Each writer has its own letter, so a line mixed from two writers shows up as a change of
      // letter. The body must stay within kLogValueLimit, or the cut mark would break the tail
      // check below.
      const std::string body(4000, static_cast<char>('a' + t));
      start.arrive_and_wait();
      for (int i = 0; i < kLines; ++i) WriteLog("write", body, i);
    });
  for (auto& w : writers) w.join();
  const auto lines = Lines(DayFile());
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  // "[Write] <date> <time> [<4000 times one letter> <i>]", nothing from another writer.
  constexpr size_t kBodyAt = sizeof("[Write] 2024/03/05 14:07:09 [") - 1;
  for (const auto& line : lines) {
    // Checked first because the substr calls below rely on this length.
    ASSERT_GT(line.size(), kBodyAt + 4000) << line.substr(0, 80);
    ASSERT_TRUE(line.starts_with("[Write] ") && line.ends_with("]")) << line.substr(0, 80);
    const std::string_view body = std::string_view(line).substr(kBodyAt, 4000);
    ASSERT_EQ(body.find_first_not_of(body[0]), std::string_view::npos) << line.substr(0, 80);
    const std::string tail = line.substr(kBodyAt + 4000);
    // The tail runs from " 0]" to " 199]", hence 3 to 5 characters. The search starts after the
    // space and must stop at the final bracket, which proves that only digits lie between.
    ASSERT_TRUE(tail.size() >= 3 && tail.size() <= 5 && tail.front() == ' ' && tail.back() == ']' &&
                tail.find_first_not_of("0123456789", 1) == tail.size() - 1)
        << tail;
  }
}

TEST_F(WriteLogTest, UnopenableDayFileEndsTheProcess) {
  // The threadsafe style runs the test again in a new process instead of continuing from a bare
  // fork, so the exit ends only that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::create_directories(DayFile());  // a folder where the file should be
  EXPECT_EXIT(WriteLog("i", "x"), ::testing::ExitedWithCode(1), "Failed to open error log file: ");
}

TEST_F(WriteLogTest, PathExistsMakesOneFolder) {
  std::ofstream("plain") << "x";
  // Anything that already exists counts, even a plain file. Otherwise only the last folder of the
  // path is made, so a missing parent gives false and leaves nothing behind.
  EXPECT_TRUE(PathExists("."));
  EXPECT_TRUE(PathExists("plain"));  // there, even though not a folder
  EXPECT_TRUE(PathExists("made"));
  EXPECT_TRUE(fs::is_directory("made"));
  EXPECT_FALSE(PathExists("no/parent"));
  EXPECT_FALSE(fs::exists("no"));
}

TEST_F(WriteLogTest, PathExistsWhenOthersMakeTheFolderAtOnce) {
  // The threads may all find the folder missing, but only one can create it; the others must take
  // "already exists" as success. The gap is short, so a single round would seldom hit it.
  constexpr int kThreads = 8, kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    const std::string folder = "f" + std::to_string(round);
    std::latch start(kThreads);
    std::atomic<int> refused{0};
    std::vector<std::thread> racers;
    for (int t = 0; t < kThreads; ++t)
      racers.emplace_back([&] {
        start.arrive_and_wait();
        if (!PathExists(folder)) ++refused;
      });
    // The racers use folder, start and refused by reference, so they must end before the round
    // does.
    for (auto& r : racers) r.join();
    ASSERT_EQ(refused, 0) << "round " << round;
  }
}

}  // namespace
