// Containers byte for byte: the expected bytes are derived by hand from the block, record,
// header and segment layouts; the coded pieces of cx8 and cx7 are those of the methods'
// own golden tests; block checksums longer than a few words use BlockChecksum, whose own
// tests check it against published and hand-derived values.
#include <gtest/gtest.h>

#include "container_test_util.hpp"
#include "support/checksum.hpp"

namespace vesk::container {
namespace {

using testing::Concat;
using testing::Hex;
using testing::Layout;
using testing::Letters;
using testing::Member;
using testing::Text;

// A binary block around its content, with the checksum computed by BlockChecksum.
Bytes Block(std::uint16_t word, const Bytes& content, std::size_t length = 0) {
  if (length == 0) length = content.size() + 6;
  Bytes b;
  AppendBe16(b, static_cast<std::uint32_t>(length - 2));
  AppendBe16(b, word);
  AppendBytes(b, content);
  b.resize(length - 2, 0);
  AppendBe16(b, 0);
  const std::uint16_t sum = BlockChecksum(b);
  b[length - 2] = static_cast<std::uint8_t>(sum >> 8);
  b[length - 1] = static_cast<std::uint8_t>(sum);
  return b;
}

Bytes WithVar2bPrefix(const Bytes& block) {
  Bytes out;
  AppendBe16(out, static_cast<std::uint32_t>(block.size() + 2));
  AppendBytes(out, block);
  return out;
}

TEST(GoldenTest, CloseWithoutRecordsWritesOneEmptySegment) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("empty");
  Layout l;
  l.header_option = 0;
  ASSERT_EQ(testing::WriteContainer(path, l, {}), Status::Ok());
  // Segment record 00 03 | 8A (ASCII) 08 (class 8: 32 KiB) 00 (count 0), in a cut block that
  // would be 11 bytes long; as the first block of the file it is padded with zeros to 18 bytes,
  // since readers recognise a compressed file by its first 18 bytes: 00 10, first record at 4
  // with the checksum bit: 80 04. Checksum over bytes 0..15, each step XOR then rotate left:
  // AAAA^0010=AABA -> 5575; ^8004=D571 -> AAE3; ^0003=AAE0 -> 55C1; ^8A08=DFC9 -> BF93; then
  // four zero words: 7F27, FE4E, FC9D, F93B. The var_2b prefix counts itself: 0014.
  EXPECT_EQ(vesk::testing::ReadFileBytes(path), Hex("00 14 00 10 80 04 00 03 8A 08 00 00 00 00 00 00 00 00 F9 3B"));
  // And it reads back: no records.
  const auto back = testing::ReadContainer(path);
  EXPECT_EQ(back.status, Status::Ok());
  ASSERT_EQ(back.members.size(), 1u);
  EXPECT_TRUE(back.members[0].empty());
}

TEST(GoldenTest, EmptySegmentInFixedBlocksReadsBack) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("empty_fixed");
  Layout l;
  l.header_option = 0;
  l.record_format = 1;
  l.max_block = 80;
  ASSERT_EQ(testing::WriteContainer(path, l, {}), Status::Ok());
  // 80 bytes: 00 4E, 80 04, the segment record, zeros up to byte 77, the checksum:
  // AAAA^004E=AAE4 -> 55C9; ^8004=D5CD -> AB9B; ^0003=AB98 -> 5731; ^8A08=DD39 -> BA73;
  // 35 zero words rotate it by 35 mod 16 = 3 bits: D39D.
  Bytes expected = Hex("00 4E 80 04 00 03 8A 08 00");
  expected.resize(78, 0);
  AppendBytes(expected, Hex("D3 9D"));
  EXPECT_EQ(vesk::testing::ReadFileBytes(path), expected);
  const auto back = testing::ReadContainer(path);
  EXPECT_EQ(back.status, Status::Ok());
  EXPECT_TRUE(testing::SameMembers(back.members, std::vector<Member>{Member{}}));
  EXPECT_EQ(testing::WalkSegments(path).counts, std::vector<std::uint32_t>{0});
}

TEST(GoldenTest, Cx8RecordWithFileHeader) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("cx8");
  {
    auto h = testing::OpenForWriting(path, Layout());
    ASSERT_TRUE(h.ok());
    ASSERT_EQ((*h)->PutHeader(testing::DescriptionOf("AB"), Defer::kYes), Status::Ok());
    ASSERT_EQ((*h)->PutUserData({}), Status::Ok());
    ASSERT_EQ((*h)->Put(Text("A")), Status::Ok());
    CloseStatistics s;
    ASSERT_EQ((*h)->Close(s), Status::Ok());
    EXPECT_EQ(s.original_records, 1u);
    EXPECT_EQ(s.original_bytes, 1u);
    EXPECT_EQ(s.blocks, 1u);
    EXPECT_EQ(s.compressed_bytes, 57u);
  }
  const Bytes header =
      Hex("30 41 F2 1D"              // kind, ASCII, format level, 1D
          "14 04 53 88"              // origin, 'S' (sequential), record format 3 (text)
          "00 00 00 00 00 00 00 00"  // record size, block size
          "00 00 00 00 00 00 00 00"
          "80 00 00 00 04 02 00 02"  // 80, distance 4, name length 2, name + attributes 2
          "41 42 00 00");            // "AB", no user data
  const Bytes content = Concat({Hex("00 24"), header,
                                Hex("00 02 8E 08"),        // A: 88 + ASCII + one record; B: class 8
                                Hex("05 03 00 05 00 00"),  // piece: the record header
                                Hex("02 00 41")});         // piece: the record
  const Bytes block = Block(0x8004, content);
  ASSERT_EQ(block.size(), 57u);
  EXPECT_EQ(vesk::testing::ReadFileBytes(path), WithVar2bPrefix(block));
  const auto back = testing::ReadContainer(path);
  EXPECT_EQ(back.status, Status::Ok());
  EXPECT_TRUE(testing::SameMembers(back.members, std::vector<Member>{Member{Text("A")}}));
  EXPECT_EQ(back.names, std::vector<std::string>{"AB"});
}

TEST(GoldenTest, Cx7CharacterContainer) {
  struct Case {
    Charset code;
    Bytes record;
    Bytes file;
  };
  const Case cases[] = {
      // Block: three length digits ACF (37), the segment record b AAM (12) with A = 86
      // (IG), B = 08 (AI), count 1 (AB) and six blanks, closing M; two pieces of six
      // characters (AAG ... G); the closing F; the text record's CR LF.
      {Charset::kAscii, Text("HELLO"), Text("ACFbAAMIGAIAB      MAAGiACJAAGAAGEHELLOGF\r\n")},
      // EBCDIC: digits C1..C9, D1..D7; type b is 82; A = 84 (C9 C5); blanks 40.
      {Charset::kEbcdic, Hex("C8 C5 D3 D3 D6"),
       Hex("C1 C3 C6 82 C1 C1 D4 C9 C5 C1 C9 C1 C2 40 40 40 40 40 40 D4"
           "C1 C1 C7 89 C1 C3 D1 C1 C1 C7 C1 C1 C7 C5 C8 C5 D3 D3 D6 C7 C6 0D 0A")},
  };
  vesk::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code == Charset::kAscii ? "ASCII" : "EBCDIC");
    const std::string path = dir.File("cx7");
    Layout l;
    l.mode = ModeWord(MethodCode::kCx7);
    l.code = c.code;
    l.record_format = 3;
    l.max_block = 4095;
    l.header_option = 0;
    ASSERT_EQ(testing::WriteContainer(path, l, {{c.record}}), Status::Ok());
    EXPECT_EQ(vesk::testing::ReadFileBytes(path), c.file);
    const auto back = testing::ReadContainer(path);
    EXPECT_EQ(back.status, Status::Ok());
    EXPECT_TRUE(testing::SameMembers(back.members, std::vector<Member>{Member{c.record}}));
  }
}

TEST(GoldenTest, BlockWithoutChecksumBitIsAccepted) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("nochecksum");
  // An 80-byte block with bytes 2-3 = 00 04: no checksum, the content runs to its end.
  Bytes block = Hex("00 4E 00 04 00 02 8E 08 05 03 00 05 00 00 02 00 41");
  block.resize(80, 0);
  vesk::testing::WriteFileBytes(path, block);
  auto back = testing::ReadContainer(path);
  EXPECT_EQ(back.status, Status::Ok());
  EXPECT_TRUE(testing::SameMembers(back.members, std::vector<Member>{Member{Text("A")}}));
  // With the bit set the last two bytes are a checksum, and zeros are not the right one.
  block[2] = 0x80;
  vesk::testing::WriteFileBytes(path, block);
  back = testing::ReadContainer(path);
  EXPECT_EQ(back.status, kBlockChecksumError);
}

TEST(GoldenTest, RecordLengthOf127UsesTheTwoByteForm) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("lengths");
  struct Case {
    const char* what;
    std::size_t name_length;  // header content is 32 + name + 2
    Bytes record;             // coded by cx8 as a literal (the methods' golden codes)
    Bytes expected;
  };
  const Case cases[] = {
      // Header of 126 bytes: one length byte; piece of 125 (7B + 124 letters): one byte.
      {"126 and 125", 92, Letters(124), Concat({Hex("7D 7B"), Letters(124)})},
      // Header of 127 bytes: 80 7F; piece of 127 (7D 7C + 125 letters): 80 7F.
      {"127", 93, Letters(125), Concat({Hex("80 7F 7D 7C"), Letters(125)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto h = testing::OpenForWriting(path, Layout());
      ASSERT_TRUE(h.ok());
      ASSERT_EQ((*h)->PutHeader(testing::DescriptionOf(std::string(c.name_length, 'n')), Defer::kYes), Status::Ok());
      ASSERT_EQ((*h)->PutUserData({}), Status::Ok());
      ASSERT_EQ((*h)->Put(c.record), Status::Ok());
      CloseStatistics s;
      ASSERT_EQ((*h)->Close(s), Status::Ok());
    }
    const Bytes file = vesk::testing::ReadFileBytes(path);
    const Bytes header_lead = c.name_length == 92 ? Hex("00 7E 30 41") : Hex("00 80 7F 30 41");
    ASSERT_GE(file.size(), 12u);
    EXPECT_TRUE(std::equal(header_lead.begin(), header_lead.end(), file.begin() + 6));
    EXPECT_NE(std::search(file.begin(), file.end(), c.expected.begin(), c.expected.end()), file.end());
    const auto back = testing::ReadContainer(path);
    EXPECT_EQ(back.status, Status::Ok());
    EXPECT_TRUE(testing::SameMembers(back.members, std::vector<Member>{Member{c.record}}));
  }
}

}  // namespace
}  // namespace vesk::container
