// A Redis client. Connections are made lazily, log in (AUTH) and select the database when made,
// and are dropped when broken, so that the next command reconnects (a server restart heals by
// itself). Safe for use by many threads and fibers at once. Fibers of one loop share one
// connection and pipeline on it: the commands that meet while a batch is on the wire go out
// together in the next write, so a busy loop pays one round trip for many commands and never
// waits for a free connection. Plain threads take connections from a small pool. Each command
// must stand alone: a transaction (MULTI, WATCH) or a blocking command would mix with, or hold
// up, the other commands of the loop.
//
// With Sentinels configured, a connection is made to the master they name, and only once the
// server itself says it is the master (ROLE); a connection that is lost, or whose server answers
// READONLY (demoted by a failover), is dropped, and the next connection asks the Sentinels again.
// A command answered READONLY did not run and is sent once more on the new connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/fiber.hpp"
#include "platform/status.hpp"

namespace platform::redis {

struct Options {
  std::string host = "127.0.0.1";
  int port = 6379;
  std::string password;  // empty: no AUTH
  int64_t db = 0;        // database number to SELECT
  int pool_size = 8;     // most pooled connections, and most loops with a connection of their own
  std::chrono::milliseconds connect_timeout{3000};
  std::chrono::milliseconds command_timeout{3000};
  // Sentinels ("host:port") asked in turn for the address of master_name; when not empty, host
  // and port are not used.
  std::vector<std::string> sentinels;
  std::string master_name;
};

// A reply of the server (an error reply is a failed Result, not a Reply).
struct Reply {
  enum class Kind { Nil, Status, String, Integer, Array };
  Kind kind = Kind::Nil;
  std::string str;  // Status or String
  int64_t integer = 0;
  std::vector<Reply> elements;  // Array
};

// The outcome of one command: a reply, or the error (connection failure, time-out or an error
// reply of the server).
using Result = platform::Result<Reply>;

class Client {
 public:
  explicit Client(Options options);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // Runs one command given as its arguments (binary safe; nothing is parsed or formatted). An
  // empty argument list is refused.
  Result Command(const std::vector<std::string>& argv);
  // PING; the reply text (normally PONG) or the error.
  Result Ping();

  const Options& options() const { return options_; }

 private:
  struct Conn;
  struct Lane;
  Conn* Acquire(std::string& error, bool& reused);
  void Release(Conn* conn, bool broken);
  // Closes every idle pooled connection.
  void DropIdle();
  Result RunCommand(const std::vector<std::string>& argv);
  Result PooledCommand(const std::vector<std::string>& argv);
  // The calling loop's lane; null when every lane is taken by other loops.
  Lane* LaneOfThisLoop();
  Result LaneCommand(Lane& lane, const std::vector<std::string>& argv);

  Options options_;
  const uint64_t serial_;  // tells this client from an earlier one at the same address
  std::mutex mu_;
  concurrency::WaitList freed_;
  std::vector<Conn*> idle_;
  int open_ = 0;
  std::map<std::thread::id, std::unique_ptr<Lane>> lanes_;
};

}  // namespace platform::redis
