// Switch scan of the launcher.
#include "launcher/command_line.hpp"

#include <strings.h>

namespace vesk::launcher {
namespace {

// The whole argument must match a switch name, ignoring ASCII letter case: "/NoWait" matches
// "/nowait", but "/nowaitx" is no switch and is passed on.
bool Is(const std::string& arg, const char* name) { return strcasecmp(arg.c_str(), name) == 0; }

// The German texts keep to ASCII, as the launcher's other German texts do.
constexpr SwitchEntry kSwitches[] = {
    {"/newcon", &Switches::newcon, "vesk4 runs in a new terminal window (needs a display)",
     "vesk4 laeuft in einem neuen Terminalfenster (braucht eine Anzeige)"},
    {"/nowait", &Switches::nowait, "veskcmd does not wait for vesk4 to end",
     "veskcmd wartet nicht auf das Ende von vesk4"},
    {"/nocon", &Switches::nocon, "vesk4 runs without a terminal, its standard streams on /dev/null",
     "vesk4 laeuft ohne Terminal, seine Standardkanaele auf /dev/null"},
    {"/nopause", &Switches::nopause, "no key is awaited at the end", "am Ende wird auf keine Taste gewartet"},
    {"/stat", &Switches::stat, "the run statistics of vesk4 follow: times, input and output, memory",
     "die Laufstatistik von vesk4 folgt: Zeiten, Ein- und Ausgabe, Speicher"},
};

}  // namespace

// The help and the manual page list the switches in this order.
std::span<const SwitchEntry> SwitchTable() { return kSwitches; }

ScannedArguments ScanArguments(const std::vector<std::string>& args) {
  ScannedArguments scan;
  for (const std::string& arg : args) {
    // The '!' test comes before the switch lookup, so switches after such an argument are not set
    // either. An empty argument matches no name and is passed on.
    if (!arg.empty() && arg[0] == '!') break;
    const SwitchEntry* found = nullptr;
    for (const SwitchEntry& e : kSwitches) {
      if (Is(arg, e.name)) found = &e;
    }
    if (found != nullptr) {
      // Sets the member of scan.switches that the entry points to; a repeated switch, such as
      // "/stat /STAT", only sets it again.
      scan.switches.*(found->flag) = true;
    } else {
      scan.pass_through.push_back(arg);
    }
  }
  return scan;
}

// With other arguments beside it, "/reg" matches no table entry, so ScanArguments passes it
// through to the main program.
bool IsRegistrationCall(const std::vector<std::string>& args) { return args.size() == 1 && Is(args[0], "/reg"); }

}  // namespace vesk::launcher
