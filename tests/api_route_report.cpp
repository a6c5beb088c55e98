// Lists the routes docs/openapi.yaml documents that no integration test called, from the file
// of calls the tests appended to (HR_API_CALLS). A report, not a check: exits 0 unless the file
// or the reference cannot be read.
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <utility>

#include "support/api_contract.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: api_route_report CALLS_FILE\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "api_route_report: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::set<std::pair<std::string, std::string>> called;
  std::size_t calls = 0;
  for (std::string line; std::getline(in, line);) {
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    called.emplace(line.substr(0, space), line.substr(space + 1));
    ++calls;
  }
  const auto documented = testsupport::DocumentedRoutes();
  if (documented.empty()) {
    std::cerr << "api_route_report: docs/openapi.yaml documents no route\n";
    return 1;
  }
  std::size_t missed = 0;
  for (const auto& route : documented)
    if (!called.contains(route)) {
      if (missed++ == 0) std::cout << "documented routes that no test called:\n";
      std::cout << "  " << route.first << " " << route.second << "\n";
    }
  std::cout << calls << " calls; " << documented.size() - missed << " of " << documented.size()
            << " documented routes called\n";
  return 0;
}
