// Writes the attacker's containers and the table of their outcomes into a directory, for the
// Python tests: attack_cases <vesk4 program> <directory>.
#include <cstdio>
#include <string>

#include "crypto/attack_cases.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: attack_cases <vesk4 program> <directory>\n");
    return 2;
  }
  const std::string failure = vesk::testing::attack::MakeAttackCases(argv[1], argv[2]);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  return 0;
}
