// Cost of GetCont by primary key through our MySQL layer: CONCURRENCY threads share one handle
// and run QUERIES reads in total; prints the wall time in seconds. Driven by bench/db.sh.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "config/config_database.hpp"
#include "models/organization.hpp"
#include "overall/overall.hpp"

// Opens one handle from the arguments, checks that the row can be read, then times threads that
// draw reads from a shared countdown. The handle goes into a global before the first GetCont,
// which is given only the filter. Standard output carries nothing but the time; errors go to
// standard error with a non-zero exit code.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PORT SCHEMA CONCURRENCY QUERIES\n", argv[0]);
    return 2;
  }
  int concurrency = std::atoi(argv[3]);
  long queries = std::atol(argv[4]);
  config::MasterMysqlSetUp entry{.UrlPath = "127.0.0.1",
                                 .Port = std::atoi(argv[1]),
                                 .Charset = "utf8mb4",
                                 .Name = argv[2],
                                 .UserName = "hrservice",
                                 .PassWord = "hrservice",
                                 .MaxIdleConns = concurrency,
                                 .MaxOpenConns = concurrency};
  overall::CONSTANT_DB_HR = entry.OpenSql();
  if (!overall::CONSTANT_DB_HR) {
    std::fprintf(stderr, "cannot open %s on port %s\n", argv[2], argv[1]);
    return 1;
  }
  // Read once before the clock starts, so a missing row ends the run here instead of being timed.
  models::AdministrativeOrganization probe;
  if (!probe.GetCont({{"id", 1}}).IsOk()) {
    std::fprintf(stderr, "no administrative_organization row with id 1\n");
    return 1;
  }
  std::atomic<long> left{queries};
  std::atomic<long> failed{0};
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < concurrency; ++t)
    threads.emplace_back([&] {
      // fetch_sub returns the value before the subtraction: with QUERIES 3 the calls see 3, 2, 1,
      // then 0, so three reads run whatever the thread count.
      while (left.fetch_sub(1) > 0) {
        models::AdministrativeOrganization o;
        if (!o.GetCont({{"id", 1}}).IsOk()) ++failed;
      }
    });
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A time that includes failed reads is not printed.
  if (failed > 0) {
    std::fprintf(stderr, "%ld reads failed\n", failed.load());
    return 1;
  }
  std::printf("%.3f\n", seconds);
  return 0;
}
