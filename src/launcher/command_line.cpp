// Switch scan of the launcher.
#include "launcher/command_line.hpp"

#include <strings.h>

namespace vesk::launcher {
namespace {

bool Is(const std::string& arg, const char* name) { return strcasecmp(arg.c_str(), name) == 0; }

}  // namespace

ScannedArguments ScanArguments(const std::vector<std::string>& args) {
  ScannedArguments scan;
  Switches& s = scan.switches;
  for (const std::string& arg : args) {
    if (!arg.empty() && arg[0] == '!') break;
    if (Is(arg, "/newcon")) {
      s.newcon = true;
    } else if (Is(arg, "/nowait")) {
      s.nowait = true;
    } else if (Is(arg, "/nocon")) {
      s.nocon = true;
    } else if (Is(arg, "/nopause")) {
      s.nopause = true;
    } else if (Is(arg, "/stat")) {
      s.stat = true;
    } else {
      scan.pass_through.push_back(arg);
    }
  }
  return scan;
}

bool IsRegistrationCall(const std::vector<std::string>& args) {
  return args.size() == 1 && Is(args[0], "/reg");
}

}  // namespace vesk::launcher
