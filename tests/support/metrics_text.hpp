// Reading a metrics exposition in tests: the value of one series, and the series present.
#pragma once

#include <map>
#include <set>
#include <sstream>
#include <string>

namespace testsupport {

// The series name as the exposition writes it: labels in ascending order of their names.
inline std::string SeriesKey(const std::string& name,
                             const std::map<std::string, std::string>& labels = {}) {
  std::string key = name;
  if (labels.empty()) return key;
  key += '{';
  bool first = true;
  for (const auto& [k, v] : labels) {
    if (!first) key += ',';
    first = false;
    key += k + "=\"" + v + "\"";
  }
  return key + '}';
}

// Every series of the exposition with its value; comment lines left out.
inline std::map<std::string, double> SeriesValues(const std::string& exposition) {
  std::map<std::string, double> out;
  std::istringstream in(exposition);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto space = line.rfind(' ');
    if (space == std::string::npos) continue;
    out[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return out;
}

// The value of one series; 0 when absent (a series appears with its first count).
inline double SeriesValue(const std::string& exposition, const std::string& key) {
  const auto all = SeriesValues(exposition);
  const auto it = all.find(key);
  return it == all.end() ? 0 : it->second;
}

inline std::set<std::string> SeriesKeys(const std::string& exposition) {
  std::set<std::string> keys;
  for (const auto& [k, v] : SeriesValues(exposition)) keys.insert(k);
  return keys;
}

}  // namespace testsupport
