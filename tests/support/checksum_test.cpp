// Checksums: published check values, hand-derived block checksums, scrambling round trips.
#include "support/checksum.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vesk {
namespace {

const ByteSpan kCheck = AsBytes("123456789");

TEST(ChecksumTest, PublishedCheckValues) {
  EXPECT_EQ(Crc16(kCheck), 0x906E);       // CRC-16/X-25
  EXPECT_EQ(Crc32(kCheck), 0xCBF43926u);  // CRC-32/IEEE
  EXPECT_EQ(Crc32({}), 0u);
  EXPECT_EQ(Crc32Extend(Crc32(AsBytes("1234")), AsBytes("56789")), 0xCBF43926u);
}

TEST(ChecksumTest, BlockChecksumByHand) {
  struct Case {
    Bytes block;  // the last two bytes are the checksum's own place
    std::uint16_t expected;
  };
  const Case cases[] = {
      {{0x00, 0x00}, 0xAAAA},                    // no data
      {{0x12, 0x34, 0, 0}, 0x713D},              // AAAA^1234=B89E, rotated left: 713D
      {{0x12, 0, 0}, 0x7001},                    // odd: word 12AA; AAAA^12AA=B800 -> 7001
      {{0xAA, 0xAA, 0xAA, 0xAA, 0, 0}, 0x5555},  // AAAA^AAAA=0, rotated 0; 0^AAAA rotated: 5555
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.block));
    EXPECT_EQ(BlockChecksum(c.block), c.expected);
  }
}

// The block checksum folds 32-byte chunks at once; it must give what the word-by-word rule
// gives (s = rotl16(s ^ big-endian word), an odd last byte completed with AA) for every
// length around the chunk size and at every alignment.
TEST(ChecksumTest, BlockChecksumMatchesTheWordByWordRule) {
  auto by_rule = [](ByteSpan block) {
    std::uint32_t s = 0xAAAA;
    if (block.size() < 2) return static_cast<std::uint16_t>(s);
    const std::size_t n = block.size() - 2;
    for (std::size_t i = 0; i < n; i += 2) {
      const std::uint32_t w = (std::uint32_t{block[i]} << 8) | (i + 1 < n ? block[i + 1] : 0xAAu);
      s ^= w;
      s = ((s << 1) | (s >> 15)) & 0xFFFFu;
    }
    return static_cast<std::uint16_t>(s);
  };
  std::mt19937 rng(11);
  Bytes data(4096 + 8);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t len = 0; len < 200; ++len) {
      const ByteSpan block(data.data() + offset, len);
      SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << len);
      ASSERT_EQ(BlockChecksum(block), by_rule(block));
    }
  }
  for (std::size_t len : {4096u, 4095u, 4064u, 4066u}) {
    const ByteSpan block(data.data() + 3, len);
    SCOPED_TRACE(len);
    EXPECT_EQ(BlockChecksum(block), by_rule(block));
  }
}

// The CRC-32 scrambling works on long inputs in parts side by side; it must give exactly
// what the byte-by-byte rule gives (key = bits 8..15 of the running value before the byte,
// the CRC driven by the clear byte), bytes and result, for lengths around the part sizes,
// every start value and alignment, both ways.
TEST(ChecksumTest, Crc32ScramblingMatchesTheByteByByteRule) {
  auto step = [](std::uint32_t r, std::uint8_t clear) {
    for (int k = 0; k < 8; ++k) {
      const bool low = ((r ^ clear) & 1u) != 0;
      r >>= 1;
      clear = static_cast<std::uint8_t>(clear >> 1);
      if (low) r ^= 0xEDB88320u;
    }
    return r;
  };
  auto scramble_by_rule = [&step](Bytes& bytes, std::uint32_t v) {
    std::uint32_t r = v;
    for (auto& x : bytes) {
      const std::uint8_t clear = x;
      x = static_cast<std::uint8_t>(clear ^ (r >> 8));
      r = step(r, clear);
    }
    return r ^ v;
  };
  std::mt19937 rng(19);
  Bytes data(70000 + 8);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  std::vector<std::size_t> lengths;
  for (std::size_t len = 0; len < 300; ++len) lengths.push_back(len);
  for (std::size_t len : {1023u, 1024u, 1025u, 1031u, 1032u, 1033u, 4096u, 65535u, 65536u, 70000u}) {
    lengths.push_back(len);
  }
  for (std::uint32_t v : {0xFFFFFFFFu, 0u, 0x12345678u}) {
    for (std::size_t len : lengths) {
      const std::size_t offset = len % 8;
      SCOPED_TRACE(::testing::Message() << "v " << v << " length " << len);
      const Bytes clear(data.begin() + static_cast<std::ptrdiff_t>(offset),
                        data.begin() + static_cast<std::ptrdiff_t>(offset + len));
      Bytes want = clear;
      const std::uint32_t want_crc = scramble_by_rule(want, v);
      Bytes got = clear;
      ASSERT_EQ(Crc32Scramble(got, v), want_crc);
      ASSERT_EQ(got, want);
      ASSERT_EQ(Crc32Unscramble(got, v), want_crc);
      ASSERT_EQ(got, clear);
    }
  }
}

TEST(ChecksumTest, ScramblingRoundTripsAndKeepsTheCrc) {
  std::mt19937 rng(7);
  for (std::size_t len : {0u, 1u, 2u, 17u, 4096u}) {
    Bytes original(len);
    for (auto& b : original) b = static_cast<std::uint8_t>(rng());
    SCOPED_TRACE(len);

    Bytes b16 = original;
    const std::uint16_t c16 = Crc16Scramble(b16);
    EXPECT_EQ(c16, Crc16(original));
    if (len > 0) {
      EXPECT_EQ(b16[0], original[0] ^ 0xFF);  // the first key byte is FF
    }
    EXPECT_EQ(Crc16Unscramble(b16), c16);
    EXPECT_EQ(b16, original);

    for (std::uint32_t v : {0xFFFFFFFFu, 0x12345678u}) {
      Bytes b32 = original;
      const std::uint32_t c32 = Crc32Scramble(b32, v);
      if (v == 0xFFFFFFFFu) {
        EXPECT_EQ(c32, len ? Crc32(original) : 0u);
      }
      if (len > 1) {
        EXPECT_NE(b32, original);
      }
      EXPECT_EQ(Crc32Unscramble(b32, v), c32);
      EXPECT_EQ(b32, original);
    }
  }
}

TEST(ChecksumTest, SampledCrcTakesEveryThirtiethByteFromSixOffsets) {
  Bytes data(32);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // Offsets 25, 20, 15, 10, 5 and 0 (then 30), and the last byte once more.
  const Bytes sampled = {data[25], data[20], data[15], data[10], data[5], data[0], data[30], data[31]};
  EXPECT_EQ(SampledCrc32(data), Crc32Extend(kSampledCrcStart ^ 0xFFFFFFFFu, sampled));
  // Fewer than two bytes: only the final update with the last byte.
  const Bytes one = {0x41};
  EXPECT_EQ(SampledCrc32(one), Crc32Extend(kSampledCrcStart ^ 0xFFFFFFFFu, one));
}

}  // namespace
}  // namespace vesk
