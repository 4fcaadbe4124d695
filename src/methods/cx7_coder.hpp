// Nibble letters of the cx7 frame: every header byte of a cx7 segment is written as two
// letters A..P of the character set (high nibble, low nibble).
#pragma once

#include <array>
#include <cstdint>

#include "methods/method.hpp"

namespace vesk {

class NibbleLetters {
 public:
  explicit NibbleLetters(Charset charset);
  // The letter of the high and of the low four bits of b.
  std::uint8_t High(std::uint8_t b) const { return high_[b]; }
  std::uint8_t Low(std::uint8_t b) const { return low_[b]; }
  // The byte that a pair of letters stands for; a character that is no letter counts 0.
  std::uint8_t Join(std::uint8_t high, std::uint8_t low) const {
    return static_cast<std::uint8_t>(high_value_[high] | low_value_[low]);
  }

 private:
  std::array<std::uint8_t, 256> high_{};
  std::array<std::uint8_t, 256> low_{};
  std::array<std::uint8_t, 256> high_value_{};
  std::array<std::uint8_t, 256> low_value_{};
};

}  // namespace vesk
