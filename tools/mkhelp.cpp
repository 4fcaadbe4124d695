// mkhelp: writes the manual pages and the bash completion, made from vesk4's keyword tables,
// the launcher's switch table and the site defaults of the definition file built beside.
//
//   mkhelp DEFINITION.dat VESK4.1 VESKCMD.1 COMPLETION
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "launcher/command_line.hpp"
#include "launcher/texts.hpp"
#include "params/help.hpp"
#include "support/support_files.hpp"

namespace {

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::cerr << "mkhelp: cannot write " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: mkhelp DEFINITION.dat VESK4.1 VESKCMD.1 COMPLETION\n";
    return 2;
  }
  // The defaults that the manual names are the ones shipped.
  if (!vesk::LoadDefinitionFile(argv[1]).ok()) {
    std::cerr << "mkhelp: cannot load " << argv[1] << "\n";
    return 1;
  }
  std::vector<std::string> switches;
  for (const auto& s : vesk::launcher::SwitchTable()) switches.emplace_back(s.name);
  const bool ok = WriteText(argv[2], vesk::ManPage()) && WriteText(argv[3], vesk::launcher::ManPage()) &&
                  WriteText(argv[4], vesk::BashCompletion(switches));
  return ok ? 0 : 1;
}
