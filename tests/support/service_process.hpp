// Runs the real hr-service binary as a child process in a temporary working directory with
// generated configuration files, and captures what it writes to the console.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// A TCP port that was free a moment ago.
int FreePort();

// Sample configuration texts pointing at the private test servers. appsetup_extra: more
// lines of the appsetup section ("  maxbodykib: 1\n"); extra: more sections.
std::string AppYaml(int port, const std::string& appkey = "test-appkey",
                    const std::string& extra = "", const std::string& appsetup_extra = "");
std::string DatabaseYaml(int mysql_port = -1, const std::string& hr_user = "");
std::string RedisYaml(int redis_port = -1);

class ServiceProcess {
 public:
  // Makes the working directory and writes the three configuration files (an empty text
  // leaves that file out).
  ServiceProcess(const std::string& app_yaml, const std::string& database_yaml,
                 const std::string& redis_yaml);
  // A service on a free port with the default files, extra_app_yaml appended to the
  // application file and appsetup_extra to its appsetup section; started and ready.
  static std::unique_ptr<ServiceProcess> StartDefault(const std::string& extra_app_yaml = "",
                                                      const std::string& appsetup_extra = "");
  // The same with every Redis client pointed at a port where nothing listens.
  static std::unique_ptr<ServiceProcess> StartWithoutRedis();
  ~ServiceProcess();

  void WriteFile(const std::string& relative, const std::string& content) const;
  void RemoveFile(const std::string& relative) const;
  const std::string& Dir() const { return dir_; }

  // Arguments after the program name (a command such as {"client", "add", "x"}) and variables
  // added to the child's environment; both apply to later Start() calls.
  void SetArgs(std::vector<std::string> args) { args_ = std::move(args); }
  void SetEnv(const std::string& name, const std::string& value) { env_.emplace_back(name, value); }

  void Start();
  // Runs the binary with `args` to its end: its exit status (-1 when it did not end within the
  // timeout, and it is killed); Output() holds what it wrote.
  int RunCommand(std::vector<std::string> args,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits until the health route answers.
  bool WaitReady(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool WaitForOutput(const std::string& needle,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::string Output();
  // Exit status once the process has ended; -1 when it still runs after the timeout.
  int WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Kill();
  // Sends sig to the running process.
  void Signal(int sig) const;
  int port() const { return port_; }
  // The running process's id (-1 before Start).
  int pid() const { return pid_; }
  void set_port(int port) { port_ = port; }

 private:
  std::string dir_;
  std::vector<std::string> args_;
  std::vector<std::pair<std::string, std::string>> env_;
  int port_ = 0;
  int pid_ = -1;
  int out_fd_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::string output_;
  int exit_status_ = -1;
};

}  // namespace testsupport
