// Lines written to the message stream, with their timestamp prefixes checked and removed.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace vesk::testing {

// Every line must begin with "YYYY-MM-DD hh:mm:ss TTTTNNNN"; what follows it is returned
// (for notes this begins with the blank of the severity tag).
inline std::vector<std::string> IssuedLines(const std::string& out) {
  static const std::regex kPrefix(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [0-9a-f]{4}\d{4})");
  std::vector<std::string> lines;
  std::size_t p = 0;
  while (p < out.size()) {
    const auto nl = out.find('\n', p);
    const std::string line = out.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
    p = nl == std::string::npos ? out.size() : nl + 1;
    std::smatch m;
    if (!std::regex_search(line, m, kPrefix)) {
      ADD_FAILURE() << "line without prefix: " << line;
      lines.push_back(line);
      continue;
    }
    lines.push_back(line.substr(static_cast<std::size_t>(m.length(0))));
  }
  return lines;
}

}  // namespace vesk::testing
