// The record writer on golden byte strings, and reading back what it wrote.
#include "record_test_util.hpp"

namespace vesk::recordio {
namespace {

using testing::B;
using testing::Cat;
using testing::Counting;
using testing::Repeat;
using testing::T;
using vesk::testing::ReadFileBytes;
using vesk::testing::TempDir;

// Packed delimiters: CR LF for the dtext case that needs two bytes, LF for the one-byte cases.
constexpr std::uint32_t kCrLf = RecordDelimiter::Two(0x0D, 0x0A).Packed();
constexpr std::uint32_t kLf = RecordDelimiter::One(0x0A).Packed();

// One writer scenario: the records to Put and the exact file bytes expected afterwards. fill is
// the byte for padding and unused prefix bytes, and block_size matters only to asn1_blk.
struct WriteCase {
  const char* name;
  std::int32_t format;
  std::int32_t record_size;
  std::uint32_t delimiter;
  std::uint8_t fill;
  std::vector<Bytes> records;
  std::vector<Status> statuses;  // of every Put, then of Close
  Bytes expected;
  std::int32_t block_size = 0;
};

// Every case writes the same file name in one temporary directory, and the bytes are read back
// right after that case's Close. EXPECT lets all cases run even after a mismatch.
void RunCases(const std::vector<WriteCase>& cases) {
  TempDir dir;
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordFileSpec spec;
    spec.file_name = dir.File("out.dat");
    spec.record_format = c.format;
    spec.record_size = c.record_size;
    spec.record_delimiter = c.delimiter;
    spec.block_size = c.block_size;
    spec.fill = FillSpec{c.fill, FillSpec::kGiven};
    EXPECT_EQ(testing::WriteFile(spec, c.records), c.statuses);
    EXPECT_EQ(ReadFileBytes(spec.file_name), c.expected);
  }
}

const Status kOk = Status::Ok();

// var_2b counts its prefix: 100 data bytes give 0x0066 = 102, and an empty record gives 0x0002.
// var2b_data writes 0x0064, var_intel 0x66 0x00. var_4b writes 10 + 4 = 14 and puts the fill byte
// in bytes 2 and 3. Four decimal digits allow 9999, so 9995 data bytes are the most, and 9996 are
// cut to 9995 with kRecordCut. var_2b keeps 0xFFFF - 2 = 65533 bytes of 70000; var2b_data keeps
// all 65535.
TEST(RecordWriteTest, LengthPrefixes) {
  const Bytes r100 = Counting(100);
  // clang-format off
  RunCases({
      {"var_2b", format::kVar2b, 0, 0, 0, {r100, {}}, {kOk, kOk, kOk}, Cat({B({0x00, 0x66}), r100, B({0x00, 0x02})})},
      {"var2b_data", format::kVar2bData, 0, 0, 0, {r100, {}}, {kOk, kOk, kOk},
       Cat({B({0x00, 0x64}), r100, B({0x00, 0x00})})},
      {"var_intel", format::kVarIntel, 0, 0, 0, {r100}, {kOk, kOk}, Cat({B({0x66, 0x00}), r100})},
      {"var_4b with fill 0x00", format::kVar4b, 0, 0, 0x00, {Counting(10)}, {kOk, kOk},
       Cat({B({0x00, 0x0E, 0x00, 0x00}), Counting(10)})},
      {"var_4b with fill 0x40", format::kVar4b, 0, 0, 0x40, {{}}, {kOk, kOk}, B({0x00, 0x04, 0x40, 0x40})},
      {"var_ebcdic", format::kVarEbcdic, 0, 0, 0, {r100}, {kOk, kOk}, Cat({B({0xF0, 0xF1, 0xF0, 0xF4}), r100})},
      {"var_ascii", format::kVarAscii, 0, 0, 0, {r100, {}}, {kOk, kOk, kOk}, Cat({T("0104"), r100, T("0004")})},
      {"var_ascii longest record", format::kVarAscii, 0, 0, 0, {Repeat('a', 9995)}, {kOk, kOk},
       Cat({T("9999"), Repeat('a', 9995)})},
      {"var_ascii record too long for four digits is cut", format::kVarAscii, 0, 0, 0, {Repeat('a', 9996)},
       {kRecordCut, kOk}, Cat({T("9999"), Repeat('a', 9995)})},
      {"var_2b record too long for the prefix is cut", format::kVar2b, 0, 0, 0, {Repeat('b', 70000)},
       {kRecordCut, kOk}, Cat({B({0xFF, 0xFF}), Repeat('b', 65533)})},
      {"var2b_data longest record", format::kVar2bData, 0, 0, 0, {Repeat('c', 65535)}, {kOk, kOk},
       Cat({B({0xFF, 0xFF}), Repeat('c', 65535)})},
  });
  // clang-format on
}

// These formats write each record's bytes as given, so the file is the plain concatenation and an
// empty record adds nothing. A 300000-byte record is written whole.
TEST(RecordWriteTest, RecordsWithoutAddedBytes) {
  // clang-format off
  RunCases({
      {"undefined", format::kUndefined, 0, 0, 0, {T("ab"), {}, T("c")}, {kOk, kOk, kOk, kOk}, T("abc")},
      {"var_2b_in", format::kVar2bIn, 0, 0, 0, {B({0x00, 0x03, 0x41})}, {kOk, kOk}, B({0x00, 0x03, 0x41})},
      {"eaf", format::kEaf, 0, 0, 0, {T("0007A x")}, {kOk, kOk}, T("0007A x")},
      {"asn1 is written as undefined", format::kAsn1, 0, 0, 0, {B({0x02, 0x01, 0x05})}, {kOk, kOk},
       B({0x02, 0x01, 0x05})},
      {"a record far above the buffer's single-write limit", format::kUndefined, 0, 0, 0, {Counting(300000)},
       {kOk, kOk}, Counting(300000)},
  });
  // clang-format on
}

// kFix 80 with fill 0x40: 50 bytes are padded by 30 with kRecordPadded, and 90 are cut to their
// first 80 with kRecordCut. At 32768, 'x' gets 32767 fill bytes, and 40000 bytes become their
// first 32768.
TEST(RecordWriteTest, FixRecords) {
  // clang-format off
  RunCases({
      {"short record padded, long record cut", format::kFix, 80, 0, 0x40, {Counting(50), Counting(90), Counting(80)},
       {kRecordPadded, kRecordCut, kOk, kOk}, Cat({Counting(50), Repeat(0x40, 30), Counting(80), Counting(80)})},
      {"empty record is all fill", format::kFix, 4, 0, 0x00, {{}}, {kRecordPadded, kOk}, Repeat(0x00, 4)},
      {"largest record size", format::kFix, 32768, 0, 0x20, {T("x"), Counting(40000)}, {kRecordPadded, kRecordCut, kOk},
       Cat({T("x"), Repeat(0x20, 32767), Counting(32768)})},
  });
  // clang-format on
}

// text puts the delimiter after every record, CR LF when none is given, so an empty record is just
// the delimiter. dtext puts it only between records, so an empty first record leaves the file
// starting with it. asn1_stream writes like text and, with delimiter 0, adds nothing.
TEST(RecordWriteTest, TextRecords) {
  // clang-format off
  RunCases({
      {"text with CR LF", format::kText, 0, 0, 0, {T("ab"), {}}, {kOk, kOk, kOk}, T("ab\r\n\r\n")},
      {"text with line feed", format::kText, 0, kLf, 0, {T("ab"), T("c")}, {kOk, kOk, kOk}, T("ab\nc\n")},
      {"dtext: delimiter between records only", format::kDtext, 0, kCrLf, 0, {T("R1"), T("R2"), T("R3")},
       {kOk, kOk, kOk, kOk}, T("R1\r\nR2\r\nR3")},
      {"dtext with an empty first record", format::kDtext, 0, kLf, 0, {{}, T("x")}, {kOk, kOk, kOk}, T("\nx")},
      {"asn1_stream: as text", format::kAsn1Stream, 0, kLf, 0, {B({0x02, 0x01, 0x05})}, {kOk, kOk},
       B({0x02, 0x01, 0x05, 0x0A})},
      {"asn1_stream without delimiter", format::kAsn1Stream, 0, 0, 0, {B({0x02, 0x01, 0x05})}, {kOk, kOk},
       B({0x02, 0x01, 0x05})},
  });
  // clang-format on
}

// Block size 100: records are packed end to end, and a block that is not full gets fill bytes, 60
// + 40 and at Close 50 + 50. A 250-byte record after 10 bytes starts a new block, spans 100 + 100
// + 50, and the last block is padded by 50. Without Puts the file stays empty. Without a block
// size, Put returns kRecordFormatNotSupported and nothing is written, yet Close succeeds.
TEST(RecordWriteTest, Asn1Blocks) {
  // clang-format off
  RunCases({
      {"records packed into blocks, the last completed at close", format::kAsn1Blk, 0, 0, 0x40,
       {Repeat('a', 60), Repeat('b', 50)}, {kOk, kOk, kOk},
       Cat({Repeat('a', 60), Repeat(0x40, 40), Repeat('b', 50), Repeat(0x40, 50)}), 100},
      {"records that fill the block exactly", format::kAsn1Blk, 0, 0, 0x00, {Repeat('a', 60), Repeat('b', 40)},
       {kOk, kOk, kOk}, Cat({Repeat('a', 60), Repeat('b', 40)}), 100},
      {"record longer than a block", format::kAsn1Blk, 0, 0, 0x00, {Repeat('a', 10), Counting(250)}, {kOk, kOk, kOk},
       Cat({Repeat('a', 10), Repeat(0x00, 90), Counting(200), Counting(50, 200), Repeat(0x00, 50)}), 100},
      {"nothing written", format::kAsn1Blk, 0, 0, 0x00, {}, {kOk}, {}, 100},
      {"no block size", format::kAsn1Blk, 0, 0, 0x00, {T("x")}, {kRecordFormatNotSupported, kOk}, {}, 0},
  });
  // clang-format on
}

// What a writer writes, the reader of the same format gives back.
TEST(RecordWriteTest, ReadBackGivesTheRecords) {
  // Counting(300) contains 0x0A and 0x0D, so the binary records go only to the length-prefixed
  // formats. The lines keep CR bytes but no LF, and the text formats must give them back as data.
  // 9000 bytes stay within the 9995 limit of the decimal prefixes.
  const std::vector<Bytes> binary = {{}, T("a"), Counting(300), Repeat(0x0D, 3), Counting(9000, 7), T("end")};
  const std::vector<Bytes> lines = {{}, T("a"), Repeat('x', 300), Repeat(0x0D, 3), Repeat('y', 9000), T("end")};
  struct Case {
    std::int32_t format;
    std::uint32_t delimiter;
  };
  const Case cases[] = {{format::kVar2b, 0},     {format::kVar2bData, 0},  {format::kVar4b, 0},
                        {format::kVarIntel, 0},  {format::kVarAscii, 0},   {format::kVarEbcdic, 0},
                        {format::kText, kLf},    {format::kDtext, 0x0Au | (0x01u << 24)}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const bool text = c.format == format::kText || c.format == format::kDtext;
    const std::vector<Bytes>& records = text ? lines : binary;
    RecordFileSpec spec;
    spec.file_name = dir.File("rt.dat");
    spec.record_format = c.format;
    spec.record_delimiter = c.delimiter;
    // Every Put and Close must be Ok, so no record is padded or cut on the way out.
    for (const Status& s : testing::WriteFile(spec, records)) EXPECT_EQ(s, Status::Ok());
    std::vector<testing::Got> got =
        testing::ReadFile(testing::ReadSpec(spec.file_name, c.format, 0, c.delimiter), 65536);
    ASSERT_FALSE(got.empty());
    // dtext has no delimiter behind its last record.
    if (c.format == format::kDtext) {
      // The list holds the records plus the kEndOfData entry. The last record arrives with
      // kNoFinalDelimiter, which DataOf keeps.
      ASSERT_EQ(got.size(), records.size() + 1);
      EXPECT_EQ(got[got.size() - 2].status, kNoFinalDelimiter);
    }
    EXPECT_EQ(got.back().status, kEndOfData);
    // DataOf drops only kEndOfData entries, so the data of every delivered record must equal what
    // was written, empty records included.
    EXPECT_EQ(testing::DataOf(got), records);
  }
}

}  // namespace
}  // namespace vesk::recordio
