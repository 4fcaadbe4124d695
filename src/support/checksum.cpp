// Table-driven CRC-16/X-25, CRC-32, the block checksum and the scrambling variants.
#include "support/checksum.hpp"

#include <array>
#include <cstring>

namespace vesk {
namespace {

constexpr std::array<std::uint32_t, 256> MakeReflectedTable(std::uint32_t poly) {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ poly : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr auto kCrc16Table = MakeReflectedTable(0x8408u);
constexpr auto kCrc32Table = MakeReflectedTable(0xEDB88320u);
static_assert(kCrc32Table[1] == 0x77073096u);

}  // namespace

std::uint16_t Crc16Step(std::uint16_t r, std::uint8_t b) {
  return static_cast<std::uint16_t>(kCrc16Table[(r ^ b) & 0xFFu] ^ (r >> 8));
}

std::uint32_t Crc32Step(std::uint32_t r, std::uint8_t b) {
  return kCrc32Table[(r ^ b) & 0xFFu] ^ (r >> 8);
}

std::uint16_t Crc16(ByteSpan data) {
  std::uint16_t r = 0xFFFF;
  for (std::uint8_t b : data) r = Crc16Step(r, b);
  return static_cast<std::uint16_t>(r ^ 0xFFFFu);
}

std::uint32_t Crc32Extend(std::uint32_t crc, ByteSpan data) {
  std::uint32_t r = crc ^ 0xFFFFFFFFu;
  for (std::uint8_t b : data) r = Crc32Step(r, b);
  return r ^ 0xFFFFFFFFu;
}

std::uint32_t Crc32(ByteSpan data) {
  if (data.empty()) return 0;
  return Crc32Extend(0, data);
}

// s = rotl16(s ^ word) for every big-endian word. The rotation is linear over XOR and
// rotl16^16 is the identity, so 16 words starting at state s end at s ^ (XOR over j of
// rotl16^(16-j)(word j)): the chunks of 32 bytes only need their words XOR-ed together
// position by position (eight bytes at a time), and the rotations are applied once at the end.
std::uint16_t BlockChecksum(ByteSpan block) {
  std::uint32_t s = 0xAAAA;
  auto mix = [&s](std::uint32_t word) {
    s ^= word;
    s = ((s << 1) | (s >> 15)) & 0xFFFFu;
  };
  if (block.size() < 2) return static_cast<std::uint16_t>(s);
  const std::size_t n = block.size() - 2;
  const std::uint8_t* p = block.data();
  std::size_t i = 0;
  if (n >= 32) {
    std::uint64_t acc[4] = {0, 0, 0, 0};
    for (; i + 32 <= n; i += 32) {
      for (std::size_t k = 0; k < 4; ++k) {
        std::uint64_t v;
        std::memcpy(&v, p + i + 8 * k, sizeof v);
        acc[k] ^= v;
      }
    }
    std::uint8_t folded[32];
    std::memcpy(folded, acc, sizeof folded);
    std::uint32_t f = 0;
    for (std::size_t j = 0; j < 16; ++j) {
      const std::uint32_t w = ReadBe16(folded + 2 * j);
      const unsigned r = static_cast<unsigned>(16 - j) & 15u;
      f ^= ((w << r) | (w >> ((16 - r) & 15u))) & 0xFFFFu;
    }
    s ^= f;
  }
  for (; i + 1 < n; i += 2) mix(ReadBe16(p + i));
  if (i < n) mix((std::uint32_t{p[i]} << 8) + 0xAAu);
  return static_cast<std::uint16_t>(s);
}

std::uint16_t Crc16Scramble(std::span<std::uint8_t> bytes) {
  std::uint16_t r = 0xFFFF;
  for (std::uint8_t& x : bytes) {
    const std::uint8_t b = x;
    const auto k = static_cast<std::uint8_t>(r >> 8);
    r = Crc16Step(r, b);
    x = static_cast<std::uint8_t>(b ^ k);
  }
  return static_cast<std::uint16_t>(r ^ 0xFFFFu);
}

std::uint16_t Crc16Unscramble(std::span<std::uint8_t> bytes) {
  std::uint16_t r = 0xFFFF;
  for (std::uint8_t& x : bytes) {
    const auto k = static_cast<std::uint8_t>(r >> 8);
    const auto b = static_cast<std::uint8_t>(x ^ k);
    x = b;
    r = Crc16Step(r, b);
  }
  return static_cast<std::uint16_t>(r ^ 0xFFFFu);
}

std::uint32_t Crc32Scramble(std::span<std::uint8_t> bytes, std::uint32_t v) {
  std::uint32_t r = v;
  for (std::uint8_t& x : bytes) {
    const std::uint8_t b = x;
    const auto k = static_cast<std::uint8_t>(r >> 8);
    r = Crc32Step(r, b);
    x = static_cast<std::uint8_t>(b ^ k);
  }
  return r ^ v;
}

std::uint32_t Crc32Unscramble(std::span<std::uint8_t> bytes, std::uint32_t v) {
  std::uint32_t r = v;
  for (std::uint8_t& x : bytes) {
    const auto k = static_cast<std::uint8_t>(r >> 8);
    const auto b = static_cast<std::uint8_t>(x ^ k);
    x = b;
    r = Crc32Step(r, b);
  }
  return r ^ v;
}

std::uint32_t SampledCrc32(ByteSpan data) {
  std::uint32_t r = kSampledCrcStart;
  const std::size_t n = data.size();
  for (std::size_t o : {25u, 20u, 15u, 10u, 5u, 0u}) {
    if (o + 2 > n) continue;
    for (std::size_t i = o; i < n; i += 30) r = Crc32Step(r, data[i]);
  }
  if (n > 0) r = Crc32Step(r, data[n - 1]);
  return r ^ 0xFFFFFFFFu;
}

}  // namespace vesk
