// A lock shared by every process that uses one Redis: the key holds a token unique to one
// acquisition, set only when absent and given a lifetime, so a holder that dies leaves it to
// expire. While held, a thread of its own extends the lifetime at each refresh interval; only the
// holder of the token can extend or release it. One object is used by one thread at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/redis/client.hpp"
#include "platform/status.hpp"

namespace platform::redis {

struct LockTiming {
  std::chrono::milliseconds lifetime{60000};  // left to the key after each set or refresh
  std::chrono::milliseconds refresh{20000};   // between refreshes; keep well below lifetime
};

class Lock {
 public:
  Lock(std::shared_ptr<Client> client, std::string key, LockTiming timing);
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  // Releases the lock when still held.
  ~Lock();

  // One attempt: true when this object holds the lock now, false when another holder has it, an
  // error when Redis could not be asked. Starts the refreshing on success.
  platform::Result<bool> TryAcquire();
  // Stops the refreshing and deletes the key if it still holds this acquisition's token: true
  // when it did, false when the lock had been lost (expired, perhaps taken by another).
  platform::Result<bool> Release();

  bool held() const { return held_; }
  const std::string& key() const { return key_; }
  const std::string& token() const { return token_; }

 private:
  void StopRefreshing();

  std::shared_ptr<Client> client_;
  std::string key_;
  LockTiming timing_;
  std::string token_;  // of the current or last acquisition
  bool held_ = false;
  std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stop_ = false;
  std::thread refresher_;
};

// A token no other acquisition has: host name, process id and 128 random bits.
std::string NewLockToken();

}  // namespace platform::redis
