// The crypt modes: the high nibble of the container's mode word, and the value the crypt
// mode keyword stores in the parameter record and the control block.
#pragma once

#include <cstdint>

namespace vesk {

enum class CryptMode : std::uint8_t { kNone = 0x00, kOwn = 0x10, kAes = 0x20 };

// The crypt mode as the parameter record and the control block store it.
constexpr std::int32_t StoredCryptMode(CryptMode m) { return static_cast<std::int32_t>(m); }

}  // namespace vesk
