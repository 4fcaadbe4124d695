// The one failure that is raised instead of returned: a condition after which the program
// cannot go on (the buffered writer's "Illegal WriteLen", a write larger than its buffer
// allows, which only a fault of the program can cause). The program's entry point ends the
// run with exit code -3; the library turns it into a failed status at its boundary. A write
// the system refuses (a full disk, a closed pipe) is not one of them: it is the system's
// error, returned like any other.
#pragma once

#include <stdexcept>
#include <string>

namespace vesk {

class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace vesk
