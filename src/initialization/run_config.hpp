// The configuration loader of every start-up step: reads a YAML file into a published record
// and keeps the file watched. A change is decoded into a fresh record and published whole with
// one store, on the file's own watch thread; request threads keep reading snapshots meanwhile.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/decode.hpp"
#include "overall/overall.hpp"
#include "overall/published.hpp"
#include "platform/yaml/loader.hpp"

namespace initialization {

namespace detail {
// Picks the file (first path, else the application file), prints which one, reads it and
// keeps the loader for the life of the process. Stops the process when it cannot be read.
std::shared_ptr<platform::yaml::Loader> OpenConfigOrExit(const std::vector<std::string>& paths);
void PrintDecodeFailure(const std::string& error);
void PrintChanged(const std::string& file_name);
void PrintChangeDecodeFailure(const std::string& error);
}  // namespace detail

// Loads the first of `paths` (default overall::ConfigFilePathConstant) into `target` and
// watches it. `target` must live as long as the process (or until the loader is stopped).
// Returns the loader; callers only need it to stop the watch in tests.
template <class T>
std::shared_ptr<platform::yaml::Loader> RunConfig(overall::Published<T>& target,
                                                  const std::vector<std::string>& paths = {}) {
  auto loader = detail::OpenConfigOrExit(paths);
  const platform::yaml::Table<T>& table = config::KeysOf<T>();

  // The first decode publishes whatever converted, even when some keys failed.
  T first{};
  std::string error = platform::yaml::Decode(loader->Tree(), first, table);
  if (!error.empty()) detail::PrintDecodeFailure(error);
  target.Store(std::move(first));

  // Printed as written without a leading "./", the form a file-change event reports.
  std::string name = loader->Path();
  while (name.rfind("./", 0) == 0) name.erase(0, 2);
  loader->Watch([&target, &table, name](const platform::yaml::Node& tree) {
    detail::PrintChanged(name);
    T fresh{};
    std::string err = platform::yaml::Decode(tree, fresh, table);
    if (!err.empty()) {
      // A half-decoded record is never published: readers keep the previous one whole.
      detail::PrintChangeDecodeFailure(err);
      return;
    }
    target.Store(std::move(fresh));
  });
  return loader;
}

}  // namespace initialization
