// Entry and start-up of vesk4: machine check, support files, banner, registration, the
// parameter string, the job, and the clean-up.
#pragma once

#include <string>

namespace vesk {

// Joins the arguments after the program name into one comma-separated parameter string:
// one leading '-' or '+' of each argument is removed and an argument that is then empty
// contributes nothing (no comma).
std::string BuildParameterString(int argc, const char* const* argv);

// Masks every password value in the arguments, each with a single '*' whatever its length
// (MaskPasswords), so that the process list no longer shows it, nor how long it is, once the
// parameters are taken. Arguments the system passed one behind the other (argv[0] first)
// become one line, joined by blanks, in their place; the process list then shows that line.
void MaskPasswordArguments(int argc, char** argv);

// The whole program: returns the process exit code. The password values in argv are masked
// once the parameter string is built, and the string is handed to the job, whose parser
// masks it in turn.
int RunProgram(int argc, char** argv);

// Makes a fatal signal end the process with exit code -3 (not in sanitizer builds, whose
// own reports are more useful).
void InstallFatalSignalHandlers();

}  // namespace vesk
