// veskcmd: starts the main program vesk4 at idle priority with the user's arguments,
// waits for it, shows the outcome in the terminal title and as a line, prints its run
// statistics on request and pauses at the end on a terminal, so that the messages stay
// visible in a window opened just for the run. "/reg" registers the launcher instead.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/registration.hpp"

namespace vesk::launcher {

// Exit code when the main program is not found.
inline constexpr int kMainProgramMissing = -2;
// System error for switches that exclude each other, and for a new terminal window without
// a display.
inline constexpr int kInvalidParameter = 87;

struct LauncherSetup {
  std::string own_path;   // the launcher's program file, as the system reports it
  std::string called_as;  // argv[0], named in the terminal title
  RegistrationPlaces places;
  std::FILE* out = stdout;  // help, outcome, statistics, pause prompt, terminal title
  std::FILE* err = stderr;  // error lines
  int in_fd = 0;            // the pause reads from here
};

// The main program: "vesk4" in the launcher's directory, else "vesk" in the current
// directory; nullopt when neither is a file.
std::optional<std::string> FindMainProgram(const std::string& own_path);

// The whole launcher; returns the process's exit code.
int RunLauncher(const std::vector<std::string>& args, const LauncherSetup& setup);

}  // namespace vesk::launcher
