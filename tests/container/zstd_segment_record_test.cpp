// The segment header record of a zstd segment, byte for byte, in both coded layouts: layout 1
// (earlier builds) carries the count only, layout 2 the count and D; and what a reader
// refuses.
#include <gtest/gtest.h>

#include "container/segment_coding.hpp"
#include "container/segment_record.hpp"
#include "container_test_util.hpp"
#include "methods/zstd_method.hpp"

namespace vesk::container {
namespace {

using testing::Hex;

SegmentRecord Zstd(Charset code, std::uint32_t count, bool aes, std::uint8_t layout, std::uint32_t data = 0) {
  SegmentRecord s;
  s.method = MethodCode::kZstd;
  s.code = code;
  s.count = count;
  s.crypt = aes ? CryptMode::kAes : CryptMode::kNone;
  s.encrypted = aes;
  s.layout = layout;
  s.data_length = data;
  return s;
}

// Each case is checked in both directions: the encoder must give exactly the listed bytes, and
// decoding those bytes must give back every field that was set. Comparing the rows, the count
// follows byte B as four big-endian bytes (0x010203 gives 00 01 02 03), layout 2 appends D as four
// more big-endian bytes, and with AES a final 00 byte closes the record.
TEST(ZstdSegmentRecord, BytesOfBothLayouts) {
  struct Case {
    const char* what;
    SegmentRecord record;
    Bytes bytes;
  };
  // In these rows byte A is AA for ASCII and A8 for EBCDIC, and byte B is 20 for layout 1 and 21
  // for layout 2, becoming 70 and 71 when the segment is AES encrypted.
  const Case cases[] = {
      {"layout 1, ASCII", Zstd(Charset::kAscii, 3, false, kZstdLayout1), Hex("AA 20 00 00 00 03")},
      {"layout 1, EBCDIC, AES", Zstd(Charset::kEbcdic, 0x010203, true, kZstdLayout1), Hex("A8 70 00 01 02 03 00")},
      {"layout 2, ASCII", Zstd(Charset::kAscii, 3, false, kZstdLayout2, 10), Hex("AA 21 00 00 00 03 00 00 00 0A")},
      {"layout 2, EBCDIC, AES, the largest D", Zstd(Charset::kEbcdic, 1, true, kZstdLayout2, 0x03FFFFFC),
       Hex("A8 71 00 00 00 01 03 FF FF FC 00")},
      {"layout 2, an empty segment", Zstd(Charset::kAscii, 0, false, kZstdLayout2, 0),
       Hex("AA 21 00 00 00 00 00 00 00 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EncodeSegmentRecord(c.record, Representation::kBinary), c.bytes);
    SegmentRecord back;
    // ASSERT rather than EXPECT, so a failed decode stops this case before the fields of a record
    // that was never filled are compared.
    ASSERT_EQ(DecodeSegmentRecord(c.bytes, Representation::kBinary, back), Status::Ok());
    EXPECT_EQ(back.method, MethodCode::kZstd);
    EXPECT_EQ(back.code, c.record.code);
    EXPECT_EQ(back.count, c.record.count);
    EXPECT_EQ(back.crypt, c.record.crypt);
    EXPECT_EQ(back.encrypted, c.record.encrypted);
    EXPECT_EQ(back.layout, c.record.layout);
    EXPECT_EQ(back.data_length, c.record.data_length);
  }
}

// The refusals split by status: a B value the reader does not know, or an AES byte other than 00,
// gives kUnsupportedFormatBits. A record whose length does not fit its layout gives
// kContainerFormatError. That covers a D missing or cut short, the AES byte missing, a byte too
// many, and a D behind a layout 1 record.
TEST(ZstdSegmentRecord, ReaderRefuses) {
  struct Case {
    const char* what;
    Bytes bytes;
    Status expected;
  };
  const Case cases[] = {
      {"B of no layout", Hex("AA 22 00 00 00 03"), kUnsupportedFormatBits},
      {"B of no layout, AES", Hex("AA 73 00 00 00 03 00"), kUnsupportedFormatBits},
      {"B with the own cipher", Hex("AA 31 00 00 00 03 00 00 00 0A"), kUnsupportedFormatBits},
      {"layout 2 without D", Hex("AA 21 00 00 00 03"), kContainerFormatError},
      {"layout 2, D cut", Hex("AA 21 00 00 00 03 00 00 0A"), kContainerFormatError},
      {"layout 2, AES without its byte", Hex("AA 71 00 00 00 03 00 00 00 0A"), kContainerFormatError},
      {"layout 2, AES byte not 00", Hex("AA 71 00 00 00 03 00 00 00 0A 01"), kUnsupportedFormatBits},
      {"layout 2, a byte behind", Hex("AA 21 00 00 00 03 00 00 00 0A 00"), kContainerFormatError},
      {"layout 1 with a D behind", Hex("AA 20 00 00 00 03 00 00 00 0A"), kContainerFormatError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SegmentRecord back;
    EXPECT_EQ(DecodeSegmentRecord(c.bytes, Representation::kBinary, back), c.expected);
  }
}

// A segment of no records (the writer's empty segment: no coded bytes, D 0) reads as empty;
// one of no records that claims record bytes or carries coded bytes is damage, in either
// layout.
TEST(ZstdSegmentRecord, AnEmptySegmentHoldsNothing) {
  // One decompressing method is shared by all cases; the ASSERT is needed because it is
  // dereferenced in every iteration.
  auto method = OpenMethod(MethodCode::kZstd, Charset::kAscii, Direction::kDecompress);
  ASSERT_TRUE(method.ok());
  // Passed as the coded bytes of a zero-record segment, so the cases show that coded bytes are
  // refused even when they would decode to nothing.
  const Bytes frame = Hex("28 B5 2F FD 20 00 01 00 00");  // a zstd frame of no content
  struct Case {
    const char* what;
    std::uint8_t layout;
    std::uint32_t data;
    Bytes coded;
    Status expected;
  };
  const Case cases[] = {
      {"layout 2, as written", kZstdLayout2, 0, {}, Status::Ok()},
      {"layout 1, as written", kZstdLayout1, 0, {}, Status::Ok()},
      {"layout 2, D not 0", kZstdLayout2, 5, {}, Status::Msg(60)},
      {"layout 1, D not 0", kZstdLayout1, 5, {}, Status::Msg(60)},
      {"layout 2, coded bytes", kZstdLayout2, 0, frame, Status::Msg(60)},
      {"layout 1, coded bytes", kZstdLayout1, 0, frame, Status::Msg(60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record and the header carry the same layout and D, so each case tests the data against
    // its count rather than a mismatch between the two.
    const SegmentRecord record = Zstd(Charset::kAscii, 0, false, c.layout, c.data);
    SegmentHeader header;
    header.layout = c.layout;
    header.data_length = c.data;
    Segment out;
    // Every damaged case must give Msg(60), and whatever the status, out must be left holding no
    // records.
    EXPECT_EQ(DecompressRecords(**method, record, c.coded, header, out), c.expected);
    EXPECT_EQ(out.count(), 0u);
  }
}

}  // namespace
}  // namespace vesk::container
