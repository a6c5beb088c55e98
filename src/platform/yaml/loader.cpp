/*
 * Loads one YAML file and re-reads it when it changes. Open sets up inotify on the folder and
 * parses the file; Watch starts a thread in Run, which gathers events into bursts and calls Reload
 * after each. The mutex guards only the tree, which is shared with callers of Tree. Stop wakes the
 * thread through an eventfd.
 */
#include "platform/yaml/loader.hpp"
#include "platform/console.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace platform::yaml {
namespace {

// An editor's save is a burst of events (truncate, writes, close, or delete + create);
// the file is re-read once the burst has been quiet this long.
constexpr int kQuietMs = 80;
// A file that never stops changing is still re-read at least this often.
constexpr auto kMaxDelay = std::chrono::milliseconds(1000);

void WriteLine(const std::string& line) { platform::ConsoleWrite(line); }

}  // namespace

std::shared_ptr<Loader> Loader::Open(const std::string& path, std::string& error) {
  std::shared_ptr<Loader> loader(new Loader());
  loader->path_ = path;
  auto slash = path.rfind('/');
  // "app.yaml" gives ".", "/app.yaml" gives "/" and "/etc/app.yaml" gives "/etc". The bare file
  // name is kept apart because folder events carry only that.
  loader->folder_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  loader->file_name_ = slash == std::string::npos ? path : path.substr(slash + 1);

  // Watch before the first read so that a change made in between is not lost.
  loader->inotify_fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  loader->stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // A failure to set up inotify does not fail Open: the file is still read, and Watch then does
  // nothing.
  if (loader->inotify_fd_ >= 0) {
    inotify_add_watch(loader->inotify_fd_, loader->folder_.c_str(),
                      IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO);
  }
  if (!ParseFile(path, loader->tree_, error)) return nullptr;
  return loader;
}

Loader::~Loader() {
  // The thread polls both descriptors, so it is stopped before they are closed.
  Stop();
  if (inotify_fd_ >= 0) close(inotify_fd_);
  if (stop_fd_ >= 0) close(stop_fd_);
}

// Returns a copy made under the lock, as the watch thread may replace the tree at any moment.
Node Loader::Tree() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tree_;
}

void Loader::Watch(ChangeHandler on_change) {
  // A call while a watch is running is ignored and its handler dropped.
  if (thread_.joinable() || inotify_fd_ < 0 || stop_fd_ < 0) return;
  on_change_ = std::move(on_change);
  thread_ = std::thread([this] { Run(); });
}

void Loader::Stop() {
  if (!thread_.joinable()) return;
  uint64_t one = 1;
  // Nothing reads the counter back, so stop_fd_ stays readable and Run sees the stop even if it is
  // busy now. This makes a stop final.
  [[maybe_unused]] auto n = write(stop_fd_, &one, sizeof one);
  // The change handler runs on the watch thread, and a thread cannot join itself.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void Loader::Run() {
  using Clock = std::chrono::steady_clock;
  bool pending = false;
  Clock::time_point first_event;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    int timeout = -1;
    if (pending) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first_event + kMaxDelay -
                                                                        Clock::now());
      // Waits for 80 ms of quiet, but not past the burst's limit: 950 ms after the first event
      // only 50 ms are left. The floor of 0 matters, since poll waits without end on a negative
      // timeout.
      timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(kQuietMs, left.count())));
    }
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    int ready = poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    // Either the burst went quiet or it has lasted a full second. In the second case events are
    // still queued, and reading them below starts a new burst.
    if (ready == 0 || (pending && Clock::now() - first_event >= kMaxDelay)) {
      if (pending) {
        pending = false;
        Reload();
      }
      if (ready == 0) continue;
    }
    if (fds[0].revents == 0) continue;
    // The descriptor is non-blocking, so this drains the queue until read finds nothing more.
    for (;;) {
      ssize_t len = read(inotify_fd_, buf, sizeof buf);
      if (len <= 0) break;
      for (char* p = buf; p < buf + len;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        if (ev->len > 0 && file_name_ == ev->name) {
          if (!pending) first_event = Clock::now();
          pending = true;
        }
        // Records vary in size: len counts the name that follows the header, padding included.
        p += sizeof(inotify_event) + ev->len;
      }
    }
  }
}

void Loader::Reload() {
  Node fresh;
  std::string error;
  // Parses into a local without the lock, so a failed read leaves the old tree and readers wait
  // only for the move.
  if (ParseFile(path_, fresh, error)) {
    std::lock_guard<std::mutex> lock(mu_);
    tree_ = std::move(fresh);
  } else {
    WriteLine("配置文件重新读取失败，沿用上次读取的内容！原因：" + error + "\n");
  }
  // Runs after a failed read too, with the old keys. The lock must be free here, because Tree
  // takes it.
  if (on_change_) on_change_(Tree());
}

}  // namespace platform::yaml
