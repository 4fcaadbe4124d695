// The method codes: the low four bits of the container's mode word, and the value the mode
// keyword stores in the parameter record and the control block.
#pragma once

#include <cstdint>

namespace vesk {

enum class MethodCode : std::uint8_t {
  kCx8 = 0,
  kCx7 = 1,
  kVr8 = 2,
  kAdc = 3,
  kNdc = 4,
  kZstd = 6,  // this build's own method (zstd_method.hpp); a reader of the described format refuses it
  kDc8 = 8,
  kDc8Alt = 9,  // identical to kDc8 here; the container tells the two apart
};

// The method code as the parameter record and the control block store it.
constexpr std::int32_t StoredMethodCode(MethodCode m) { return static_cast<std::int32_t>(m); }

}  // namespace vesk
