// An nginx of a test's own on 127.0.0.1, round-robin over service instances, naming the
// instance that answered in the header X-Upstream. Stopped and removed with the object.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class RoundRobin {
 public:
  explicit RoundRobin(const std::vector<int>& upstreams);
  ~RoundRobin();
  RoundRobin(const RoundRobin&) = delete;
  RoundRobin& operator=(const RoundRobin&) = delete;
  int port() const { return port_; }

 private:
  std::string dir_;
  int port_ = 0;
};

}  // namespace testsupport
