// Helpers of the launcher's tests: a directory with a copy of veskcmd and the fake main
// program beside it, and the records the fake programs write. (The session on a
// pseudo-terminal, for what needs a terminal, is testing::PtySession.)
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <map>
#include <string>
#include <vector>

#include "testing/pty_session.hpp"
#include "testing/test_util.hpp"

namespace vesk::launcher::test {

using Env = std::map<std::string, std::string>;
using testing::PtySession;

// What a fake program recorded about its start; present is false when it never ran.
struct ChildRecord {
  bool present = false;
  std::vector<std::string> argv;
  std::map<std::string, std::string> fields;
  std::string Field(const std::string& name) const;
};
ChildRecord ReadRecord(const std::string& path);

// Makes path a symbolic link to the fake program.
void LinkFakeProgram(const std::string& path);

// A temporary installation: bin/ holds a copy of veskcmd (a copy, because the launcher
// finds its directory through the system's name of the running file) and, unless told
// otherwise, the fake main program as bin/vesk4; records/ receives the records; work/ is
// an empty directory to run in.
class LauncherDir {
 public:
  enum class Main { kBeside, kNone };
  explicit LauncherDir(Main main = Main::kBeside);

  std::string bin() const { return temp_.File("bin"); }
  std::string veskcmd() const { return bin() + "/veskcmd"; }
  std::string records() const { return temp_.File("records"); }
  std::string work() const { return temp_.File("work"); }
  ChildRecord Record(const std::string& program_name = "vesk4") const;

  // English texts, no display, the record directory; extra settings override these.
  Env Environment(const Env& extra = {}) const;
  // Runs the copy of veskcmd with pipes for its standard streams, in work/.
  testing::RunResult Run(const std::vector<std::string>& args, const Env& extra = {}) const;

 private:
  testing::TempDir temp_;
};

// The line the launcher's error report consists of.
std::string ErrorLine(int code);

// The pids of the processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid);

}  // namespace vesk::launcher::test
