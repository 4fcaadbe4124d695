// veskcmd: the launcher's program entry; the launcher itself is in the launcher library.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "launcher/launcher.hpp"
#include "support/support_files.hpp"

int main(int argc, char** argv) {
  try {
    vesk::launcher::LauncherSetup setup;
    setup.called_as = argc > 0 && argv[0] != nullptr ? argv[0] : "veskcmd";
    // The system's name of the running program: right also when the launcher was started
    // through a symbolic link or the search path.
    setup.own_path = vesk::SetProgramPath({}).ok() ? vesk::ProgramPath() : setup.called_as;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vesk::launcher::RunLauncher(args, setup);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "*ERROR* %s\n", e.what());
  }
  return -3;
}
