// The configuration loader of every start-up step: reads a YAML file into a published record
// and keeps the file watched. A change is decoded into a fresh record and published whole with
// one store, on the file's own watch thread; request threads keep reading snapshots meanwhile.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/decode.hpp"
#include "overall/overall.hpp"
#include "overall/published.hpp"
#include "platform/yaml/environment.hpp"
#include "platform/yaml/loader.hpp"

namespace initialization {

namespace detail {
// Picks the file (first path, else the application file), prints which one, reads it and
// keeps the loader for the life of the process. Stops the process when it cannot be read.
std::shared_ptr<platform::yaml::Loader> OpenConfigOrExit(const std::vector<std::string>& paths);
void PrintDecodeFailure(const std::string& error);
void PrintChanged(const std::string& file_name);
void PrintChangeDecodeFailure(const std::string& error);
// Applies the environment overrides of T's keys to `tree`; prints which variables were used
// when `report` (never their values). False with `error` when a value file cannot be read.
bool Override(platform::yaml::Node& tree, const std::vector<platform::yaml::Leaf>& leaves,
              std::string_view prefix, bool report, std::string& error);
// Stops the process as an unreadable configuration file does.
[[noreturn]] void ExitUnreadable(const std::string& error);
}  // namespace detail

// The keys of T's file with the environment overrides applied; stops the process when the file
// or a value file cannot be read. For one-shot commands: nothing is watched.
template <class T>
T LoadConfigOnce(const std::string& path) {
  std::string error;
  platform::yaml::Node tree;
  if (!platform::yaml::ParseFile(path, tree, error)) detail::ExitUnreadable(error);
  const platform::yaml::Table<T>& table = config::KeysOf<T>();
  if (!detail::Override(tree, platform::yaml::LeavesOf(table), config::EnvPrefixOf<T>(), false,
                        error))
    detail::ExitUnreadable(error);
  T rec{};
  error = platform::yaml::Decode(tree, rec, table);
  if (!error.empty()) detail::PrintDecodeFailure(error);
  return rec;
}

// Loads the first of `paths` (default overall::ConfigFilePathConstant) into `target` and
// watches it. `target` must live as long as the process (or until the loader is stopped).
// Returns the loader; callers only need it to stop the watch in tests.
template <class T>
std::shared_ptr<platform::yaml::Loader> RunConfig(overall::Published<T>& target,
                                                  const std::vector<std::string>& paths = {}) {
  auto loader = detail::OpenConfigOrExit(paths);
  const platform::yaml::Table<T>& table = config::KeysOf<T>();
  const std::string_view prefix = config::EnvPrefixOf<T>();

  // The first decode publishes whatever converted, even when some keys failed.
  platform::yaml::Node tree = loader->Tree();
  std::string error;
  if (!detail::Override(tree, platform::yaml::LeavesOf(table), prefix, true, error))
    detail::ExitUnreadable(error);
  T first{};
  error = platform::yaml::Decode(tree, first, table);
  if (!error.empty()) detail::PrintDecodeFailure(error);
  target.Store(std::move(first));

  // Printed as written without a leading "./", the form a file-change event reports.
  std::string name = loader->Path();
  while (name.rfind("./", 0) == 0) name.erase(0, 2);
  loader->Watch([&target, &table, prefix, name](const platform::yaml::Node& read) {
    detail::PrintChanged(name);
    // The environment still wins over the file after a reload.
    platform::yaml::Node tree = read;
    std::string err;
    if (!detail::Override(tree, platform::yaml::LeavesOf(table), prefix, false, err)) {
      detail::PrintChangeDecodeFailure(err);
      return;
    }
    T fresh{};
    err = platform::yaml::Decode(tree, fresh, table);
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
