// The launcher's command line: switches, recognised anywhere among the arguments without
// regard to case, and the arguments that go through to the main program.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace vesk::launcher {

struct Switches {
  bool newcon = false;   // "/newcon": run in a new terminal window
  bool nowait = false;   // "/nowait": do not wait for the end
  bool nocon = false;    // "/nocon": no terminal (own session, streams on /dev/null)
  bool nopause = false;  // "/nopause": no final pause
  bool stat = false;     // "/stat": print the child's run statistics
};

// The switches with what each does, in both languages: the scan, the help and the manual
// page are made from this table.
struct SwitchEntry {
  const char* name;  // "/newcon", compared without regard to case
  bool Switches::*flag;
  const char* english;
  const char* german;
};
std::span<const SwitchEntry> SwitchTable();

struct ScannedArguments {
  Switches switches;
  // Every argument that is not a switch, in order, up to (not including) the first one that
  // begins with '!'; that one and everything after it are neither switches nor passed on.
  std::vector<std::string> pass_through;
};

ScannedArguments ScanArguments(const std::vector<std::string>& args);

// True for exactly one argument equal to "/reg" in any case.
bool IsRegistrationCall(const std::vector<std::string>& args);

}  // namespace vesk::launcher
