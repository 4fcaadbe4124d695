// Table-driven CRC-16/X-25, CRC-32, the block checksum and the scrambling variants.
#include "support/checksum.hpp"

#include <array>
#include <cstddef>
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

// ---- Scrambling in lanes ----------------------------------------------------------------
//
// A scrambling step is r' = A(r) ^ T[y] with a map A that is linear over XOR (the table
// is: T[a ^ b] == T[a] ^ T[b]) and y the byte that drives the CRC: the clear byte when
// scrambling, where A(r) = T[r & FF] ^ (r >> 8); the scrambled byte when restoring, where
// the clear byte is y ^ (r >> 8 & FF) and so A(r) = T[(r ^ (r >> 8)) & FF] ^ (r >> 8).
// Every byte's key hangs on the value before it, one table look-up after another. Instead
// the value at three later points is found first, eight bytes per step from tables of A^8
// and of A^k(T[y]) (look-ups that do not wait on each other), and the four parts are then
// scrambled side by side, so that four chains of look-ups overlap.

enum class Drive { kClear, kScrambled };

constexpr std::uint32_t LinearStep(Drive d, std::uint32_t r) {
  return d == Drive::kClear ? kCrc32Table[r & 0xFFu] ^ (r >> 8) : kCrc32Table[(r ^ (r >> 8)) & 0xFFu] ^ (r >> 8);
}

struct JumpTables {
  std::uint32_t state[4][256];  // A^8 of byte k of the value
  std::uint32_t input[8][256];  // A^(7-j)(T[y]) of the j'th of eight bytes
};

constexpr JumpTables MakeJumpTables(Drive d) {
  JumpTables t{};
  for (std::uint32_t v = 0; v < 256; ++v) {
    for (unsigned k = 0; k < 4; ++k) {
      std::uint32_t r = v << (8 * k);
      for (int i = 0; i < 8; ++i) r = LinearStep(d, r);
      t.state[k][v] = r;
    }
    std::uint32_t r = kCrc32Table[v];
    for (int j = 7; j >= 0; --j) {
      t.input[j][v] = r;
      r = LinearStep(d, r);
    }
  }
  return t;
}

constexpr JumpTables kClearJump = MakeJumpTables(Drive::kClear);
constexpr JumpTables kScrambledJump = MakeJumpTables(Drive::kScrambled);

// The running value after the bytes p[0..n), n a multiple of 8, from r.
std::uint32_t Jump(const JumpTables& t, std::uint32_t r, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 8, p += 8) {
    r = t.state[0][r & 0xFFu] ^ t.state[1][(r >> 8) & 0xFFu] ^ t.state[2][(r >> 16) & 0xFFu] ^ t.state[3][r >> 24] ^
        t.input[0][p[0]] ^ t.input[1][p[1]] ^ t.input[2][p[2]] ^ t.input[3][p[3]] ^ t.input[4][p[4]] ^
        t.input[5][p[5]] ^ t.input[6][p[6]] ^ t.input[7][p[7]];
  }
  return r;
}

inline void ScrambleByte(std::uint32_t& r, std::uint8_t& x) {
  const std::uint8_t b = x;
  const auto k = static_cast<std::uint8_t>(r >> 8);
  r = kCrc32Table[(r ^ b) & 0xFFu] ^ (r >> 8);
  x = static_cast<std::uint8_t>(b ^ k);
}

inline void UnscrambleByte(std::uint32_t& r, std::uint8_t& x) {
  const auto b = static_cast<std::uint8_t>(x ^ (r >> 8));
  r = kCrc32Table[(r ^ b) & 0xFFu] ^ (r >> 8);
  x = b;
}

// Below this length the parts would be too short to pay for finding their start values.
constexpr std::size_t kLaneMinimum = 256;

template <Drive kDrive>
std::uint32_t Crc32ScrambleLanes(std::span<std::uint8_t> bytes, std::uint32_t v) {
  const JumpTables& t = kDrive == Drive::kClear ? kClearJump : kScrambledJump;
  auto step = [](std::uint32_t& r, std::uint8_t& x) {
    if constexpr (kDrive == Drive::kClear) {
      ScrambleByte(r, x);
    } else {
      UnscrambleByte(r, x);
    }
  };
  std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  std::uint32_t r = v;
  if (n < kLaneMinimum) {
    for (std::size_t i = 0; i < n; ++i) step(r, p[i]);
    return r ^ v;
  }
  // Parts 0..2 of c bytes (a multiple of 8), part 3 of the rest.
  const std::size_t c = (n / 4) & ~std::size_t{7};
  std::uint32_t r1 = Jump(t, r, p, c);
  std::uint32_t r2 = Jump(t, r1, p + c, c);
  std::uint32_t r3 = Jump(t, r2, p + 2 * c, c);
  std::uint8_t* p1 = p + c;
  std::uint8_t* p2 = p + 2 * c;
  std::uint8_t* p3 = p + 3 * c;
  for (std::size_t i = 0; i < c; ++i) {
    step(r, p[i]);
    step(r1, p1[i]);
    step(r2, p2[i]);
    step(r3, p3[i]);
  }
  for (std::size_t i = 4 * c; i < n; ++i) step(r3, p[i]);
  return r3 ^ v;
}

}  // namespace

std::uint16_t Crc16Step(std::uint16_t r, std::uint8_t b) {
  return static_cast<std::uint16_t>(kCrc16Table[(r ^ b) & 0xFFu] ^ (r >> 8));
}

std::uint32_t Crc32Step(std::uint32_t r, std::uint8_t b) { return kCrc32Table[(r ^ b) & 0xFFu] ^ (r >> 8); }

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
  return Crc32ScrambleLanes<Drive::kClear>(bytes, v);
}

std::uint32_t Crc32Unscramble(std::span<std::uint8_t> bytes, std::uint32_t v) {
  return Crc32ScrambleLanes<Drive::kScrambled>(bytes, v);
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
