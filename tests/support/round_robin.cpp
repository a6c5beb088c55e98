/*
 * Writes an nginx configuration into a private temporary folder, starts nginx from it as a daemon
 * and waits until a request through it is answered. The daemon detaches from the test, so the
 * destructor finds it through the pid file in that folder. It asks nginx to terminate and gives it
 * time to finish before it removes the folder.
 */
#include "support/round_robin.hpp"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

RoundRobin::RoundRobin(const std::vector<int>& upstreams) {
  char tmpl[] = "/tmp/hr-roundrobin-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  port_ = FreePort();
  fs::create_directories(dir_ + "/tmp");
  std::string servers;
  for (int p : upstreams) servers += "    server 127.0.0.1:" + std::to_string(p) + ";\n";
  // The built-in temporary paths may not be writable for the user running the tests, so all five
  // point here.
  const std::string t = dir_ + "/tmp";
  std::ofstream(dir_ + "/nginx.conf")
      // As root, the worker would drop to an account that cannot read the private folder.
      << (::getuid() == 0 ? "user root;\n" : "") << "worker_processes 1;\ndaemon on;\npid " << dir_
      << "/nginx.pid;\nerror_log " << dir_ << "/error.log;\n"
      << "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
      << "  client_body_temp_path " << t << ";\n  proxy_temp_path " << t << ";\n"
      << "  fastcgi_temp_path " << t << ";\n  uwsgi_temp_path " << t << ";\n"
      << "  scgi_temp_path " << t << ";\n"
      << "  upstream hr_service {\n"
      << servers << "  }\n"
      << "  server {\n    listen 127.0.0.1:" << port_ << ";\n"
      << "    location / {\n      proxy_pass http://hr_service;\n"
      << "      add_header X-Upstream $upstream_addr always;\n    }\n  }\n}\n";
  const std::string cmd =
      "nginx -q -c '" + dir_ + "/nginx.conf' -p '" + dir_ + "' 2>'" + dir_ + "/start.log'";
  // The command returns once nginx has gone to the background; a failure before that, such as a
  // port already taken, shows as a nonzero status.
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("nginx did not start: " + cmd);
  for (int i = 0; i < 100; ++i) {
    try {
      Call(port_, "GET", "/");
      return;
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("nginx does not answer");
}

RoundRobin::~RoundRobin() {
  pid_t pid = 0;
  // Without a readable pid file pid stays 0, and kill with 0 would signal the test's own process
  // group.
  if (std::ifstream(dir_ + "/nginx.pid") >> pid; pid > 0) ::kill(pid, SIGTERM);
  // nginx deletes its pid file on exit, so its absence ends the wait, which lasts about 2 seconds
  // at most.
  for (int i = 0; i < 100 && fs::exists(dir_ + "/nginx.pid"); ++i)
    std::this_thread::sleep_for(20ms);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

}  // namespace testsupport
