// Printing of statuses, for diagnostics and test failures.
#include "support/status.hpp"

#include <cstdio>

namespace vesk {

std::string Status::ToString() const {
  char buf[64];
  if (ok()) return "Status(ok)";
  // All bits of -1 are set, so it is caught here, before the origin branch could print it with
  // origin 0xF.
  if (internal()) return "Status(-1)";
  if (is_os_error()) {
    // 0x0F000002 prints as "Status(0x0F000002: system error 2)".
    std::snprintf(buf, sizeof buf, "Status(0x%08X: system error %u)", raw_, os_error());
  } else if (origin() != Origin::kNone) {
    std::snprintf(buf, sizeof buf, "Status(0x%08X: %u)", raw_, message());
  } else {
    std::snprintf(buf, sizeof buf, "Status(%u)", raw_);
  }
  return buf;
}

}  // namespace vesk
