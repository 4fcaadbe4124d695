// Helpers of the encryption tests: reproducible frame contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/bytes.hpp"
#include "testing/test_util.hpp"

namespace vesk::testing {

// Byte i of a test frame: (7 i^2 + 167 i + 31 seed + 13) mod 256. The golden vectors were
// computed from frames made by the same formula.
inline Bytes Pattern(std::size_t n, std::uint32_t seed) {
  Bytes out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(i * i * 7 + i * 167 + seed * 31 + 13));
  return out;
}

}  // namespace vesk::testing
