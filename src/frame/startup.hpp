// Entry and start-up of vesk4: machine check, support files, banner, registration, the
// parameter string, the job, and the clean-up.
#pragma once

#include <string>

namespace vesk {

// Joins the arguments after the program name into one comma-separated parameter string:
// one leading '-' or '+' of each argument is removed and an argument that is then empty
// contributes nothing (no comma).
std::string BuildParameterString(int argc, const char* const* argv);

// The whole program: returns the process exit code.
int RunProgram(int argc, const char* const* argv);

// Makes a fatal signal end the process with exit code -3 (not in sanitizer builds, whose
// own reports are more useful).
void InstallFatalSignalHandlers();

}  // namespace vesk
