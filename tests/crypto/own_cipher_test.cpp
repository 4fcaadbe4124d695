// The own cipher: key schedule and frame encryption against vectors worked out by hand
// from the algorithm (an independent reference, not this code), and its edge cases.
#include "crypto/own_cipher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/crypto_test_util.hpp"
#include "crypto/segment_cipher.hpp"
#include "support/checksum.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

using testing::Pattern;

constexpr std::size_t kChainWord = 18;  // where the own cipher's block starts in a frame

std::unique_ptr<OwnCipher> MakeCipher(ByteSpan key) {
  auto cipher = OwnCipher::Create(key);
  EXPECT_TRUE(cipher.ok());
  return cipher.ok() ? std::move(cipher).value() : nullptr;
}

std::uint32_t HeadKey(const Bytes& frame) {
  return (std::uint32_t{frame[10]} << 24) | (std::uint32_t{frame[11]} << 16) | (std::uint32_t{frame[14]} << 8) |
         frame[15];
}

// Encrypts frame bytes 18 to the end, as the adc frame does.
void EncryptFrame(OwnCipher& cipher, Bytes& frame) {
  cipher.Encrypt(std::span(frame).subspan(kChainWord), HeadKey(frame));
}
void DecryptFrame(OwnCipher& cipher, Bytes& frame) {
  cipher.Decrypt(std::span(frame).subspan(kChainWord), HeadKey(frame));
}

Bytes KeyBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(OwnCipherKeySchedule, MatchesHandDerivedTables) {
  Bytes long_key;
  for (int i = 1; i <= 255; ++i) long_key.push_back(static_cast<std::uint8_t>(i));
  struct Case {
    const char* name;
    Bytes key;
    std::uint32_t k0, k1, k2, k3, k511, k1023;
    std::uint32_t crc;  // CRC-32 of all 1024 key words, big-endian
  };
  const std::vector<Case> cases = {
      {"vesk", KeyBytes("vesk"), 0x566AF489, 0x79B6FEFC, 0x8CDDC079, 0x548E4F27, 0xA8511B79, 0xED373E0C, 0xA9062D4B},
      // The shortest key: 2 bytes repeated 128 times fill the first 256 bytes.
      {"one byte", KeyBytes("A"), 0xAAC5EF51, 0xD2EC2E21, 0x21E82E90, 0x81DE7AF5, 0x5D92A56D, 0xAB5CC861, 0xE3FFFEA0},
      // The longest key: length byte and key fill the 256 bytes exactly once.
      {"255 bytes", long_key, 0x5E65D88E, 0xB7C8698C, 0xB2D29329, 0x1BE9B768, 0x56EE1DE6, 0x0B361B87, 0x0893F49A},
      {"17 bytes", KeyBytes("secret password 1"), 0x4A1EEF6E, 0x655632CB, 0xD7E2883A, 0x7F0B9F69, 0xF71F4226,
       0x32455C09, 0xA7D734C5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cipher = MakeCipher(c.key);
    ASSERT_NE(cipher, nullptr);
    const auto& k = cipher->key_words();
    EXPECT_EQ(k[0], c.k0);
    EXPECT_EQ(k[1], c.k1);
    EXPECT_EQ(k[2], c.k2);
    EXPECT_EQ(k[3], c.k3);
    EXPECT_EQ(k[511], c.k511);
    EXPECT_EQ(k[1023], c.k1023);
    Bytes words;
    for (std::uint32_t w : k) AppendBe32(words, w);
    EXPECT_EQ(Crc32(words), c.crc);
  }
}

TEST(OwnCipherKeySchedule, RefusesEmptyAndOverlongKeys) {
  EXPECT_EQ(OwnCipher::Create({}).status(), Status::Msg(29));
  EXPECT_EQ(OwnCipher::Create(Bytes(256, 'x')).status(), Status::Msg(29));
  EXPECT_TRUE(OwnCipher::Create(Bytes(255, 'x')).ok());
  EXPECT_TRUE(OwnCipher::Create(Bytes(1, 0)).ok());
}

class OwnCipherTest : public ::testing::Test {
 protected:
  std::unique_ptr<OwnCipher> cipher_ = MakeCipher(KeyBytes("vesk"));
};

TEST_F(OwnCipherTest, EncryptsFramesAsWorkedOut) {
  // Frames of 26 + n bytes, Pattern(26 + n, n); expected frame bytes 18 to the end.
  // n = 5 is the shortest encrypted segment (no group, a last word of one byte); 28 fills
  // exactly one group; 37 a group, two words and a last word of one byte.
  struct Case {
    std::size_t n;
    const char* expected;
  };
  const Case cases[] = {
      {5, "D8C26D67C319F3285E37167ACD"},
      {12, "48569AF02BDE81FB8FD2706187ACFBB664DC90E7"},
      {28, "74865E80DE27F491CE5E06A0A7FADCFAEF43F8AE4BCDA71BE674EB25488B42922DC93552"},
      {37, "FA26AB1EB1B4A1C29439A63C30FF660513 9085BF555E763C96BEFA25A15BD08F167BC1A5CE84D4125E0CEDC0E7"},
      {64,
       "FC66C1AFEEC7C52956F62166CA2887E1FF5C63B5F73C3548 5121B74C7294C5BA139B2E16D2DEC3D63A50C5E770F5466B"
       "EB28BD19B8EC9211E55D18491C5A74B4FF72D130AA2542AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n));
    const Bytes plain = Pattern(26 + c.n, static_cast<std::uint32_t>(c.n));
    Bytes frame = plain;
    EncryptFrame(*cipher_, frame);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + kChainWord), Bytes(plain.begin(), plain.begin() + kChainWord));
    EXPECT_EQ(Bytes(frame.begin() + kChainWord, frame.end()), testing::Hex(c.expected));
    DecryptFrame(*cipher_, frame);
    EXPECT_EQ(frame, plain);
  }
}

TEST_F(OwnCipherTest, EncryptsLongFramesAsWorkedOut) {
  // CRC-32 of the whole encrypted frame Pattern(26 + n, 1).
  const std::pair<std::size_t, std::uint32_t> cases[] = {{1000, 0xB37D3901}, {65536, 0xFF48244B}};
  for (const auto& [n, crc] : cases) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const Bytes plain = Pattern(26 + n, 1);
    Bytes frame = plain;
    EncryptFrame(*cipher_, frame);
    EXPECT_EQ(Crc32(frame), crc);
    DecryptFrame(*cipher_, frame);
    EXPECT_EQ(frame, plain);
  }
}

TEST_F(OwnCipherTest, LeavesSegmentsOfAtMostFourBytesPlain) {
  for (std::size_t n = 0; n <= 4; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const Bytes plain = Pattern(26 + n, 7);
    Bytes frame = plain;
    EncryptFrame(*cipher_, frame);
    EXPECT_EQ(frame, plain);
    DecryptFrame(*cipher_, frame);
    EXPECT_EQ(frame, plain);
  }
}

TEST_F(OwnCipherTest, RoundTripsEveryLengthAndLeavesTheTableAsItWas) {
  const std::array<std::uint32_t, kOwnCipherEntries> before = cipher_->key_words();
  for (std::size_t n = 0; n <= 300; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const Bytes plain = Pattern(26 + n, static_cast<std::uint32_t>(n) + 100);
    Bytes first = plain;
    EncryptFrame(*cipher_, first);
    if (n > 4) {
      EXPECT_NE(first, plain);
    }
    // The working words were restored: encrypting again gives the same bytes.
    Bytes second = plain;
    EncryptFrame(*cipher_, second);
    EXPECT_EQ(second, first);
    DecryptFrame(*cipher_, first);
    EXPECT_EQ(first, plain);
  }
  EXPECT_EQ(cipher_->key_words(), before);
}

TEST_F(OwnCipherTest, WritesNothingOutsideItsBlock) {
  // A block whose last word is cut: the bytes behind it belong to someone else.
  Bytes frame = Pattern(26 + 41 + 3, 9);
  const Bytes behind(frame.end() - 3, frame.end());
  auto block = std::span(frame).subspan(kChainWord, frame.size() - kChainWord - 3);
  cipher_->Encrypt(block, 0x12345678);
  EXPECT_EQ(Bytes(frame.end() - 3, frame.end()), behind);
  cipher_->Decrypt(block, 0x12345678);
  EXPECT_EQ(frame, Pattern(26 + 41 + 3, 9));
}

TEST_F(OwnCipherTest, ChainWordChangesTheWholeSegment) {
  // Equal data, another chain word (frame bytes 18..21): the refresh differs, so the
  // encrypted data differ as well, not only the chain word.
  const Bytes plain = Pattern(26 + 200, 3);
  Bytes a = plain;
  Bytes b = plain;
  b[21] ^= 0x01;
  EncryptFrame(*cipher_, a);
  EncryptFrame(*cipher_, b);
  std::size_t differing = 0;
  for (std::size_t i = 26 + 32; i < a.size(); ++i) differing += a[i] != b[i];
  EXPECT_GT(differing, (a.size() - 58) * 9 / 10);
}

TEST_F(OwnCipherTest, HeadIsKeyedByFrameBytes10_11_14_15Only) {
  const Bytes plain = Pattern(26 + 50, 4);
  Bytes reference = plain;
  EncryptFrame(*cipher_, reference);
  for (std::size_t pos = 0; pos < kChainWord; ++pos) {
    SCOPED_TRACE("frame byte " + std::to_string(pos));
    Bytes frame = plain;
    frame[pos] ^= 0x40;
    EncryptFrame(*cipher_, frame);
    const bool keys_head = pos == 10 || pos == 11 || pos == 14 || pos == 15;
    EXPECT_EQ(Bytes(frame.begin() + kChainWord, frame.end()) == Bytes(reference.begin() + kChainWord, reference.end()),
              !keys_head);
  }
}

TEST_F(OwnCipherTest, AnotherKeyDoesNotDecrypt) {
  auto other = MakeCipher(KeyBytes("vesl"));
  const Bytes plain = Pattern(26 + 100, 5);
  Bytes frame = plain;
  EncryptFrame(*cipher_, frame);
  DecryptFrame(*other, frame);
  std::size_t equal = 0;
  for (std::size_t i = kChainWord; i < frame.size(); ++i) equal += frame[i] == plain[i];
  EXPECT_LT(equal, 10u);
}

TEST(OwnSegmentCipher, EncryptsFromTheChainWord) {
  auto made = CreateSegmentCipher(0x10, AsBytes("vesk"));
  ASSERT_TRUE(made.ok());
  SegmentCipher& cipher = **made;
  EXPECT_EQ(cipher.mode(), CryptMode::kOwn);
  auto own = MakeCipher(KeyBytes("vesk"));

  const Bytes plain = Pattern(26 + 37, 37);
  Bytes expected = plain;
  EncryptFrame(*own, expected);
  Bytes frame = plain;
  SegmentSeal seal;
  seal.tag[0] = 1;
  // The binding (member number, segment record) plays no part in the own cipher.
  const Bytes record = {0xB8, 0x30, 0x05};
  const SegmentBinding first{1, record, 0, {}};
  const SegmentBinding other{9, {}, 3, {}};
  ASSERT_EQ(cipher.Encrypt(frame, first, seal), Status::Ok());
  EXPECT_EQ(frame, expected);
  EXPECT_EQ(seal.tag, SegmentSeal{}.tag);
  KeyFailure failure = KeyFailure::kNone;
  ASSERT_EQ(cipher.Decrypt(frame, other, seal, failure), Status::Ok());
  EXPECT_EQ(frame, plain);

  Bytes short_frame(25, 0);
  EXPECT_EQ(cipher.Encrypt(short_frame, first, seal), Status::Internal());
  EXPECT_EQ(cipher.Decrypt(short_frame, first, seal, failure), Status::Internal());
  // The own cipher authenticates no trailers.
  std::array<std::uint8_t, kTrailerAuthSize> value{};
  EXPECT_EQ(cipher.SealTrailer(TrailerKind::kMember, Bytes(45, 0), {}, value), Status::Internal());
  EXPECT_EQ(cipher.CheckTrailer(TrailerKind::kFile, Bytes(45, 0), {}, value), Status::Internal());
}

}  // namespace
}  // namespace vesk
