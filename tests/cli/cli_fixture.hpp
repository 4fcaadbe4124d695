// Running vesk4 as a user does: in a directory of its own, with files set up beforehand.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/test_util.hpp"

namespace vesk::testing {

// The exit code a status leaves: the process keeps its low byte.
inline int ExitCodeOf(std::int64_t status) { return static_cast<int>(status & 0xFF); }

class CliTest : public ::testing::Test {
 protected:
  // Runs vesk4 in the test's directory with English messages and the clock's time (no
  // SOURCE_DATE_EPOCH of the caller's environment). Each argument is one item of the
  // parameter string.
  RunResult Vesk4(const std::vector<std::string>& args, const std::string& stdin_text = {}) {
    const std::map<std::string, std::string> env = {
        {"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"VESKKME_SAMPLE", ""}, {"SOURCE_DATE_EPOCH", ""}};
    return RunProgram(BinDir() + "/vesk4", args, stdin_text, env, cwd());
  }
  RunResult Vesk4(const std::string& parameters, const std::string& stdin_text = {}) {
    return Vesk4(std::vector<std::string>{parameters}, stdin_text);
  }

  // The directory the program runs in: the test's directory, or a fresh one below it.
  const std::string& cwd() const { return cwd_.empty() ? dir_.path() : cwd_; }
  void UseFreshDirectory(const std::string& name) {
    cwd_ = dir_.File(name);
    std::filesystem::create_directories(cwd_);
  }
  std::string Path(const std::string& name) const { return cwd() + "/" + name; }
  // Creates a file (and its directories); a name ending in '/' creates a directory.
  void Put(const std::string& name, const std::string& content = {}) const {
    const std::filesystem::path p = Path(name);
    if (!name.empty() && name.back() == '/') {
      std::filesystem::create_directories(p);
      return;
    }
    std::filesystem::create_directories(p.parent_path());
    WriteFileText(p.string(), content);
  }
  std::string Get(const std::string& name) const { return ReadFileText(Path(name)); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
  // Names in the directory (recursively) that a job left behind under a temporary name.
  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      // ".<final name>.XXXXXX"
      if (name.size() > 8 && name[0] == '.' && name[name.size() - 7] == '.') found.push_back(e.path().string());
    }
    return found;
  }

  TempDir dir_;
  std::string cwd_;
};

}  // namespace vesk::testing
