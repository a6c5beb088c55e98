// A lock shared by every process that uses one Redis: the key holds a token unique to one
// acquisition, set only when absent and given a lifetime, so a holder that dies leaves it to
// expire. While held, a fiber on the background loop extends the lifetime at each refresh
// interval; only the holder of the token can extend or release it. One object is used by one
// thread or fiber at a time.
#pragma once

#include <chrono>
#include <memory>
#include <string>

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
  struct Refresher;
  std::shared_ptr<Refresher> refresher_;  // of the current acquisition
};

// A token no other acquisition has: host name, process id and 128 random bits.
std::string NewLockToken();

// A short hold of a key with no refresher: for work that ends well within the lifetime, such as
// a create's check and insert. Set only when absent, with a token of its own, and deleted by that
// token only; a holder that dies leaves it to lapse. Waiting for it suspends a fiber rather than
// its loop. One object is used by one thread or fiber at a time.
class Lease {
 public:
  Lease(std::shared_ptr<Client> client, std::string key, std::chrono::milliseconds lifetime);
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  // Releases the key when still held.
  ~Lease();

  // Tries until this object holds the key, or `wait` has passed, pausing `poll` between tries:
  // true when held, false when another holder kept it all along, an error when Redis could not
  // be asked (no further try then).
  platform::Result<bool> Acquire(std::chrono::milliseconds wait, std::chrono::milliseconds poll);
  // Deletes the key if it still holds this acquisition's token: true when it did.
  platform::Result<bool> Release();

  bool held() const { return held_; }
  const std::string& key() const { return key_; }

 private:
  std::shared_ptr<Client> client_;
  std::string key_;
  std::chrono::milliseconds lifetime_;
  std::string token_;
  bool held_ = false;
};

}  // namespace platform::redis
