// Helpers of the launcher's tests: a directory with a copy of veskcmd and the fake main
// program beside it, the records the fake programs write, and a session on a
// pseudo-terminal for what needs a terminal.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <map>
#include <string>
#include <vector>

#include "testing/test_util.hpp"

namespace vesk::launcher::test {

using Env = std::map<std::string, std::string>;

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

// A program on a pseudo-terminal: standard input, output and error are the terminal,
// unless stdout_file names a file for standard output. Every wait has a generous limit
// (a minute) and fails the test when it runs out.
class PtySession {
 public:
  PtySession(const std::string& program, const std::vector<std::string>& args, const Env& env,
             const std::string& cwd, const std::string& stdout_file = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Reads the terminal's output until text has appeared; false at the end of output.
  bool ReadUntil(const std::string& text);
  void Send(const std::string& text);
  // Reads the rest of the output and returns the exit code (-1 after a signal).
  int WaitForExit();
  // The terminal's current mode (the master shares it with the program's side).
  termios Mode() const;

  pid_t pid() const { return pid_; }
  // Everything the terminal showed so far, with the terminal's carriage returns removed.
  std::string output() const;

 private:
  bool ReadSome(int timeout_ms);

  pid_t pid_ = -1;
  int master_ = -1;
  bool eof_ = false;
  std::string raw_;
};

// The pids of the processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid);

}  // namespace vesk::launcher::test
