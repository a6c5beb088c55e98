/*
 * Runs the service binary as a child process in a temporary folder holding its configuration. The
 * constructor only prepares the folder; Start forks the child and a thread that gathers its output
 * in output_ under mu_. The child is reaped in WaitExit alone, which keeps the exit status and
 * resets pid_; Kill and WaitReady rely on it. A usual run is construction, set_port, Start,
 * WaitReady, as StartReady does with generated YAML.
 */
#include "support/service_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>

#include "support/http_client.hpp"
#include "support/test_env.hpp"

#ifndef HR_SERVICE_BINARY
#error "HR_SERVICE_BINARY must name the service binary"
#endif

namespace testsupport {

namespace fs = std::filesystem;

int FreePort() {
  // Below the range the kernel hands out to clients (32768 and up), so that no outgoing
  // connection takes the port between this check and the server's bind; never twice in one
  // process; clear of the Sentinel test's fixed ports.
  static std::mutex mutex;
  // Needed because the probe below releases the port at once: a second call could otherwise pick
  // it before the first caller's server has bound it.
  static std::set<int> handed_out;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard lock(mutex);
  for (;;) {
    const int port = std::uniform_int_distribution<int>(20000, 32767)(random);
    if ((port >= 26400 && port < 26430) || handed_out.count(port) != 0) continue;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // The bind is the probe: it fails while another socket holds the port. The socket never
    // listens, so closing it leaves the port free for the server.
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (!free) continue;
    handed_out.insert(port);
    return port;
  }
}

std::string AppYaml(int port, const std::string& appkey, const std::string& extra,
                    const std::string& appsetup_extra) {
  // appsetup_extra continues the appsetup section, so its lines need two spaces of indent and a
  // final newline; extra starts at the top level. The prefix must agree with the one in
  // RunLockKey, or ClearRunLocks would search for other keys.
  return "appsetup:\n  port: " + std::to_string(port) +
         "\n  readtime: 3600\n  writetime: 3600\n  appkey: " + appkey +
         "\n  password: default-pass\n  prefix: hrtest\n" + appsetup_extra +
         "logconfig:\n  path: logs\n" + extra;
}

std::string DatabaseYaml(int mysql_port, const std::string& hr_user) {
  if (mysql_port < 0) mysql_port = testenv::MysqlPort();
  // The four entries share server and password and differ in schema and user. Only hrdatabase
  // takes hr_user, so such an account needs the same password as the usual one.
  auto entry = [&](const std::string& key, const std::string& schema, const std::string& user) {
    return key + ":\n  url_path: 127.0.0.1\n  port: " + std::to_string(mysql_port) +
           "\n  charset: utf8mb4\n  parseTime: false\n  loc: Local\n  name: " + schema +
           "\n  username: " + user + "\n  password: " + testenv::MysqlPassword() +
           "\n  max_idle_conns: 4\n  max_open_conns: 16\n  logsql: false\n";
  };
  const std::string user = testenv::MysqlUser();
  return entry("master", testenv::MasterSchema(), user) +
         entry("wechat", testenv::WechatSchema(), user) +
         entry("hrdatabase", testenv::HrSchema(), hr_user.empty() ? user : hr_user) +
         entry("hrdatabasejin", testenv::HrJinSchema(), user);
}

std::string RedisYaml(int redis_port) {
  if (redis_port < 0) redis_port = testenv::RedisPort();
  std::string out;
  const char* keys[] = {"master", "master1", "master2", "master3", "master4", "master5"};
  // The index is the database number: master gets 0 and master3 gets 3, the database that
  // TokenStore in nightly.cpp opens.
  for (int i = 0; i < 6; ++i)
    out += std::string(keys[i]) +
           ":\n  url_path: 127.0.0.1\n  port: " + std::to_string(redis_port) +
           "\n  name: " + std::to_string(i) + "\n  password: \"\"\n";
  return out;
}

ServiceProcess::ServiceProcess(const std::string& app_yaml, const std::string& database_yaml,
                               const std::string& redis_yaml) {
  char tmpl[] = "/tmp/hr-service-test-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  fs::create_directories(dir_ + "/logs");
  // An empty text leaves its file out, so a test can start the service without it.
  if (!app_yaml.empty()) WriteFile("config/configApp/appConfig.yaml", app_yaml);
  if (!database_yaml.empty()) WriteFile("config/configDatabase/database.yaml", database_yaml);
  if (!redis_yaml.empty()) WriteFile("config/configNosql/redis.yaml", redis_yaml);
}

namespace {
std::unique_ptr<ServiceProcess> StartReady(const std::string& extra_app_yaml,
                                           const std::string& appsetup_extra,
                                           const std::string& redis_yaml) {
  int port = FreePort();
  auto svc = std::make_unique<ServiceProcess>(
      AppYaml(port, "test-appkey", extra_app_yaml, appsetup_extra), DatabaseYaml(), redis_yaml);
  // The port is needed twice: in the YAML for the service to listen on, and here for WaitReady to
  // call.
  svc->set_port(port);
  svc->Start();
  if (!svc->WaitReady()) throw std::runtime_error("service did not start:\n" + svc->Output());
  return svc;
}
}  // namespace

std::unique_ptr<ServiceProcess> ServiceProcess::StartDefault(const std::string& extra_app_yaml,
                                                             const std::string& appsetup_extra) {
  return StartReady(extra_app_yaml, appsetup_extra, RedisYaml());
}

std::unique_ptr<ServiceProcess> ServiceProcess::StartWithoutRedis() {
  // FreePort has just found this port unused and will not hand it out again in this process, so
  // the service finds no Redis there.
  return StartReady("", "", RedisYaml(FreePort()));
}

ServiceProcess::~ServiceProcess() {
  // Comes before the removal, so that the child no longer writes into the folder.
  Kill();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void ServiceProcess::WriteFile(const std::string& relative, const std::string& content) const {
  fs::path p = fs::path(dir_) / relative;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

void ServiceProcess::RemoveFile(const std::string& relative) const {
  std::error_code ec;
  fs::remove(fs::path(dir_) / relative, ec);
}

void ServiceProcess::Start() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    // From here on relative paths, such as that of the logs, lead into the test's folder. The
    // child leaves with _exit so as not to run the exit handlers and flush the buffers it copied
    // from the test process.
    if (::chdir(dir_.c_str()) != 0) ::_exit(127);
    // Set after the fork, so the test's own environment stays as it was.
    for (const auto& [name, value] : env_) ::setenv(name.c_str(), value.c_str(), 1);
    // The pointers refer to the strings in args_, which the child keeps in its copy of the memory
    // until execv replaces it.
    std::vector<char*> argv{const_cast<char*>("hr-service")};
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(HR_SERVICE_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  out_fd_ = fds[0];
  // The parent has closed its write end, so read returns 0 once the child's side is closed too,
  // and that ends the thread. The lock is taken only after a read, so a silent child never blocks
  // Output.
  reader_ = std::thread([this] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(out_fd_, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard lock(mu_);
      output_.append(buf, static_cast<size_t>(n));
    }
  });
}

bool ServiceProcess::WaitReady(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      // Another status does not count as ready, and the loop goes on.
      if (Call(port_, "GET", "/").status == 200) return true;
    } catch (const std::exception&) {
    }
    // A zero timeout checks once without waiting; -1 means still running. A child that died early
    // thus ends the wait at once.
    if (WaitExit(std::chrono::milliseconds(0)) != -1) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool ServiceProcess::WaitForOutput(const std::string& needle, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      // Searches all the output so far, so text that arrived before the call or was split between
      // two reads is found as well.
      if (output_.find(needle) != std::string::npos) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ServiceProcess::Output() {
  std::lock_guard lock(mu_);
  return output_;
}

int ServiceProcess::WaitExit(std::chrono::milliseconds timeout) {
  // After the child has been reaped, further calls return the kept status.
  if (pid_ <= 0) return exit_status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Once reaped, the number may go to another process, which Signal or Kill would then hit.
      pid_ = -1;
      // An exit with code 3 gives 3; death by SIGKILL, signal 9, gives 137, as in a shell.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // The reader ends only after draining the pipe, so Output is complete when this returns.
      if (reader_.joinable()) reader_.join();
      return exit_status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ServiceProcess::Signal(int sig) const {
  if (pid_ > 0) ::kill(pid_, sig);
}

void ServiceProcess::Kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    WaitExit(std::chrono::seconds(10));
  }
  // The reader must be done before the descriptor is closed, since the number could be reused
  // while it still reads. A second Kill finds nothing left to do.
  if (reader_.joinable()) reader_.join();
  if (out_fd_ >= 0) {
    ::close(out_fd_);
    out_fd_ = -1;
  }
}

int ServiceProcess::RunCommand(std::vector<std::string> args, std::chrono::milliseconds timeout) {
  // Ends an earlier run first, because Start overwrites pid_ and out_fd_, and assigning to a
  // thread that is still joinable would terminate the program.
  Kill();
  {
    std::lock_guard lock(mu_);
    // Output then shows this command alone, and stays readable after the return.
    output_.clear();
  }
  SetArgs(std::move(args));
  Start();
  // Gives -1 on a timeout; the Kill that follows then ends the command, and in either case closes
  // the pipe.
  const int status = WaitExit(timeout);
  Kill();
  SetArgs({});
  return status;
}

}  // namespace testsupport
