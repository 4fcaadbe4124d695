// The one failure that is raised instead of returned: a condition after which the program
// cannot go on (the buffered writer's "FLUSH ERROR" and "Illegal WriteLen"). It is caught
// only by the program's entry point, which ends the run with exit code -3.
#pragma once

#include <stdexcept>
#include <string>

namespace vesk {

class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace vesk
