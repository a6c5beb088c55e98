// One YAML configuration file: read once at start, then watched for changes on a thread of its
// own. The watch is on the file's folder, so an editor that deletes and re-creates the file is
// seen as well. Tree() may be called from any thread; the change handler runs on the watch
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/yaml/node.hpp"

namespace platform::yaml {

class Loader {
 public:
  using ChangeHandler = std::function<void(const Node& tree)>;

  // Reads `path`. Returns null and sets `error` when the file is missing or not valid YAML.
  static std::shared_ptr<Loader> Open(const std::string& path, std::string& error);

  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;
  ~Loader();

  const std::string& Path() const { return path_; }
  // The file's name without its folder, as the change line prints it.
  const std::string& FileName() const { return file_name_; }
  // The keys last read successfully.
  Node Tree() const;

  // Starts the watch. After each change (bursts of events within a short quiet window count
  // as one) the file is re-read and `on_change` runs with the keys last read successfully;
  // when the re-read fails, a line saying so is written to standard output first.
  void Watch(ChangeHandler on_change);
  // Ends the watch and joins its thread. Idempotent.
  void Stop();

 private:
  Loader() = default;
  void Run();
  void Reload();

  std::string path_;
  std::string folder_;
  std::string file_name_;
  int inotify_fd_ = -1;
  int stop_fd_ = -1;
  mutable std::mutex mu_;
  Node tree_;
  ChangeHandler on_change_;
  std::thread thread_;
};

}  // namespace platform::yaml
