// Helpers of the encryption tests: hex strings and reproducible frame contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/bytes.hpp"

namespace vesk::testing {

// Hex digits, spaces ignored. REQUIRES: an even number of digits.
inline Bytes FromHex(std::string_view hex) {
  auto digit = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return static_cast<std::uint8_t>(c - 'A' + 10);
  };
  Bytes out;
  int half = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    if (half < 0) {
      half = digit(c);
    } else {
      out.push_back(static_cast<std::uint8_t>((half << 4) | digit(c)));
      half = -1;
    }
  }
  return out;
}

// Byte i of a test frame: (7 i^2 + 167 i + 31 seed + 13) mod 256. The golden vectors were
// computed from frames made by the same formula.
inline Bytes Pattern(std::size_t n, std::uint32_t seed) {
  Bytes out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(i * i * 7 + i * 167 + seed * 31 + 13));
  return out;
}

}  // namespace vesk::testing
