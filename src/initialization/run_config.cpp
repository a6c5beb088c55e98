#include "initialization/run_config.hpp"
#include "platform/console.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace initialization::detail {
namespace {

void WriteLine(const std::string& line) { platform::ConsoleWrite(line); }

// Loaders and their watch threads live until the process ends, whether or not a caller keeps
// the returned pointer. Never destroyed, so no watch thread outlives its loader at exit.
void KeepAlive(std::shared_ptr<platform::yaml::Loader> loader) {
  static std::mutex mu;
  static auto* loaders = new std::vector<std::shared_ptr<platform::yaml::Loader>>();
  std::lock_guard<std::mutex> lock(mu);
  loaders->push_back(std::move(loader));
}

}  // namespace

std::shared_ptr<platform::yaml::Loader> OpenConfigOrExit(const std::vector<std::string>& paths) {
  std::string path;
  if (paths.empty()) {
    path = overall::ConfigFilePathConstant;
    WriteLine("你正在使用系统默认值。配置路径为：" + path + "\n");
  } else {
    path = paths.front();
    WriteLine("你正在使用调用方传递的值。配置路径为：" + path + "\n");
  }
  std::string error;
  auto loader = platform::yaml::Loader::Open(path, error);
  if (loader == nullptr) ExitUnreadable(error);
  KeepAlive(loader);
  return loader;
}

void ExitUnreadable(const std::string& error) {
  WriteLine("配置文件读取失败？原因：" + error + "\n");
  // Other watch threads may be running: leave without running static destructors.
  std::_Exit(1);
}

bool Override(platform::yaml::Node& tree, const std::vector<platform::yaml::Leaf>& leaves,
              std::string_view prefix, bool report, std::string& error) {
  std::vector<std::string> applied;
  if (!platform::yaml::ApplyEnvironment(tree, leaves, prefix, applied, error)) return false;
  if (report && !applied.empty()) {
    std::string line = "配置项取自环境变量：";
    for (size_t i = 0; i < applied.size(); ++i) line += (i == 0 ? "" : ", ") + applied[i];
    WriteLine(line + "\n");
  }
  return true;
}

void PrintDecodeFailure(const std::string& error) {
  WriteLine("配置解析失败！原因：" + error + "\n");
}

void PrintChanged(const std::string& file_name) {
  WriteLine("配置文件已经更改：" + file_name + "\n");
}

void PrintChangeDecodeFailure(const std::string& error) {
  WriteLine("新配置文件解析失败！系统继续使用原配置！失败原因：" + error + "\n");
}

}  // namespace initialization::detail
