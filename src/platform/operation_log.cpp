#include "platform/operation_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.hpp"

namespace platform {
namespace {

std::string_view LevelWord(std::string_view cls) {
  if (cls == "e") return "[Error] ";
  if (cls == "i") return "[Info] ";
  if (cls == "w") return "[Warning] ";
  if (cls == "add") return "[Add] ";
  if (cls == "del") return "[Delete] ";
  if (cls == "edit") return "[Edit] ";
  if (cls == "write") return "[Write] ";
  return "[Trace] ";
}

}  // namespace

bool PathExists(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 || errno != ENOENT) return true;
  // Another writer may make it between the stat and the mkdir; it is there all the same.
  return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

void AppendOperationLog(std::string_view base, std::string_view cls, std::string_view message) {
  // One reading of the clock for folder, file and line, so that a line written across midnight
  // never lands in the wrong month's folder.
  const int64_t now = clock::Now();
  const std::string month_folder =
      "./" + std::string(base) + "/" + clock::UnixTimeToDay(now, clock::kMonthCompact);
  if (!PathExists(month_folder)) return;
  const std::string day_file =
      month_folder + "/" + clock::UnixTimeToDay(now, clock::kDayCompact) + ".log";

  std::string line;
  line.reserve(message.size() + 48);
  line += LevelWord(cls);
  line += clock::UnixTimeToDay(now, clock::kDaySlashed);
  line += ' ';
  line += clock::UnixTimeToDay(now, clock::kClockTime);
  line += " [";
  line += message;
  line += "]\n";

  const int fd = open(day_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0766);
  if (fd < 0) {
    std::fprintf(stderr, "Failed to open error log file: %s\n", std::strerror(errno));
    std::exit(1);
  }
  // A regular-file append writes the whole line at once; the loop only covers interruptions.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

}  // namespace platform
