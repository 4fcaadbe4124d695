// Entry and start-up of vesk4: machine check, support files, banner, registration, the
// parameter string, the job, and the clean-up.
#pragma once

#include <string>

namespace vesk {

// Joins the arguments after the program name into one comma-separated parameter string:
// one leading '-' or '+' of each argument is removed and an argument that is then empty
// contributes nothing (no comma).
std::string BuildParameterString(int argc, const char* const* argv);

// Masks every password value in the arguments in place ('*' and blanks, as in the parameter
// echo), so that the process list no longer shows it once the parameters are taken.
void MaskPasswordArguments(int argc, char** argv);

// The whole program: returns the process exit code. The password values in argv are masked
// once the parameter string is built, and the string is wiped after the job.
int RunProgram(int argc, char** argv);

// Makes a fatal signal end the process with exit code -3 (not in sanitizer builds, whose
// own reports are more useful).
void InstallFatalSignalHandlers();

}  // namespace vesk
