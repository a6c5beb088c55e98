/*
 * Runs the stub binary as a child process and steers it through a private temporary folder. The
 * setters write small files there, named after the list they concern, and Peak and Requests read
 * counter files back from it. HTTP serves only to find out that the child is up. The child and the
 * folder belong to the object, and the destructor kills the child before it removes the folder.
 */
#include "support/kingdee_stub.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/http_client.hpp"
#include "support/service_process.hpp"

#ifndef HR_KINGDEE_STUB_BINARY
#error "HR_KINGDEE_STUB_BINARY must name the stub binary"
#endif

namespace testsupport {

namespace fs = std::filesystem;

KingdeeStub::KingdeeStub() {
  char tmpl[] = "/tmp/hr-kingdee-stub-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  // Chosen before the fork, so that parent and child know the same port without a channel between
  // them.
  port_ = FreePort();
  const std::string port = std::to_string(port_);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execl(HR_KINGDEE_STUB_BINARY, "kingdee_stub", port.c_str(), dir_.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      Exchange(port_, "GET", "/");  // any answer; "/" is no list, so counts nothing
      return;
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("the Kingdee stub did not start");
}

KingdeeStub::~KingdeeStub() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void KingdeeStub::Write(const std::string& file, const std::string& content) const {
  // Written aside and renamed, so a request never reads half a list.
  const std::string tmp = dir_ + "/." + file + ".tmp";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the rename shows it to the stub.
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << content;
  fs::rename(tmp, dir_ + "/" + file);
}

void KingdeeStub::SetList(const std::string& name, const std::string& body) const {
  Write(name + ".json", body);
}
void KingdeeStub::SetStatus(const std::string& name, int status) const {
  Write(name + ".status", std::to_string(status));
}
void KingdeeStub::SetDelay(const std::string& name, int milliseconds) const {
  Write(name + ".delay", std::to_string(milliseconds));
}

int KingdeeStub::Peak(const std::string& name) const {
  // While the file does not exist the read fails and leaves this 0 in place.
  int peak = 0;
  std::ifstream(dir_ + "/" + name + ".peak") >> peak;
  return peak;
}

int KingdeeStub::Requests(const std::string& name) const {
  int count = 0;
  std::ifstream(dir_ + "/" + name + ".count") >> count;
  return count;
}

std::string UnreachableUrl() { return "http://127.0.0.1:" + std::to_string(FreePort()); }

}  // namespace testsupport
