// The adc frame: its layout built step by step from the checksum primitives, the chain from
// frame to frame, every single-bit flip detected with the error of the first check that
// fails, cuts, and the encrypted frames of both ciphers with the AES frame's trailer.
#include "container/adc_frame.hpp"

#include <gtest/gtest.h>

#include <random>

#include "container_test_util.hpp"
#include "crypto/segment_cipher.hpp"
#include "support/checksum.hpp"

namespace vesk::container {
namespace {

using testing::Hex;
using testing::Text;

Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (std::uint8_t& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

Bytes Frame(FrameChain& chain, const Bytes& data, std::uint32_t d, std::uint16_t p, SegmentCipher* cipher = nullptr,
            const SegmentBinding& binding = {}) {
  Bytes out;
  FrameValues values;
  values.data_length = d;
  values.plane_length = p;
  EXPECT_EQ(BuildFrame(chain, data, values, cipher, out, binding), Status::Ok());
  return out;
}

// A cipher of the crypt mode; AES with a cheap salted key derivation.
std::unique_ptr<SegmentCipher> Cipher(CryptMode mode, const std::string& key) {
  KeyDerivation kdf;
  kdf.cost = KdfSettings::Cheap().write_cost;
  auto made = CreateSegmentCipher(static_cast<std::uint32_t>(mode), AsBytes(key), kdf);
  EXPECT_TRUE(made.ok());
  return made.ok() ? std::move(made).value() : nullptr;
}

// The digest of a member's file header, as salted AES binds segments to it.
const Bytes kHeaderDigest(32, 0xD1);

TEST(AdcFrameTest, LayoutStepByStep) {
  FrameChain chain;
  chain.sequence = 5;
  chain.machine_word = 0x12345678;
  chain.previous_sum = 0x0BADF00D;
  const Bytes data = Text("ABCDEFGH");
  const Bytes frame = Frame(chain, data, 3, 2);
  ASSERT_EQ(frame.size(), 26u + 8 + 4 + 4);
  // Length n + 30, byte 4 zero, D, s, and (machine word XOR s) rotated left by 5:
  // 1234567D << 5 = 468ACFA0, plus its top five bits 00010: 468ACFA2.
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 16), Hex("00 00 00 26 00 00 00 03 00 00 00 05 46 8A CF A2"));
  const std::uint16_t c16 = Crc16(ByteSpan(frame.data(), 16));
  EXPECT_EQ(ReadBe16(&frame[16]), c16);

  // The 16 bytes from frame byte 18 before the CRC-32 scrambled them:
  Bytes region;
  AppendBe32(region, (std::uint32_t{c16} << 16) ^ 5u ^ 0x0BADF00Du);  // chain word
  Bytes tail = data;                                                  // n <= 64: all of it
  tail[0] ^= static_cast<std::uint8_t>(c16 >> 8);
  tail[1] ^= static_cast<std::uint8_t>(c16);
  const std::uint16_t c_prime = Crc16(tail);
  EXPECT_EQ(Crc16Scramble(tail), c_prime);
  // Bytes 22-23 take the 4th- and 3rd-last tail bytes, which take c'; bytes 24-25 (P = 00 02)
  // change places with the last two.
  region.push_back(tail[4]);
  region.push_back(tail[5]);
  region.push_back(tail[6]);
  region.push_back(tail[7]);
  tail[4] = static_cast<std::uint8_t>(c_prime >> 8);
  tail[5] = static_cast<std::uint8_t>(c_prime);
  tail[6] = 0x00;
  tail[7] = 0x02;
  AppendBytes(region, tail);
  const std::uint32_t sum = Crc32(region);
  EXPECT_EQ(Crc32Scramble(region, 0xFFFFFFFFu), sum);
  WriteBe32(region.data(), ReadBe32(region.data()) ^ sum);
  EXPECT_EQ(Bytes(frame.begin() + 18, frame.begin() + 34), region);
  EXPECT_EQ(ReadBe32(&frame[34]), sum);
  EXPECT_EQ(Bytes(frame.end() - 4, frame.end()), Text("VESK"));
  EXPECT_EQ(chain.sequence, 6u);
  EXPECT_EQ(chain.previous_sum, sum);
}

TEST(AdcFrameTest, RoundTripAndChain) {
  FrameChain writer;
  writer.sequence = 0xFFFFFFFE;  // wraps
  writer.machine_word = 0xEFEFEFEF;
  FrameChain reader;
  std::uint32_t sequence = writer.sequence;
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 63u, 64u, 65u, 1000u}) {
    SCOPED_TRACE(n);
    const Bytes data = RandomBytes(n, static_cast<std::uint32_t>(n));
    const std::uint32_t previous = writer.previous_sum;
    Bytes frame = Frame(writer, data, 0xABCDEF, static_cast<std::uint16_t>(n > 1 ? 1 : n));
    EXPECT_EQ(ReadBe32(&frame[8]), sequence++);
    // The chain word carries the previous frame's sum.
    Bytes region(frame.begin() + 18, frame.begin() + 26 + static_cast<std::ptrdiff_t>(n));
    const std::uint32_t sum = ReadBe32(&frame[26 + n]);
    WriteBe32(region.data(), ReadBe32(region.data()) ^ sum);
    EXPECT_EQ(Crc32Unscramble(region, 0xFFFFFFFFu), sum);
    EXPECT_EQ(ReadBe32(region.data()), (std::uint32_t{ReadBe16(&frame[16])} << 16) ^ ReadBe32(&frame[8]) ^ previous);

    ByteSpan back;
    FrameValues values;
    ASSERT_EQ(OpenFrame(frame, false, false, nullptr, reader, back, values), Status::Ok());
    EXPECT_EQ(Bytes(back.begin(), back.end()), data);
    EXPECT_EQ(values.data_length, 0xABCDEFu);
    EXPECT_EQ(values.plane_length, n > 1 ? 1u : n);
    EXPECT_EQ(reader.previous_sum, sum);
  }
}

// The check that each byte of a plain frame falls under.
Status ExpectedError(std::size_t at, std::size_t n) {
  if (at < 18) return kSegmentHeaderChecksumError;  // c16 covers 0..15 and is 16..17
  if (at < 30 + n) return kSegmentChecksumError;    // chain word, tail check, data, sum
  return kContainerFormatError;                     // end marker
}

TEST(AdcFrameTest, EverySingleBitFlipIsDetected) {
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 10u, 64u, 100u}) {
    SCOPED_TRACE(n);
    FrameChain chain;
    chain.sequence = static_cast<std::uint32_t>(n * 977);
    chain.machine_word = 0xC0FFEE;
    const Bytes good = Frame(chain, RandomBytes(n, 7), static_cast<std::uint32_t>(n), 1);
    for (std::size_t at = 0; at < good.size(); ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes bad = good;
        bad[at] ^= static_cast<std::uint8_t>(1u << bit);
        FrameChain reader;
        ByteSpan data;
        FrameValues values;
        EXPECT_EQ(OpenFrame(bad, false, false, nullptr, reader, data, values), ExpectedError(at, n))
            << "byte " << at << " bit " << bit;
      }
    }
  }
}

TEST(AdcFrameTest, ChecksInTheirOrder) {
  FrameChain chain;
  const Bytes good = Frame(chain, RandomBytes(40, 3), 40, 4);
  FrameChain reader;
  ByteSpan data;
  FrameValues values;
  Bytes bad = good;
  bad[3] ^= 1;      // length and c16
  bad.back() ^= 1;  // end marker
  bad[30] ^= 1;     // data
  EXPECT_EQ(OpenFrame(bad, false, false, nullptr, reader, data, values), kSegmentHeaderChecksumError);
  bad = good;
  bad.back() ^= 1;
  bad[30] ^= 1;
  EXPECT_EQ(OpenFrame(bad, false, false, nullptr, reader, data, values), kContainerFormatError);
  // An encrypted frame without a key is 29 once the sums hold.
  bad = good;
  EXPECT_EQ(OpenFrame(bad, true, false, nullptr, reader, data, values), kKeyCheckFailed);
}

TEST(AdcFrameTest, CutFrames) {
  FrameChain chain;
  const Bytes good = Frame(chain, RandomBytes(100, 5), 100, 4);
  for (std::size_t length = 0; length < good.size(); ++length) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    FrameChain reader;
    ByteSpan data;
    FrameValues values;
    EXPECT_FALSE(OpenFrame(cut, false, false, nullptr, reader, data, values).ok()) << length;
    std::size_t size = 0;
    if (length >= kFrameCheckedHead) {
      ASSERT_EQ(FrameSize(cut, false, size), Status::Ok());
      EXPECT_EQ(size, good.size());
    }
  }
}

TEST(AdcFrameTest, OwnCipherFrames) {
  auto cipher = Cipher(CryptMode::kOwn, "own key");
  auto wrong = Cipher(CryptMode::kOwn, "own kez");
  ASSERT_TRUE(cipher && wrong);
  FrameChain chain;
  const Bytes data = RandomBytes(300, 9);
  const Bytes frame = Frame(chain, data, 300, 4, cipher.get());
  EXPECT_EQ(frame.size(), 26u + 300 + 8);
  // Bytes 0..17 stay plain; from the chain word on the frame differs from a plain one.
  FrameChain plain_chain;
  const Bytes plain = Frame(plain_chain, data, 300, 4);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 18), Bytes(plain.begin(), plain.begin() + 18));
  EXPECT_NE(Bytes(frame.begin() + 26, frame.begin() + 326), data);
  Bytes copy = frame;
  FrameChain reader;
  ByteSpan back;
  FrameValues values;
  ASSERT_EQ(OpenFrame(copy, true, false, cipher.get(), reader, back, values), Status::Ok());
  EXPECT_EQ(Bytes(back.begin(), back.end()), data);
  EXPECT_EQ(values.plane_length, 4);
  copy = frame;
  EXPECT_EQ(OpenFrame(copy, true, false, wrong.get(), reader, back, values), kKeyCheckFailed);  // the tail check
  copy = frame;
  EXPECT_EQ(OpenFrame(copy, true, false, nullptr, reader, back, values), kKeyCheckFailed);
}

TEST(AdcFrameTest, AesFrames) {
  auto cipher = Cipher(CryptMode::kAes, "aes key");
  ASSERT_TRUE(cipher);
  const Bytes record = Hex("8A 70 05 00");
  const SegmentBinding binding{1, record, 0, kHeaderDigest};
  FrameChain chain;
  chain.sequence = 77;
  const Bytes data = RandomBytes(200, 11);
  const Bytes frame = Frame(chain, data, 200, 4, cipher.get(), binding);
  ASSERT_EQ(frame.size(), 26u + 200 + 4 + 34 + 4);
  EXPECT_EQ(ReadBe32(frame.data()), 200u + 64);
  EXPECT_EQ(frame[4], 0x22);
  // The AES trailer: bytes 6, 11 and 30 and the frame length's low three bytes in the clear.
  const std::size_t t = 26 + 200 + 4;
  EXPECT_EQ(frame[t + 30], 0x22);
  EXPECT_EQ(Bytes(frame.begin() + t + 31, frame.begin() + t + 34), Bytes(frame.begin() + 1, frame.begin() + 4));
  Bytes trailer(frame.begin() + t, frame.begin() + t + 28);
  EXPECT_EQ(Crc16Unscramble(trailer), ReadBe16(&frame[t + 28]));
  EXPECT_EQ(trailer[4], 0);
  EXPECT_EQ(trailer[5], 0);
  EXPECT_EQ(trailer[6], 0x21);
  EXPECT_EQ(trailer[11], 0x17);
  // The sampled CRC of the encrypted bytes 18.., XORed with c16 in its top half.
  Bytes region(frame.begin() + 18, frame.begin() + 26 + 200);
  const std::uint32_t sum = ReadBe32(&frame[26 + 200]);
  WriteBe32(region.data(), ReadBe32(region.data()) ^ sum);
  EXPECT_EQ(Crc32Unscramble(region, 0xFFFFFFFFu), sum);
  EXPECT_EQ(ReadBe32(trailer.data()), SampledCrc32(region) ^ (std::uint32_t{ReadBe16(&frame[16])} << 16));
  // The trailer's fields 1 and 2 are the cipher's check value and tag of the frame: the
  // frame's bytes 0..25 + n, taken back to before the encryption, seal to them again.
  {
    Bytes sealed(frame.begin(), frame.begin() + 26 + 200);
    std::copy(region.begin(), region.end(), sealed.begin() + 18);
    SegmentSeal seal;
    std::copy(trailer.begin() + 7, trailer.begin() + 11, seal.check.begin());
    std::copy(trailer.begin() + 12, trailer.begin() + 28, seal.tag.begin());
    KeyFailure failure = KeyFailure::kNone;
    ASSERT_EQ(cipher->Decrypt(sealed, binding, seal, failure), Status::Ok());
  }

  FrameChain reader;
  ByteSpan back;
  FrameValues values;
  Bytes copy = frame;
  ASSERT_EQ(OpenFrame(copy, true, true, cipher.get(), reader, back, values, binding), Status::Ok());
  EXPECT_EQ(Bytes(back.begin(), back.end()), data);
  EXPECT_EQ(values.plane_length, 4);

  // Every flip: the header CRC, the end marker, the AES trailer's CRC, the sum.
  for (std::size_t at = 0; at < frame.size(); ++at) {
    Bytes bad = frame;
    bad[at] ^= 0x10;
    const Status expected = at < 18       ? kSegmentHeaderChecksumError
                            : at < t      ? kSegmentChecksumError
                            : at < t + 34 ? kAesTrailerChecksumError
                                          : kContainerFormatError;
    FrameChain fresh;
    EXPECT_EQ(OpenFrame(bad, true, true, cipher.get(), fresh, back, values, binding), expected) << at;
  }
  // A sampled CRC that does not match under a good trailer CRC: 357.
  Bytes bad = frame;
  Bytes plain(bad.begin() + t, bad.begin() + t + 28);
  Crc16Unscramble(plain);
  plain[0] ^= 1;
  const std::uint16_t crc = Crc16Scramble(plain);
  std::copy(plain.begin(), plain.end(), bad.begin() + t);
  WriteBe16(&bad[t + 28], crc);
  EXPECT_EQ(OpenFrame(bad, true, true, cipher.get(), reader, back, values, binding), kAesSampledChecksumError);
  // Another key, member, place, header or segment record: the decryption fails, 29, and
  // says why.
  auto other = Cipher(CryptMode::kAes, "aes kez");
  const Bytes other_record = Hex("8A 70 06 00");
  const Bytes other_digest(32, 0xD2);
  const struct {
    const char* name;
    SegmentCipher* cipher;
    SegmentBinding binding;
    KeyFailure why;
  } wrong[] = {
      {"another key", other.get(), binding, KeyFailure::kWrong},
      {"another member", cipher.get(), SegmentBinding{2, record, 0, kHeaderDigest}, KeyFailure::kChanged},
      {"another place in the member", cipher.get(), SegmentBinding{1, record, 1, kHeaderDigest}, KeyFailure::kChanged},
      {"another member header", cipher.get(), SegmentBinding{1, record, 0, other_digest}, KeyFailure::kChanged},
      {"another segment record", cipher.get(), SegmentBinding{1, other_record, 0, kHeaderDigest}, KeyFailure::kChanged},
      {"no key", nullptr, binding, KeyFailure::kMissing},
  };
  for (const auto& w : wrong) {
    SCOPED_TRACE(w.name);
    copy = frame;
    FrameChain fresh;
    KeyFailure why = KeyFailure::kNone;
    EXPECT_EQ(OpenFrame(copy, true, true, w.cipher, fresh, back, values, w.binding, &why), kKeyCheckFailed);
    EXPECT_EQ(why, w.why);
  }
}

TEST(AdcFrameTest, AesFramesChain) {
  // Each AES frame must follow the frame read before it, the first one none: a frame
  // dropped, doubled or put out of order fails (29), though each frame decrypts on its own
  // (all four are bound to the same place here, so that only the chain tells).
  auto cipher = Cipher(CryptMode::kAes, "aes key");
  ASSERT_TRUE(cipher);
  const Bytes record = Hex("8A 70 05 00");
  const SegmentBinding binding{3, record, 0, kHeaderDigest};
  FrameChain writer;
  writer.sequence = 0xFFFFFFFE;  // the sequence wraps on the way
  std::vector<Bytes> frames;
  std::vector<Bytes> data;
  for (std::uint32_t i = 0; i < 4; ++i) {
    data.push_back(RandomBytes(100 + i, 20 + i));
    frames.push_back(Frame(writer, data.back(), 100, 0, cipher.get(), binding));
  }
  auto read = [&](const std::vector<std::size_t>& order) {
    FrameChain reader;
    Status status;
    for (std::size_t i : order) {
      Bytes copy = frames[i];
      ByteSpan back;
      FrameValues values;
      status = OpenFrame(copy, true, true, cipher.get(), reader, back, values, binding);
      if (!status.ok()) break;
      EXPECT_EQ(Bytes(back.begin(), back.end()), data[i]);
    }
    return status;
  };
  EXPECT_EQ(read({0, 1, 2, 3}), Status::Ok());
  EXPECT_EQ(read({1, 2, 3}), kKeyCheckFailed);  // the first frame follows none: its previous sum is 0
  EXPECT_EQ(read({0, 2, 3}), kKeyCheckFailed);
  EXPECT_EQ(read({0, 1, 1, 2}), kKeyCheckFailed);
  EXPECT_EQ(read({0, 2, 1, 3}), kKeyCheckFailed);
}

}  // namespace
}  // namespace vesk::container
