// hr-service: the HR master-data JSON API. Start-up runs in a fixed order on the main thread;
// serving never returns.
#include <csignal>

#include "initialization/app/run_item.hpp"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  initialization::RunItem();
}
