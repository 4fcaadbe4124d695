// The dc8 code: header bytes, hand-assembled bit streams through the decoder, the start of
// what the coder writes, and malformed or damaged segments.
#include "methods/dc8_codec.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "testing/test_util.hpp"

namespace vesk::dc8 {
namespace {

// Assembles a payload most significant bit first, as the writer does: whole bytes only, so
// the end code (seven 1 bits) may lose its last bits.
class Bits {
 public:
  Bits& Put(std::uint32_t value, std::uint32_t n) {
    for (std::uint32_t i = n; i > 0; --i) bits_.push_back(((value >> (i - 1)) & 1u) != 0);
    return *this;
  }
  Bits& End() { return Put(0x7F, 7); }
  Bytes Payload() const {
    Bytes out(bits_.size() / 8, 0);
    for (std::size_t i = 0; i < out.size() * 8; ++i) {
      if (bits_[i]) out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (0x80u >> (i % 8)));
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

// A coded segment ('D') of a payload for an input length, in a character set.
Bytes CodedSegment(const Bytes& payload, std::uint32_t length, Charset charset = Charset::kAscii) {
  const Signature& sig = SignatureOf(charset);
  Bytes seg;
  AppendBe16(seg, static_cast<std::uint32_t>(14 + payload.size()));
  seg.push_back(sig.b);
  seg.push_back(sig.coded);
  seg.insert(seg.end(), sig.vesk.begin(), sig.vesk.end());
  AppendBe16(seg, 1);
  AppendBe16(seg, 0);
  AppendBe16(seg, length);
  AppendBe16(seg, static_cast<std::uint32_t>(payload.size()));
  AppendBytes(seg, payload);
  return seg;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// ---------------------------------------------------------------------------------------------
// Header and stored form

TEST(Dc8HeaderTest, RandomBytesAreStoredWithTheSignatureOfTheCharacterSet) {
  const Bytes input = RandomBytes(1000, 11);
  struct Case {
    Charset charset;
    std::uint8_t header[16];
  };
  // 14 + 1000 = 0x03F6; B 0 VESK in ASCII and in EBCDIC; version 1; 1000 = 0x03E8 twice.
  const Case cases[] = {
      {Charset::kAscii,
       {0x03, 0xF6, 0x42, 0x30, 0x56, 0x45, 0x53, 0x4B, 0x00, 0x01, 0x00, 0x00, 0x03, 0xE8, 0x03, 0xE8}},
      {Charset::kEbcdic,
       {0x03, 0xF6, 0xC2, 0xF0, 0xE5, 0xC5, 0xE2, 0xD2, 0x00, 0x01, 0x00, 0x00, 0x03, 0xE8, 0x03, 0xE8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.charset));
    Codec codec(c.charset);
    Bytes out = {0xAA};  // earlier bytes survive
    ASSERT_EQ(codec.Encode(input, out), Status::Ok());
    ASSERT_EQ(out.size(), 1 + input.size() + 16);
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 17), Bytes(std::begin(c.header), std::end(c.header)));
    EXPECT_EQ(Bytes(out.begin() + 17, out.end()), input);
    Bytes back;
    ASSERT_EQ(codec.Decode(ByteSpan(out).subspan(1), back), Status::Ok());
    EXPECT_EQ(back, input);
  }
}

TEST(Dc8HeaderTest, EmptyInputIsAStoredHeaderAlone) {
  Codec codec(Charset::kAscii);
  Bytes out;
  ASSERT_EQ(codec.Encode({}, out), Status::Ok());
  const Bytes expected = {0x00, 0x0E, 0x42, 0x30, 0x56, 0x45, 0x53, 0x4B, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0};
  EXPECT_EQ(out, expected);
  Bytes back = {1, 2, 3};
  ASSERT_EQ(codec.Decode(out, back), Status::Ok());
  EXPECT_TRUE(back.empty());
}

TEST(Dc8HeaderTest, ASegmentIsReadOnlyInItsOwnCharacterSet) {
  const Bytes records = Text(std::string(400, 'x') + "0123456789" + std::string(400, ' '));
  for (const Bytes& input : {records, RandomBytes(300, 5)}) {
    for (Charset writer : {Charset::kAscii, Charset::kEbcdic}) {
      const Charset reader = writer == Charset::kAscii ? Charset::kEbcdic : Charset::kAscii;
      SCOPED_TRACE(static_cast<int>(writer));
      Codec w(writer), r(reader);
      Bytes seg, back;
      ASSERT_EQ(w.Encode(input, seg), Status::Ok());
      EXPECT_EQ(r.Decode(seg, back), Status::Msg(60));
      EXPECT_TRUE(back.empty());
      ASSERT_EQ(w.Decode(seg, back), Status::Ok());
      EXPECT_EQ(back, input);
    }
  }
}

TEST(Dc8HeaderTest, InputAboveTheLimitIsRefused) {
  Codec codec(Charset::kAscii);
  Bytes out = {7};
  EXPECT_EQ(codec.Encode(Bytes(kMaxInput + 1, 0), out), Status::Internal());
  EXPECT_EQ(out, Bytes{7});
  ASSERT_EQ(codec.Encode(RandomBytes(kMaxInput, 3), out), Status::Ok());
  EXPECT_EQ(out.size(), 1 + kMaxInput + 16);
  EXPECT_EQ(ReadBe16(&out[1]), 0xFFFFu);  // 14 + 65521 fills the length field exactly
}

TEST(Dc8HeaderTest, MalformedHeadersGive60) {
  Codec codec(Charset::kAscii);
  Bytes stored, coded;
  ASSERT_EQ(codec.Encode(Text("abcdefgh"), stored), Status::Ok());
  ASSERT_EQ(stored[3], 0x30);
  ASSERT_EQ(codec.Encode(Text(std::string(200, 'a')), coded), Status::Ok());
  ASSERT_EQ(coded[3], 0x44);
  struct Case {
    const char* name;
    const Bytes* base;
    void (*change)(Bytes&);
  };
  const Case cases[] = {
      {"empty", &stored, [](Bytes& b) { b.clear(); }},
      {"header cut", &stored, [](Bytes& b) { b.resize(15); }},
      {"type E", &stored, [](Bytes& b) { b[3] = 0x45; }},
      {"type EBCDIC 0", &stored, [](Bytes& b) { b[3] = 0xF0; }},
      {"signature B", &coded, [](Bytes& b) { b[2] = 0x43; }},
      {"signature K", &coded, [](Bytes& b) { b[7] = 0x4C; }},
      {"length field", &coded, [](Bytes& b) { b[1] ^= 1; }},
      {"payload length", &coded, [](Bytes& b) { b[15] ^= 1; }},
      {"segment cut", &coded, [](Bytes& b) { b.pop_back(); }},
      {"segment longer", &coded, [](Bytes& b) { b.push_back(0); }},
      {"stored shorter than its input", &stored,
       [](Bytes& b) {
         b.pop_back();
         WriteBe16(&b[0], 14 + 7);
         WriteBe16(&b[14], 7);
       }},
      {"stored longer than its input", &stored, [](Bytes& b) { WriteBe16(&b[12], 7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes seg = *c.base;
    c.change(seg);
    Bytes back = {1};
    EXPECT_EQ(codec.Decode(seg, back), Status::Msg(60));
    EXPECT_TRUE(back.empty());
  }
}

// ---------------------------------------------------------------------------------------------
// The coder's first bits

TEST(Dc8CoderTest, APayloadStartsWith110AndTheFirstByte) {
  // Rank 0 is the new-byte symbol; with width 6 it is the code 110 and no rank bits.
  struct Case {
    Charset charset;
    std::uint8_t first;
    std::uint8_t payload0;  // 110 and the top five bits of the byte
    std::uint8_t top3;      // the next three bits: the rest of the byte
  };
  const Case cases[] = {
      {Charset::kAscii, 0x41, 0xC8, 0x1},   // 110 01000 | 001
      {Charset::kEbcdic, 0xC1, 0xD8, 0x1},  // 110 11000 | 001
      {Charset::kAscii, 0x00, 0xC0, 0x0},   // 110 00000 | 000
      {Charset::kAscii, 0xFF, 0xDF, 0x7},   // 110 11111 | 111
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    Codec codec(c.charset);
    Bytes input(500, c.first);
    for (std::size_t i = 100; i < input.size(); i += 7) input[i] = static_cast<std::uint8_t>(c.first ^ 0x01);
    Bytes seg;
    ASSERT_EQ(codec.Encode(input, seg), Status::Ok());
    ASSERT_EQ(seg[3], SignatureOf(c.charset).coded);
    ASSERT_GT(seg.size(), 18u);
    EXPECT_EQ(ReadBe16(&seg[12]), input.size());
    EXPECT_EQ(ReadBe16(&seg[14]) + 16u, seg.size());
    EXPECT_EQ(ReadBe16(&seg[0]) + 2u, seg.size());
    EXPECT_EQ(seg[16], c.payload0);
    EXPECT_EQ(seg[17] >> 5, c.top3);
  }
}

// ---------------------------------------------------------------------------------------------
// Hand-assembled streams through the decoder

class Dc8DecoderTest : public ::testing::Test {
 protected:
  Status Decode(const Bits& bits, std::uint32_t length, Bytes& out) {
    return codec_.Decode(CodedSegment(bits.Payload(), length), out);
  }
  Codec codec_{Charset::kAscii};
};

// The new bytes 00 11 22 .. FF through rank 0 (code 110 and 8 bits); entry 0 stays in front,
// as a rank-0 token moves nothing.
void SixteenNewBytes(Bits& b, Bytes& expect) {
  for (std::uint32_t k = 0; k < 16; ++k) {
    b.Put(0b110, 3).Put(k * 0x11, 8);
    expect.push_back(static_cast<std::uint8_t>(k * 0x11));
  }
}

TEST_F(Dc8DecoderTest, TheSixteenthNewByteGoesToPositionEntryZero) {
  Bits b;
  Bytes expect;
  SixteenNewBytes(b, expect);
  // The first fifteen took entries 1..30 (a nibble entry 2k+1 and a byte entry 2k+2 each);
  // the sixteenth (FF, offset 15) takes entry 0 as the index of nibble F, and entry 31.
  // Rank 0 now takes the byte at entry 0 and, as its high nibble F points to entry 0, reads a
  // fresh low nibble: 5 gives F5, a new entry 32 at offset 16.
  b.Put(0b110, 3).Put(0x5, 4);
  expect.push_back(0xF5);
  // Rank 32 (c = 0: base 32, four bits 0000) is entry 32, untouched by the move-to-front list:
  // F5 again, as a plain byte.
  b.Put(0b000, 3).Put(0, 4);
  expect.push_back(0xF5);
  b.End();
  Bytes out;
  ASSERT_EQ(Decode(b, static_cast<std::uint32_t>(expect.size()), out), Status::Ok());
  EXPECT_EQ(out, expect);
  const Model& m = codec_.model();
  EXPECT_EQ(m.new_bytes(), 16u);
  EXPECT_EQ(m.position(0), 15u);
  EXPECT_EQ(m.nibble_index(0xF), 0u);
  EXPECT_EQ(m.nibble_index(0x0), 1u);
  EXPECT_EQ(m.position(31), 15u);
  EXPECT_EQ(m.position(32), 16u);
  EXPECT_EQ(m.last_entry(), 32u);
  EXPECT_EQ(m.nibble_count(0xF), 2u);
  // The plain F5 made the only phrase: F5 and the byte after it (none here: O + 1 = L).
  EXPECT_EQ(m.phrases(), 0u);
}

TEST_F(Dc8DecoderTest, TheSixteenthValueOfANibbleTurnsItsEntryPlain) {
  Bits b;
  Bytes expect;
  SixteenNewBytes(b, expect);
  // Nibble F through entry 0: F0..FE. The first fourteen add entries 32..45; at the fifteenth
  // (FE) nibble F holds fifteen values, so entry 0 itself takes FE and stops reading nibbles.
  for (std::uint32_t low = 0; low < 15; ++low) {
    b.Put(0b110, 3).Put(low, 4);
    expect.push_back(static_cast<std::uint8_t>(0xF0 | low));
  }
  b.Put(0b110, 3);  // rank 0: entry 0, now the plain FE
  expect.push_back(0xFE);
  b.End();
  Bytes out;
  ASSERT_EQ(Decode(b, static_cast<std::uint32_t>(expect.size()), out), Status::Ok());
  EXPECT_EQ(out, expect);
  const Model& m = codec_.model();
  EXPECT_EQ(m.last_entry(), 45u);
  EXPECT_EQ(m.nibble_index(0xF), Model::kNone);
  EXPECT_EQ(m.position(0), 30u);
  EXPECT_EQ(m.entry_of(0xFE), 0u);
}

// A B through new bytes, A B again through their byte entries, which makes phrases 0 (A B at
// offset 2) and 1 (B and what follows, offset 3). After these four tokens N = 4, J = 3 and
// the symbol list is 4 2 0 1 3 ...
void AbAb(Bits& b) {
  b.Put(0b110, 3).Put(0x41, 8);  // new byte A: entries 1 (nibble 4) and 2
  b.Put(0b110, 3).Put(0x42, 8);  // new byte B: entries 3 (nibble 4 now) and 4
  b.Put(0b100, 3).Put(0, 1);     // rank 2 (c = 4: base 2, one bit): entry 2, A; phrase 0
  b.Put(0b011, 3).Put(0, 2);     // rank 4 (c = 3: base 4, two bits): entry 4, B; phrase 1
}

TEST_F(Dc8DecoderTest, AnExtensionAfterAPhraseLengthensTheCopyAndTheNewPhrase) {
  Bits b;
  AbAb(b);
  // Rank 6 = N + 2: order slot J - 2 = 1, phrase 0 (A B from offset 2). It makes phrase 2 at
  // offset 4 with length 3, in slot 1; phrase 0 moves to slot 3.
  b.Put(0b011, 3).Put(2, 2);
  // Extension x = 2 (111, 0, then 0 and one bit 0): the copy runs 2 + 2 bytes, A B A B, and
  // phrase 2 grows by 1 to length 4.
  b.Put(0b111, 3).Put(0, 1).Put(0, 1).Put(0, 1);
  // Rank 7 = N + 3: slot 1, now phrase 2: all four bytes A B A B from offset 4.
  b.Put(0b011, 3).Put(3, 2);
  b.End();
  Bytes out;
  ASSERT_EQ(Decode(b, 12, out), Status::Ok());
  EXPECT_EQ(out, Text("ABABABABABAB"));
  const Model& m = codec_.model();
  EXPECT_EQ(m.phrases(), 3u);
  EXPECT_EQ(m.phrase_offset(2), 4u);
  EXPECT_EQ(m.phrase_length(2), 4u);
  EXPECT_EQ(m.phrase_length(0), 2u);
  EXPECT_EQ(m.phrase_in_slot(1), 2u);
  EXPECT_EQ(m.phrase_in_slot(3), 0u);
  EXPECT_EQ(m.last_referenced(), 2u);
  // Without the longer phrase the last copy would stop one byte short of the length.
  Bytes short_out;
  EXPECT_EQ(Decode(b, 13, short_out), Status::Msg(60));
}

TEST_F(Dc8DecoderTest, EveryExtensionForm) {
  struct Case {
    std::uint32_t code, code_bits;  // 111 and the rest of c = 7, 8 or 9
    std::uint32_t form, value, value_bits;
    std::uint32_t x;
  };
  const Case cases[] = {
      {0b1110, 4, 0, 0, 1, 2},        {0b1110, 4, 0, 1, 1, 3},       {0b1110, 4, 1, 0, 2, 4},
      {0b1110, 4, 1, 3, 2, 7},        {0b11110, 5, 0, 0, 4, 8},      {0b11110, 5, 0, 15, 4, 23},
      {0b11110, 5, 1, 0, 6, 24},      {0b11110, 5, 1, 63, 6, 87},    {0b111110, 6, 0, 0, 7, 88},
      {0b111110, 6, 0, 127, 7, 215},  {0b111110, 6, 1, 0, 12, 216},  {0b111110, 6, 1, 4095, 12, 4311},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Bits b;
    AbAb(b);
    b.Put(0b011, 3).Put(2, 2);  // phrase 0: A B from offset 2
    b.Put(c.code, c.code_bits).Put(c.form, 1).Put(c.value, c.value_bits);
    b.End();
    // The copy runs on through the bytes it writes: A B A B ...
    Bytes expect;
    for (std::uint32_t i = 0; i < 6 + c.x; ++i) expect.push_back(i % 2 == 0 ? 0x41 : 0x42);
    Bytes out;
    ASSERT_EQ(Decode(b, 6 + c.x, out), Status::Ok());
    EXPECT_EQ(out, expect);
    EXPECT_EQ(codec_.model().phrase_length(2), 3 + c.x - 1);
  }
}

TEST_F(Dc8DecoderTest, ARepeatTokenCopiesTheLastPhraseAndMakesNone) {
  Bits b;
  AbAb(b);
  b.Put(0b011, 3).Put(2, 2);  // phrase 0 as above: A B, making phrase 2 (length 3)
  // c = 5 with the repeat bit 1 (O = 6 > 0 and L - O > 1): phrase 0 again, A B.
  b.Put(0b101, 3).Put(1, 1);
  // Extension x = 2 after a repeat: the copy grows to A B A B; no phrase changes length.
  b.Put(0b111, 3).Put(0, 1).Put(0, 1).Put(0, 1);
  b.End();
  Bytes out;
  ASSERT_EQ(Decode(b, 10, out), Status::Ok());
  EXPECT_EQ(out, Text("ABABABABAB"));
  const Model& m = codec_.model();
  EXPECT_EQ(m.phrases(), 3u);
  EXPECT_EQ(m.phrase_length(2), 3u);
  EXPECT_EQ(m.last_referenced(), 0u);
}

TEST_F(Dc8DecoderTest, LongModeStartsAboveRank95AndEndsWith111) {
  Bits b;
  Bytes expect;
  SixteenNewBytes(b, expect);
  // Fresh low nibbles for high nibble F through entry 0 at rank 0: F0..FD, entries 32..45.
  for (std::uint32_t low = 0; low < 14; ++low) {
    b.Put(0b110, 3).Put(low, 4);
    expect.push_back(static_cast<std::uint8_t>(0xF0 | low));
  }
  // Nibbles 0..3 through their entries 1, 3, 5, 7: fourteen fresh low nibbles each (all but
  // the one of 00, 11, 22, 33), entries 46..101. The first token of a nibble ranks its entry
  // in the symbol list, which then stands in front for the other thirteen (rank 0).
  //   nibble 0: list 0 1 2 3 ..       -> entry 1 at rank 1: c = 5, repeat bit 0, no bits
  //   nibble 1: list 1 0 2 3 4 ..     -> entry 3 at rank 3: c = 4, bit 1
  //   nibble 2: list 3 1 0 2 4 5 ..   -> entry 5 at rank 5: c = 3, bits 01
  //   nibble 3: list 5 3 1 0 2 4 6 7  -> entry 7 at rank 7: c = 3, bits 11
  // N passes 64 on the way: the long width W becomes 6 and V 96.
  const std::uint32_t first_code[4][3] = {{0b101, 0, 1}, {0b100, 1, 1}, {0b011, 1, 2}, {0b011, 3, 2}};
  for (std::uint32_t h = 0; h < 4; ++h) {
    std::uint32_t count = 0;
    for (std::uint32_t low = 0; low < 16 && count < 14; ++low) {
      if (low == h) continue;
      if (count == 0) {
        b.Put(first_code[h][0], 3).Put(first_code[h][1], first_code[h][2]);
      } else {
        b.Put(0b110, 3);
      }
      b.Put(low, 4);
      expect.push_back(static_cast<std::uint8_t>(h << 4 | low));
      ++count;
    }
  }
  // List now: 7 5 3 1 0 2 4 6, then 8 9 .. 101 each at its own rank. Entries 88..101 hold
  // 30 31 32 34 .. 3E: entry 95 is 38, entry 96 is 39.
  // Three toggles (11111111 each): width 6/1 -> 6/0 -> 7/1 -> 7/0, ranks below 128.
  for (int i = 0; i < 3; ++i) b.Put(0xFF, 8);
  // Rank 95: c = 0 (base 64, U - 1 - G = 6 bits: 31): entry 95, 38. Not above 95: normal
  // mode stays and the token makes phrase 0.
  b.Put(0b000, 3).Put(31, 6);
  expect.push_back(0x38);
  // Rank 96 (bits 32): entry 96 (the list moved only ranks up to 95), 39. Above 95: long
  // mode; no phrase.
  b.Put(0b000, 3).Put(32, 6);
  expect.push_back(0x39);
  // Long mode, W = 6: 0 and six bits: rank 0, entry 96 again.
  b.Put(0, 1).Put(0, 6);
  expect.push_back(0x39);
  // 10 and five bits: rank 64 + 0. The list is 96 95 7 5 3 1 0 2 4 6 8 9 ..: rank 64 is
  // entry 62, the third of nibble 1 (10 12 13 ..): 13.
  b.Put(0b10, 2).Put(0, 5);
  expect.push_back(0x13);
  // 110 and five bits: rank V + 0 = 96. The list is 62 96 95 7 5 3 1 0 2 4 6 8 .. 61 63 ..:
  // rank 96 is entry 94, the seventh of nibble 3 (30 31 32 34 35 36 37): 37.
  b.Put(0b110, 3).Put(0, 5);
  expect.push_back(0x37);
  // 111 leaves long mode; the next rank counts from N = 101: code 110 with one bit 0 (width
  // 7) is rank 101, entry 101 (3E), untouched so far. Rank 101 is above 95 again.
  b.Put(0b111, 3);
  b.Put(0b110, 3).Put(0, 1);
  expect.push_back(0x3E);
  // Still in long mode, rank N + 1 = 102 (110 and 6 in five bits) is order slot 1: phrase 0,
  // the 38 and the byte after it. 111 leaves long mode, and an extension of 2 right after it
  // runs the copy on (39 13) but leaves the length of phrase 0 alone.
  b.Put(0b110, 3).Put(6, 5);
  b.Put(0b111, 3);
  b.Put(0b111, 3).Put(0, 1).Put(0, 1).Put(0, 1);
  for (int x : {0x38, 0x39, 0x39, 0x13}) expect.push_back(static_cast<std::uint8_t>(x));
  b.End();
  Bytes out;
  ASSERT_EQ(Decode(b, static_cast<std::uint32_t>(expect.size()), out), Status::Ok());
  EXPECT_EQ(out, expect);
  const Model& m = codec_.model();
  EXPECT_EQ(m.last_entry(), 101u);
  EXPECT_EQ(m.long_width(), 6u);
  EXPECT_EQ(m.long_base(), 96u);
  // New bytes, fresh nibbles and long mode make no phrases; the rank-95 token made one.
  EXPECT_EQ(m.phrases(), 1u);
  EXPECT_EQ(m.phrase_offset(0), expect.size() - 10);
  EXPECT_EQ(m.phrase_length(0), 2u);
}

TEST_F(Dc8DecoderTest, ARepeatBitOnlyWhereTwoBytesAreLeft) {
  // A and B as new bytes: entries 1 (nibble 4), 2 (A), 3 (nibble 4 now), 4 (B); entry 1 is a
  // plain A since B took nibble 4. At offset 2 of 4 a c = 5 code (rank 1) carries the repeat
  // bit 0 and gives entry 1, A. At offset 3, the last byte, it has no repeat bit: rank 1 is
  // then entry 0 (list 1 0 2 ..), the new-byte symbol, and 8 bits follow: C.
  Bits b;
  b.Put(0b110, 3).Put(0x41, 8).Put(0b110, 3).Put(0x42, 8);
  b.Put(0b101, 3).Put(0, 1);
  b.Put(0b101, 3).Put(0x43, 8);
  b.End();
  Bytes out;
  ASSERT_EQ(Decode(b, 4, out), Status::Ok());
  EXPECT_EQ(out, Text("ABAC"));
}

TEST_F(Dc8DecoderTest, TheEndCodeMayBeCutToTheLastWholeByte) {
  // n bytes A: a new byte (11 bits), entry 2 at rank 2 (100 0), then entry 2 in front (110):
  // 11 + 4 + 3 (n - 2) bits, which for n = 2..9 ends at every bit of a byte; the payload keeps
  // whole bytes only, so 0 to 7 bits of the end code fall away.
  for (std::uint32_t n = 2; n <= 9; ++n) {
    SCOPED_TRACE(n);
    Bits b;
    b.Put(0b110, 3).Put(0x41, 8).Put(0b100, 3).Put(0, 1);
    for (std::uint32_t k = 2; k < n; ++k) b.Put(0b110, 3);
    b.End();
    Bytes out;
    ASSERT_EQ(Decode(b, n, out), Status::Ok());
    EXPECT_EQ(out, Bytes(n, 0x41));
  }
}

TEST_F(Dc8DecoderTest, InvalidStreamsGive60) {
  struct Case {
    const char* name;
    Bits bits;
    std::uint32_t length;
  };
  std::vector<Case> cases;
  cases.push_back({"phrase before any phrase exists", Bits().Put(0b101, 3).End(), 4});  // rank 1 > N = 0
  cases.push_back({"extension with nothing to copy", Bits().Put(0b111, 3).Put(0, 3).End(), 4});
  cases.push_back({"repeat before any phrase",
                   Bits().Put(0b110, 3).Put(0x41, 8).Put(0b101, 3).Put(1, 1).End(), 4});
  cases.push_back({"output too short", Bits().Put(0b110, 3).Put(0x41, 8).End(), 2});
  cases.push_back({"no tokens for a non-empty output", Bits().End().End(), 3});
  // clang-format off
  cases.push_back({"copy beyond the output",
                   Bits().Put(0b110, 3).Put(0x41, 8).Put(0b100, 3).Put(0, 1).Put(0b100, 3).Put(1, 1)
                       .Put(0b11110, 5).Put(1, 1).Put(63, 6).End(),  // extension 87
                   8});
  // clang-format on
  {
    Bits toggles;
    for (int i = 0; i < 52; ++i) toggles.Put(0xFF, 8);  // width beyond 31
    cases.push_back({"rank width beyond 31", toggles.Put(0, 8), 4});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out = {1};
    EXPECT_EQ(Decode(c.bits, c.length, out), Status::Msg(60));
    EXPECT_TRUE(out.empty());
  }
}

TEST_F(Dc8DecoderTest, ASymbolAfterTheLastByteEndsDecoding) {
  // A, then two more tokens after the output is full: decoding ends at the first of them.
  Bits b;
  b.Put(0b110, 3).Put(0x41, 8).Put(0b110, 3).Put(0x42, 8).Put(0b110, 3).Put(0x43, 8).End();
  Bytes out;
  ASSERT_EQ(Decode(b, 1, out), Status::Ok());
  EXPECT_EQ(out, Text("A"));
}

// ---------------------------------------------------------------------------------------------
// Damaged coded segments: a status, never a crash or an access out of bounds. The method has
// no checksum of its own (the container's catch silent changes), so a damaged segment that
// still decodes gives some output of the input length.

class Dc8DamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string records;
    for (int i = 0; i < 60; ++i) {
      records += "CUST" + std::to_string(10000 + i * 7) + "  MUELLER GMBH        " + std::to_string(i % 13) +
                 std::string(static_cast<std::size_t>(i % 5), ' ') + "EUR 0000" + std::to_string(i * 31 % 997) + "\n";
    }
    inputs_.push_back(Text(records));
    inputs_.push_back(Text(std::string(3000, 'z')));
    Bytes mixed = RandomBytes(2000, 77);
    for (auto& x : mixed) x = static_cast<std::uint8_t>(0xF0 + x % 10);  // EBCDIC digits
    for (std::size_t i = 0; i < mixed.size(); i += 3) mixed[i] = 0x40;
    inputs_.push_back(mixed);
    for (const Bytes& in : inputs_) {
      Bytes seg;
      ASSERT_EQ(codec_.Encode(in, seg), Status::Ok());
      ASSERT_EQ(seg[3], 0x44) << "expected a coded segment";
      segments_.push_back(seg);
    }
  }

  // Decodes and checks the outcome: 60 and no output, or the length the header names.
  // Returns true when it decoded.
  bool Check(const Bytes& seg) {
    Bytes out;
    const Status s = codec_.Decode(seg, out);
    if (!s.ok()) {
      EXPECT_EQ(s, Status::Msg(60));
      EXPECT_TRUE(out.empty());
      return false;
    }
    EXPECT_EQ(out.size(), ReadBe16(&seg[12]));
    return true;
  }

  Codec codec_{Charset::kAscii};
  std::vector<Bytes> inputs_;
  std::vector<Bytes> segments_;
};

TEST_F(Dc8DamageTest, EveryShorterPayloadNeverCrashes) {
  for (const Bytes& seg : segments_) {
    const std::size_t payload = seg.size() - 16;
    int decoded = 0;
    for (std::size_t cut = 0; cut < payload; ++cut) {
      SCOPED_TRACE(cut);
      Bytes shorter(seg.begin(), seg.begin() + static_cast<std::ptrdiff_t>(16 + cut));
      WriteBe16(&shorter[0], static_cast<std::uint32_t>(14 + cut));
      WriteBe16(&shorter[14], static_cast<std::uint32_t>(cut));
      decoded += Check(shorter) ? 1 : 0;
    }
    // Cut by more than the last few bytes, a payload leaves its output short.
    EXPECT_LT(decoded, 8);
  }
}

TEST_F(Dc8DamageTest, FlippedBitsNeverCrash) {
  for (const Bytes& seg : segments_) {
    // Every bit of the payload and of the input length.
    for (std::size_t bit = 12 * 8; bit < seg.size() * 8; ++bit) {
      if (bit >= 14 * 8 && bit < 16 * 8) continue;  // the payload length is checked by structure
      Bytes damaged = seg;
      damaged[bit / 8] = static_cast<std::uint8_t>(damaged[bit / 8] ^ (0x80u >> (bit % 8)));
      Check(damaged);
    }
  }
}

TEST_F(Dc8DamageTest, RandomPayloadsNeverCrash) {
  std::mt19937 rng(2024);
  int decoded = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::size_t n = rng() % 300;
    Bytes payload(n);
    for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
    const auto length = static_cast<std::uint32_t>(i % 4 == 0 ? rng() % 0x10000 : rng() % 600);
    decoded += Check(CodedSegment(payload, length)) ? 1 : 0;
  }
  // Payloads that begin like real ones: a new byte, then random tokens.
  for (int i = 0; i < 4000; ++i) {
    Bytes payload = {0xC8, 0x20};
    for (std::size_t k = 0, n = rng() % 200; k < n; ++k) payload.push_back(static_cast<std::uint8_t>(rng()));
    decoded += Check(CodedSegment(payload, static_cast<std::uint32_t>(1 + rng() % 2000))) ? 1 : 0;
  }
  RecordProperty("decoded", decoded);
}

TEST_F(Dc8DamageTest, AFailedDecodeLeavesTheCodecUsable) {
  Bytes bad = segments_[0];
  bad[20] ^= 0xFF;
  Bytes out;
  // The damaged segment must fail, or the test shows nothing.
  ASSERT_EQ(codec_.Decode(bad, out), Status::Msg(60));
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(codec_.Decode(segments_[0], out), Status::Ok());
  EXPECT_EQ(out, inputs_[0]);
}

}  // namespace
}  // namespace vesk::dc8
