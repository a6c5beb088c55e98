// A stand-in for the Kingdee integration endpoint, for tests and the quick start: serves the
// five lists from files on loopback.
//
//   kingdee_stub PORT DIR
//
// GET /person/NAME answers the bytes of DIR/NAME.json (read at each request, so a test may
// rewrite them between runs) with status 200, or the status written in DIR/NAME.status; after
// a pause of the milliseconds in DIR/NAME.delay when that file exists. A missing list answers
// 404. DIR/NAME.peak holds the most requests for NAME that were in progress at once, DIR/NAME.count
// how many there were. The stub ends with the process that started it.
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/concurrency/fiber.hpp"
#include "platform/http/http.hpp"
#include "platform/http/server.hpp"

namespace {

std::string dir;

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

int NumberIn(const std::string& path, int fallback) {
  std::string text;
  if (!ReadFile(path, text)) return fallback;
  try {
    return std::stoi(text);
  } catch (...) {
    return fallback;
  }
}

// Requests of one list in progress, the most there were at once, and all so far.
class InFlight {
 public:
  explicit InFlight(const std::string& name) : name_(name) {
    std::lock_guard lock(mu_);
    Counts& c = counts_[name_];
    std::ofstream(dir + "/" + name_ + ".count", std::ios::trunc) << ++c.total;
    if (++c.now > c.peak) {
      c.peak = c.now;
      std::ofstream(dir + "/" + name_ + ".peak", std::ios::trunc) << c.peak;
    }
  }
  ~InFlight() {
    std::lock_guard lock(mu_);
    --counts_[name_].now;
  }

 private:
  struct Counts {
    int now = 0, peak = 0, total = 0;
  };
  std::string name_;
  static inline std::mutex mu_;
  static inline std::map<std::string, Counts> counts_;
};

platform::http::Response Serve(const std::string& name) {
  const std::string base = dir + "/" + name;
  InFlight in_flight(name);
  if (int delay = NumberIn(base + ".delay", 0); delay > 0)
    platform::concurrency::Offload(
        [delay] { std::this_thread::sleep_for(std::chrono::milliseconds(delay)); });
  std::string body;
  if (!ReadFile(base + ".json", body)) return platform::http::Response::Text(404, "no list\n");
  return platform::http::Response::Json(std::move(body), NumberIn(base + ".status", 200));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kingdee_stub PORT DIR\n");
    return 2;
  }
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 0;  // the parent ended before the line above
  std::signal(SIGPIPE, SIG_IGN);
  dir = argv[2];
  platform::http::Engine engine;
  auto group = engine.Group("/person");
  for (const char* name : {"adminUnitType", "ptype", "job", "adminunit", "position"})
    group.GET(name,
              [name = std::string(name)](const platform::http::Request&) { return Serve(name); });
  platform::http::ServerSettings settings;
  settings.port = static_cast<uint16_t>(std::stoi(argv[1]));
  settings.address = "127.0.0.1";
  std::string error = platform::http::Serve(engine, settings);
  std::fprintf(stderr, "kingdee_stub: %s\n", error.c_str());
  return 1;
}
