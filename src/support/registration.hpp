// Registration with the system ("/reg"): a symbolic link to the program in the system's
// command directory, and the program's directory on the search path of login shells
// through a profile script. Both programs use it with their own path.
#pragma once

#include <cstdio>
#include <string>

namespace vesk {

struct RegistrationPlaces {
  std::string root = "/";                                // tests point this at a temporary root
  std::string command_directory = "usr/local/bin";       // below root
  std::string profile_script = "etc/profile.d/vesk.sh";  // below root
};

// Links <root>/usr/local/bin/<program name> to the program; 0 or the errno of the failing
// call. On success prints "Command link set: <directory>" and "<link>=<program>".
int RegisterAppPath(const std::string& program_path, const RegistrationPlaces& places = {}, std::FILE* out = stdout);
// Adds the program's directory to the PATH set by the profile script, once; 0 or errno.
// On success (also when the directory was already there) prints "Environment set:
// <script>" and "<script>: PATH".
int AddToSystemPath(const std::string& program_path, const RegistrationPlaces& places = {}, std::FILE* out = stdout);

// Both steps, the second only after the first succeeded; the status of the last step run.
int RegisterProgram(const std::string& program_path, const RegistrationPlaces& places = {}, std::FILE* out = stdout);

}  // namespace vesk
