// Driving the nightly jobs of real services: a faked clock that services started while it is
// applied follow (moved by rewriting one file), their operation logs, and the Redis keys of the
// synchronisation locks that every test must start without.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

inline constexpr const char* kFaketimeLibrary =
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// Clocks of one test may differ: each has a file of its own.
class FakeClock {
 public:
  // Sets TZ (for this process too) and puts the clock at `local`, a "YYYY-MM-DD hh:mm:ss" time of
  // that zone.
  FakeClock(const char* tz, const char* local);
  ~FakeClock();
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  // Processes started between these two calls run on the faked clock; the test's own children
  // started afterwards run on the real one.
  void ApplyToChildren();
  void StopApplying();
  // Every process on the faked clock jumps to `local` at once.
  void MoveTo(const char* local);

 private:
  std::string file_;
};

// Every line of the operation log in the folder, files in date order.
std::vector<std::string> LogLines(const std::string& logs);
// Lines of LogLines that contain the text.
std::vector<std::string> LogLinesWith(const std::string& logs, const std::string& text);
bool WaitForLog(const std::string& logs, const std::string& text,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The synchronisation lock of the services that the tests start ("<prefix>:lock:kingdee:<name>"
// in the token store's database).
std::string RunLockKey(const std::string& name);
// Deletes every synchronisation lock and firing mark those services left in the test Redis.
void ClearRunLocks();
// Whether the key exists in the token store's database of the test Redis.
bool RedisKeyExists(const std::string& key);
// Deletes the key from the token store's database of the test Redis (a lock a killed service left).
void DeleteRedisKey(const std::string& key);

}  // namespace testsupport
