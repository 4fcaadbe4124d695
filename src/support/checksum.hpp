// Checksums of the container framing, the cipher key schedule and the definition file:
// CRC-16/X-25, CRC-32 (IEEE 802.3), the 16-bit rotating block checksum, the scrambling
// variants of both CRCs, which encrypt or decrypt the bytes they run over with the CRC's
// own running value, and a sampled CRC-32. All are pure and table-driven.
#pragma once

#include <cstdint>
#include <span>

#include "support/bytes.hpp"

namespace vesk {

// CRC-16/X-25: reflected polynomial 0x8408, start 0xFFFF, final XOR 0xFFFF.
std::uint16_t Crc16(ByteSpan data);

// CRC-32 of IEEE 802.3: reflected polynomial 0xEDB88320, start and final XOR 0xFFFFFFFF.
std::uint32_t Crc32(ByteSpan data);
// Continues a CRC-32 over further data: Crc32Extend(Crc32(a), b) == Crc32(a + b).
std::uint32_t Crc32Extend(std::uint32_t crc, ByteSpan data);

// One raw table step of each CRC, for callers that keep their own running value.
std::uint32_t Crc32Step(std::uint32_t r, std::uint8_t b);
std::uint16_t Crc16Step(std::uint16_t r, std::uint8_t b);

// The block checksum of a block of length L: covers bytes 0 to L-3, the last two bytes
// being where the checksum itself is kept. Start 0xAAAA; each big-endian 16-bit word is
// XORed in and the sum rotated left by one bit; an odd last byte b counts as the word
// b * 256 + 0xAA. REQUIRES: block.size() >= 2 (a shorter block gives 0xAAAA).
std::uint16_t BlockChecksum(ByteSpan block);

// CRC-16/X-25 of the bytes as given; the bytes come back scrambled.
std::uint16_t Crc16Scramble(std::span<std::uint8_t> bytes);
// Restores bytes scrambled by Crc16Scramble; returns the CRC-16/X-25 of the restored bytes.
std::uint16_t Crc16Unscramble(std::span<std::uint8_t> bytes);

// CRC-32 with running value starting at v over the bytes as given, XORed with v at the end;
// the bytes come back scrambled. With v = 0xFFFFFFFF the result is the standard CRC-32.
std::uint32_t Crc32Scramble(std::span<std::uint8_t> bytes, std::uint32_t v);
std::uint32_t Crc32Unscramble(std::span<std::uint8_t> bytes, std::uint32_t v);

// The fixed start value of the sampled CRC-32, the same for writer and reader.
inline constexpr std::uint32_t kSampledCrcStart = 0x56455334u;  // "VES4"
// CRC-32 over every 30th byte from the offsets 25, 20, 15, 10, 5 and 0 (each used when
// offset + 2 fits the length), then the last byte once more; XORed with 0xFFFFFFFF.
std::uint32_t SampledCrc32(ByteSpan data);

}  // namespace vesk
