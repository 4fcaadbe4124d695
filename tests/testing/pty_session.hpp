// A program run on a pseudo-terminal, for tests of what needs a terminal: the launcher's
// pause and title, the password prompt.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <map>
#include <string>
#include <vector>

namespace vesk::testing {

// A program on a pseudo-terminal: standard input, output and error are the terminal,
// unless stdout_file names a file for standard output; env holds settings to make (an empty
// value unsets the name). Every wait has a generous limit
// (a minute) and fails the test when it runs out.
class PtySession {
 public:
  PtySession(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::string& cwd,
             const std::string& stdout_file = {});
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

}  // namespace vesk::testing
