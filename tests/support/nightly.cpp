/*
 * Moves the clock of child processes and inspects what they leave behind. FakeClock keeps an
 * offset from real time in a file and hands the file's name to children through the environment,
 * so ApplyToChildren must come before a child starts, while MoveTo also reaches those already
 * running. The log functions read the whole folder anew on each call. The Redis functions share
 * one client and throw when a command fails.
 */
#include "support/nightly.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/redis/client.hpp"
#include "support/test_env.hpp"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Seconds from now to a local time of the current TZ.
long OffsetTo(const char* local) {
  std::tm tm{};
  strptime(local, "%Y-%m-%d %H:%M:%S", &tm);
  // Lets mktime work out whether daylight saving time holds at that moment; the zeroed field would
  // claim that it does not.
  tm.tm_isdst = -1;
  // At 12:00:00, a target of 13:30:00 on the same day gives 5400, and one of 11:59:00 gives -60.
  return static_cast<long>(std::mktime(&tm) - std::time(nullptr));
}

// The token store's database of the services' sample Redis file (entry master3).
platform::redis::Client& TokenStore() {
  static platform::redis::Client client([] {
    platform::redis::Options o;
    o.port = testenv::RedisPort();
    o.db = 3;
    return o;
  }());
  return client;
}

}  // namespace

FakeClock::FakeClock(const char* tz, const char* local) {
  // The process id keeps parallel test processes apart, the counter the clocks within one process.
  static std::atomic<int> made{0};
  file_ = fs::temp_directory_path() /
          ("hr-faketime-" + std::to_string(getpid()) + "-" + std::to_string(++made));
  // Must precede MoveTo, because mktime reads the local time in the current zone.
  setenv("TZ", tz, 1);
  tzset();
  MoveTo(local);
}

FakeClock::~FakeClock() {
  StopApplying();
  for (const char* name : {"FAKETIME_TIMESTAMP_FILE", "FAKETIME_NO_CACHE",
                           "FAKETIME_DONT_FAKE_MONOTONIC", "NO_FAKE_STAT", "TZ"})
    unsetenv(name);
  tzset();
  std::error_code ec;
  fs::remove(file_, ec);
}

void FakeClock::ApplyToChildren() {
  // The loader merely warns about a preload library it cannot find, and the child would then run
  // on real time unnoticed.
  if (!fs::exists(kFaketimeLibrary))
    throw std::runtime_error("faketime is not installed (scripts/setup installs it)");
  setenv("LD_PRELOAD", kFaketimeLibrary, 1);
  setenv("FAKETIME_TIMESTAMP_FILE", file_.c_str(), 1);
  // Makes the library read the file again for each time query; with its cache, a MoveTo would take
  // effect late.
  setenv("FAKETIME_NO_CACHE", "1", 1);
  // Waits on the monotonic clock hang when it is faked.
  setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
  setenv("NO_FAKE_STAT", "1", 1);
}

// The other variables have no effect without the library, so they can stay until the destructor.
void FakeClock::StopApplying() { unsetenv("LD_PRELOAD"); }

void FakeClock::MoveTo(const char* local) {
  const long offset = OffsetTo(local);
  // Written aside and renamed, so a process never reads half an offset.
  const std::string tmp = file_ + ".tmp";
  // The sign marks the value as relative to real time; a negative number brings its own, so 5400
  // is written as +5400.
  std::ofstream(tmp, std::ios::trunc) << (offset >= 0 ? "+" : "") << offset << "\n";
  fs::rename(tmp, file_);
}

std::vector<std::string> LogLines(const std::string& logs) {
  std::vector<fs::path> files;
  if (fs::exists(logs))
    for (const auto& e : fs::recursive_directory_iterator(logs))
      if (e.is_regular_file()) files.push_back(e.path());
  // Directory iteration has no defined order.
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const auto& f : files) {
    std::ifstream in(f);
    for (std::string line; std::getline(in, line);) out.push_back(line);
  }
  return out;
}

std::vector<std::string> LogLinesWith(const std::string& logs, const std::string& text) {
  std::vector<std::string> out;
  for (auto& l : LogLines(logs))
    if (l.find(text) != std::string::npos) out.push_back(std::move(l));
  return out;
}

bool WaitForLog(const std::string& logs, const std::string& text,
                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (!LogLinesWith(logs, text).empty()) return true;
    // Tested after the search, so even a zero timeout looks at the logs once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string RunLockKey(const std::string& name) { return "hrtest:lock:kingdee:" + name; }

void ClearRunLocks() {
  auto keys = TokenStore().Command({"KEYS", RunLockKey("*")});
  if (!keys.IsOk()) throw std::runtime_error("redis: " + keys.Message());
  for (const auto& k : keys->elements)
    if (auto del = TokenStore().Command({"DEL", k.str}); !del.IsOk())
      throw std::runtime_error("redis: " + del.Message());
}

void DeleteRedisKey(const std::string& key) {
  if (auto del = TokenStore().Command({"DEL", key}); !del.IsOk())
    throw std::runtime_error("redis: " + del.Message());
}

bool RedisKeyExists(const std::string& key) {
  auto r = TokenStore().Command({"EXISTS", key});
  if (!r.IsOk()) throw std::runtime_error("redis: " + r.Message());
  return r->integer == 1;
}

}  // namespace testsupport
