// The stand-in Kingdee endpoint (tools/kingdee_stub) as a child process on a free loopback
// port, serving the lists a test writes.
#pragma once

#include <string>

namespace testsupport {

class KingdeeStub {
 public:
  // Starts the stub with no lists (every list answers 404 until written) and waits until it
  // answers. Throws when it does not start.
  KingdeeStub();
  ~KingdeeStub();
  KingdeeStub(const KingdeeStub&) = delete;
  KingdeeStub& operator=(const KingdeeStub&) = delete;

  // name: adminUnitType, ptype, job, adminunit or position.
  void SetList(const std::string& name, const std::string& body) const;
  void SetStatus(const std::string& name, int status) const;
  void SetDelay(const std::string& name, int milliseconds) const;
  // The most requests for the list that were in progress at once (0 before any).
  int Peak(const std::string& name) const;
  // Requests for the list so far.
  int Requests(const std::string& name) const;
  // The base URL for the setting kingdee.url.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& Dir() const { return dir_; }

 private:
  void Write(const std::string& file, const std::string& content) const;
  std::string dir_;
  int port_ = 0;
  int pid_ = -1;
};

// The base URL of a loopback port that nothing listens on.
std::string UnreachableUrl();

}  // namespace testsupport
