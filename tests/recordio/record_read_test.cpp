// The record reader on golden byte strings: every format, its edge cases and its errors.
#include "record_test_util.hpp"

namespace vesk::recordio {
namespace {

using testing::B;
using testing::Cat;
using testing::Counting;
using testing::Got;
using testing::Repeat;
using testing::T;
using vesk::testing::TempDir;
using vesk::testing::WriteFileBytes;

// Packed one-byte line-feed delimiter. Cases that pass 0 instead get the default, which the text
// cases show to be CR LF.
constexpr std::uint32_t kLf = RecordDelimiter::One(0x0A).Packed();
// The expected last entry of a clean read: kEndOfData with no data. It is the status on which
// ReadRecords stops.
const Got kEnd{kEndOfData, {}};

// One reader scenario: the bytes put into the file, how the file is described, the Get buffer
// size, and every result expected in order. The trailing members have defaults so most cases can
// leave them out; only the asn1_blk cases set a block size and fill.
struct ReadCase {
  const char* name;
  std::int32_t format;
  std::int32_t record_size;
  std::uint32_t delimiter;
  Bytes input;
  std::size_t buffer;
  std::vector<Got> expected;  // every Get result, ending with 2 or an error
  std::int32_t block_size = 0;
  std::uint8_t fill = 0;
  // Status Close must return after the reads. Some ASN.1 cases expect kRecordFormatViolation here
  // even though every Get went well, because an element was still open at end of file.
  Status at_close = Status::Ok();
};

// Ok, Cut and Fail build expected entries. Fail carries no data because ReadRecords stores a
// non-delivering status with empty data.
Got Ok(Bytes b) { return {Status::Ok(), std::move(b)}; }
Got Cut(Bytes b) { return {kRecordCut, std::move(b)}; }
Got Fail(Status s) { return {s, {}}; }

// Runs each case on the same file name inside one temporary directory. It writes the input, opens
// it with the case's description, and compares the full list of Get results and the Close status.
void RunCases(const std::vector<ReadCase>& cases) {
  TempDir dir;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("in.dat");
    WriteFileBytes(path, c.input);
    RecordFileSpec spec = testing::ReadSpec(path, c.format, c.record_size, c.delimiter);
    spec.block_size = c.block_size;
    // The fill is always marked kGiven, so a case's fill byte applies even when it is 0.
    spec.fill = FillSpec{c.fill, FillSpec::kGiven};
    auto file = RecordFile::Open(kOpenRead, spec);
    // ASSERT returns from RunCases, so a case whose Open fails also skips every case after it in
    // the list. Formats without a reader still open here; they fail at the first Get.
    ASSERT_TRUE(file.ok()) << file.status().ToString();
    // At most expected.size() + 3 calls are made. A reader that keeps delivering past the expected
    // end yields a longer list and fails the comparison, instead of reading on up to the default
    // limit.
    EXPECT_EQ(testing::ReadRecords(**file, c.buffer, c.expected.size() + 3), c.expected);
    EXPECT_EQ((*file)->Close(), c.at_close);
  }
}

// kFix records are record_size bytes each: 200 bytes at 80 give 80, 80 and a short 40 reported as
// kRecordCut. With buffer 4, a 6-byte record delivers 4 bytes cut and the next record starts at
// offset 6, so the 2 unread bytes are skipped. Undefined pieces are record_size bytes, default
// 512, and a short last piece is Ok: 600 bytes give 512 and 88, the 88 starting at pattern value 0
// because 512 mod 256 is 0. The buffer also bounds a piece: 10 bytes give 4, 4, 2.
TEST(RecordReadTest, FixAndUndefined) {
  // clang-format off
  RunCases({
      {"fix 80 on 200 bytes", format::kFix, 80, 0, Counting(200), 4096,
       {Ok(Counting(80)), Ok(Counting(80, 80)), Cut(Counting(40, 160)), kEnd}},
      {"fix on an empty file", format::kFix, 80, 0, {}, 4096, {kEnd}},
      {"fix longer than the buffer is cut, the next record intact", format::kFix, 6, 0, Counting(12), 4,
       {Cut(Counting(4)), Cut(Counting(4, 6)), kEnd}},
      {"undefined pieces, short last piece is whole", format::kUndefined, 100, 0, Counting(250), 4096,
       {Ok(Counting(100)), Ok(Counting(100, 100)), Ok(Counting(50, 200)), kEnd}},
      {"undefined default size 512", format::kUndefined, 0, 0, Counting(600), 4096,
       {Ok(Counting(512)), Ok(Counting(88, 0)), kEnd}},
      {"undefined pieces at most the buffer", format::kUndefined, 100, 0, Counting(10), 4,
       {Ok(Counting(4)), Ok(Counting(4, 4)), Ok(Counting(2, 8)), kEnd}},
  });
  // clang-format on
}

// In var_2b the two-byte big-endian prefix counts itself: 0x0005 is 2 + 3 bytes, and 0x0002 is an
// empty record. var2b_data counts data only, var_intel is little-endian, var_4b uses only its
// first two bytes, and the _in forms deliver the prefix too. On a short buffer the record's rest
// is skipped: 0x000C with buffer 4 gives 4 of 10 bytes, then 'x'. An early end of file gives a cut
// record, a length below the prefix size fails, and 0xFFFF leaves 65533 data bytes.
TEST(RecordReadTest, BinaryLengthPrefixes) {
  // clang-format off
  RunCases({
      {"var_2b", format::kVar2b, 0, 0, Cat({B({0x00, 0x05}), T("abc"), B({0x00, 0x02}), B({0x00, 0x03}), T("z")}),
       4096, {Ok(T("abc")), Ok({}), Ok(T("z")), kEnd}},
      {"var2b_data counts the data only", format::kVar2bData, 0, 0,
       Cat({B({0x00, 0x03}), T("abc"), B({0x00, 0x00})}), 4096, {Ok(T("abc")), Ok({}), kEnd}},
      {"var_4b ignores bytes 2-3", format::kVar4b, 0, 0,
       Cat({B({0x00, 0x07, 0xAB, 0xCD}), T("abc"), B({0x00, 0x04, 0x40, 0x40})}), 4096, {Ok(T("abc")), Ok({}), kEnd}},
      {"var_intel little-endian", format::kVarIntel, 0, 0, Cat({B({0x05, 0x00}), T("abc"), B({0x02, 0x00})}), 4096,
       {Ok(T("abc")), Ok({}), kEnd}},
      {"var_2b_in keeps the prefix", format::kVar2bIn, 0, 0, Cat({B({0x00, 0x05}), T("abc"), B({0x00, 0x02})}), 4096,
       {Ok(Cat({B({0x00, 0x05}), T("abc")})), Ok(B({0x00, 0x02})), kEnd}},
      {"var_4b_in keeps the prefix", format::kVar4bIn, 0, 0, Cat({B({0x00, 0x06, 0x00, 0x00}), T("ab")}), 4096,
       {Ok(Cat({B({0x00, 0x06, 0x00, 0x00}), T("ab")})), kEnd}},
      {"record longer than the buffer is cut, the next follows", format::kVar2b, 0, 0,
       Cat({B({0x00, 0x0C}), Counting(10), B({0x00, 0x03}), T("x")}), 4, {Cut(Counting(4)), Ok(T("x")), kEnd}},
      {"var_2b_in cut behind its prefix", format::kVar2bIn, 0, 0,
       Cat({B({0x00, 0x0C}), Counting(10), B({0x00, 0x03}), T("x")}), 4,
       {Cut(Cat({B({0x00, 0x0C}), Counting(2)})), Ok(Cat({B({0x00, 0x03}), T("x")})), kEnd}},
      {"var_4b_in with a buffer smaller than the prefix", format::kVar4bIn, 0, 0,
       Cat({B({0x00, 0x08, 0x00, 0x00}), Counting(4), B({0x00, 0x04, 0x00, 0x00})}), 3,
       {Cut(B({0x00, 0x08, 0x00})), Cut(B({0x00, 0x04, 0x00})), kEnd}},
      {"file ends inside the data", format::kVar2b, 0, 0, Cat({B({0x00, 0x0A}), T("abc")}), 4096,
       {Cut(T("abc")), kEnd}},
      {"file ends right behind a prefix", format::kVar2b, 0, 0, B({0x00, 0x0A}), 4096, {Cut({}), kEnd}},
      {"file ends inside the prefix", format::kVar4b, 0, 0, B({0x00, 0x0A, 0x00}), 4096,
       {Cut(B({0x00, 0x0A, 0x00})), kEnd}},
      {"var_2b length below 2", format::kVar2b, 0, 0, B({0x00, 0x01, 0x41}), 4096, {Fail(kRecordFormatViolation)}},
      {"var_4b length below 4", format::kVar4b, 0, 0, B({0x00, 0x03, 0x00, 0x00}), 4096, {Fail(kRecordFormatViolation)}},
      {"var_intel length below 2", format::kVarIntel, 0, 0, B({0x01, 0x00}), 4096, {Fail(kRecordFormatViolation)}},
      {"largest var_2b length", format::kVar2b, 0, 0, Cat({B({0xFF, 0xFF}), Counting(65533)}), 70000,
       {Ok(Counting(65533)), kEnd}},
  });
  // clang-format on
}

// The four digits count the whole record including themselves: 0104 is 104 - 4 = 100 data bytes.
// Only the low four bits of each digit byte are used, so either format reads ASCII or EBCDIC
// digits. ':' (0x3A) counts as 10, giving 6 data bytes. A length of 3 is below the prefix and
// stops reading.
TEST(RecordReadTest, DecimalLengthPrefixes) {
  // clang-format off
  RunCases({
      {"var_ascii 0104 and 100 bytes", format::kVarAscii, 0, 0, Cat({T("0104"), Counting(100)}), 4096,
       {Ok(Counting(100)), kEnd}},
      {"the same digits in EBCDIC", format::kVarAscii, 0, 0, Cat({B({0xF0, 0xF1, 0xF0, 0xF4}), Counting(100)}), 4096,
       {Ok(Counting(100)), kEnd}},
      {"var_ebcdic reads ASCII digits alike", format::kVarEbcdic, 0, 0,
       Cat({T("0006"), T("ab"), B({0xF0, 0xF0, 0xF0, 0xF4})}), 4096, {Ok(T("ab")), Ok({}), kEnd}},
      {"digits are the low four bits, unchecked", format::kVarAscii, 0, 0, Cat({T("000:"), Counting(6)}), 4096,
       {Ok(Counting(6)), kEnd}},
      {"length below 4", format::kVarAscii, 0, 0, T("0003x"), 4096, {Fail(kRecordFormatViolation)}},
  });
  // clang-format on
}

// Each eaf record starts with four or six decimal digits holding the whole record length, prefix
// included, followed by a record letter. A group must open with an A record and end with an E
// record. A first record with another letter fails, and so does a file ending after A and C,
// though only after both are delivered. With buffer 9 the 12-byte A record is cut to its first 9
// bytes, and the E record after it still comes whole.
TEST(RecordReadTest, EafGroups) {
  const Bytes a4 = T("0012A abcdef");     // 12 bytes, group with 4 digits
  const Bytes c4 = T("0008C xy");         // 8 bytes
  const Bytes e4 = T("0008E  z");         // 8 bytes
  const Bytes a6 = T("000010A 12");       // 10 bytes, group with 6 digits
  const Bytes e6 = T("000007E");          // 7 bytes, empty body
  // 0xC1 and 0xC5 are the EBCDIC letters A and E. Digits 0xF0 0xF0 0xF0 0xF8 give 8 bytes (5
  // header bytes plus three dots), and ...F7 gives 7 bytes.
  const Bytes ebcdic_a = Cat({B({0xF0, 0xF0, 0xF0, 0xF8, 0xC1}), T("..."), });
  const Bytes ebcdic_e = Cat({B({0xF0, 0xF0, 0xF0, 0xF7, 0xC5}), T("..")});
  // clang-format off
  RunCases({
      {"groups of 4 and 6 digits", format::kEaf, 0, 0, Cat({a4, c4, e4, a6, e6}), 4096,
       {Ok(a4), Ok(c4), Ok(e4), Ok(a6), Ok(e6), kEnd}},
      {"EBCDIC letters and digits", format::kEaf, 0, 0, Cat({ebcdic_a, ebcdic_e}), 4096,
       {Ok(ebcdic_a), Ok(ebcdic_e), kEnd}},
      {"first record without A at byte 4 or 6", format::kEaf, 0, 0, T("0012C abcdef"), 4096,
       {Fail(kRecordFormatViolation)}},
      {"group without E record", format::kEaf, 0, 0, Cat({a4, c4}), 4096, {Ok(a4), Ok(c4), Fail(kRecordFormatViolation)}},
      {"length digits not decimal", format::kEaf, 0, 0, T("00x2A abcdef"), 4096, {Fail(kRecordFormatViolation)}},
      {"length below the prefix", format::kEaf, 0, 0, T("0006A  "), 4096, {Fail(kRecordFormatViolation)}},
      {"record cut to the buffer", format::kEaf, 0, 0, Cat({a4, e4}), 9, {Cut(Bytes(a4.begin(), a4.begin() + 9)), Ok(e4), kEnd}},
  });
  // clang-format on
}

// With delimiter 0, lines end at CR LF. A CR not followed by LF stays data, so 'a\r\r\n' gives
// 'a\r'. A CR at the very end is dropped, and a file of just a CR yields no record. A line exactly
// the buffer size is Ok. With buffer 2, 'AB\rX' gives AB too long; the held CR then turns out to
// be data and arrives with X. A last line without a delimiter carries kNoFinalDelimiter. A packed
// delimiter with 0x03 in its top byte opens, but its first Get returns kRecordFormatNotSupported.
TEST(RecordReadTest, TextLines) {
  // 300 bytes against a buffer of 256 come as 256 with kLineTooLong, then 44 Ok.
  const Bytes line300 = Repeat('x', 300);
  // clang-format off
  RunCases({
      {"last line without delimiter", format::kText, 0, 0, B({0x58, 0x59, 0x0D, 0x0A, 0x50, 0x51}), 4096,
       {Ok(B({0x58, 0x59})), {kNoFinalDelimiter, B({0x50, 0x51})}, kEnd}},
      {"lone first delimiter byte is data", format::kText, 0, 0, B({0x58, 0x0D, 0x59, 0x0D, 0x0A}), 4096,
       {Ok(B({0x58, 0x0D, 0x59})), kEnd}},
      {"doubled first delimiter byte", format::kText, 0, 0, T("a\r\r\nb\r\n"), 4096, {Ok(T("a\r")), Ok(T("b")), kEnd}},
      {"empty lines", format::kText, 0, 0, T("\r\n\r\n"), 4096, {Ok({}), Ok({}), kEnd}},
      {"line of 300 bytes, buffer 256", format::kText, 0, 0, Cat({line300, T("\r\n")}), 256,
       {{kLineTooLong, Repeat('x', 256)}, Ok(Repeat('x', 44)), kEnd}},
      {"line of exactly the buffer size", format::kText, 0, 0, Cat({Repeat('x', 256), T("\r\nab\r\n")}), 256,
       {Ok(Repeat('x', 256)), Ok(T("ab")), kEnd}},
      {"held first delimiter byte when the buffer is full", format::kText, 0, 0, T("AB\rX"), 2,
       {{kLineTooLong, T("AB")}, {kNoFinalDelimiter, T("\rX")}, kEnd}},
      {"first delimiter byte at the very end is dropped", format::kText, 0, 0, T("ab\r"), 4096,
       {{kNoFinalDelimiter, T("ab")}, kEnd}},
      {"only a first delimiter byte", format::kText, 0, 0, T("\r"), 4096, {kEnd}},
      {"1-byte delimiter", format::kText, 0, kLf, T("a\r\nb\n\nc"), 4096,
       {Ok(T("a\r")), Ok(T("b")), Ok({}), {kNoFinalDelimiter, T("c")}, kEnd}},
      {"1-byte delimiter, line of the buffer size", format::kText, 0, kLf, T("abcd\nef\n"), 4,
       {Ok(T("abcd")), Ok(T("ef")), kEnd}},
      {"dtext is read as text", format::kDtext, 0, kLf, T("r1\nr2\nr3"), 4096,
       {Ok(T("r1")), Ok(T("r2")), {kNoFinalDelimiter, T("r3")}, kEnd}},
      {"empty file", format::kText, 0, 0, {}, 4096, {kEnd}},
      {"delimiter of another length", format::kText, 0, 0x03000000u | 0x0A0Du, T("ab"), 4096,
       {Fail(kRecordFormatNotSupported)}},
  });
  // clang-format on
}

// Open succeeds for these codes; the first Get reports kRecordFormatNotSupported and reading ends
// there.
TEST(RecordReadTest, FormatsWithoutReader) {
  RunCases({
      {"vfc", format::kVfc, 0, 0, T("abc"), 4096, {Fail(kRecordFormatNotSupported)}},
      {"a code among the DTAUS codes that names none", 81, 0, 0, T("0128A"), 4096, {Fail(kRecordFormatNotSupported)}},
      {"unknown code", 5, 0, 0, T("abc"), 4096, {Fail(kRecordFormatNotSupported)}},
  });
}

// BER elements: 0x30 SEQUENCE (constructed), 0x04 OCTET STRING, 0x02 INTEGER.
TEST(RecordReadTest, Asn1Elements) {
  // inner is an OCTET STRING of length 0x7E = 126 behind its two-byte header. With a record size,
  // a constructed element is entered: its header comes alone and each contained element in pieces
  // of at most the record size, so 128 bytes come as 100 and 28. Record size 0 uses the buffer
  // size instead, and with a large buffer each element is one record. An indefinite length 0x80
  // also yields its header alone, and the end-of-contents bytes 0x00 0x00 form their own record.
  const Bytes inner = Cat({B({0x04, 0x7E}), Counting(126)});  // 128 bytes
  // Long-form length 0x82 0x01 0x00 has two length bytes giving 256, exactly two copies of inner.
  // With only the first copy present, every Get succeeds but Close reports kRecordFormatViolation,
  // as the sequence is still open. A sequence of 0x0B = 11 content bytes holding a 12-byte element
  // gives the 10-byte piece, then fails.
  const Bytes seq = Cat({B({0x30, 0x82, 0x01, 0x00}), inner, inner});
  // 0x012C = 300 content bytes behind a 4-byte header. At record size 100 the pieces are 100, 100,
  // 100 and 4, cut without regard to where the header ends.
  const Bytes octets300 = Cat({B({0x04, 0x82, 0x01, 0x2C}), Counting(300)});
  // An INTEGER with one content byte. After it, a lone trailing byte fails with
  // kRecordFormatViolation. So do a content shorter than its length and a file ending inside the
  // length bytes.
  const Bytes int1 = B({0x02, 0x01, 0x05});
  // High tag number form: 0x1F says the tag number follows, 0x81 continues it and 0x01 ends it,
  // then length 1 and one content byte. Forty continuation bytes fail. So does a four-byte header
  // against record size 3. A five-byte length above 2147483647 gives an empty kLineTooLong, then a
  // failure. With 0x83 0xFF 0xFF 0xFF the header comes alone, reading goes on, and Close fails.
  const Bytes high_tag = B({0x1F, 0x81, 0x01, 0x01, 0x07});
  // clang-format off
  RunCases({
      {"constructed element above the record size", format::kAsn1, 100, 0, seq, 4096,
       {Ok(B({0x30, 0x82, 0x01, 0x00})), Ok(Bytes(inner.begin(), inner.begin() + 100)),
        Ok(Bytes(inner.begin() + 100, inner.end())), Ok(Bytes(inner.begin(), inner.begin() + 100)),
        Ok(Bytes(inner.begin() + 100, inner.end())), kEnd}},
      {"primitive element in pieces", format::kAsn1, 100, 0, octets300, 4096,
       {Ok(Bytes(octets300.begin(), octets300.begin() + 100)), Ok(Bytes(octets300.begin() + 100, octets300.begin() + 200)),
        Ok(Bytes(octets300.begin() + 200, octets300.begin() + 300)), Ok(Bytes(octets300.begin() + 300, octets300.end())),
        kEnd}},
      {"one element per record", format::kAsn1, 0, 0, Cat({int1, seq, high_tag}), 4096,
       {Ok(int1), Ok(seq), Ok(high_tag), kEnd}},
      {"record size 0 means the buffer", format::kAsn1, 0, 0, seq, 100,
       {Ok(B({0x30, 0x82, 0x01, 0x00})), Ok(Bytes(inner.begin(), inner.begin() + 100)),
        Ok(Bytes(inner.begin() + 100, inner.end())), Ok(Bytes(inner.begin(), inner.begin() + 100)),
        Ok(Bytes(inner.begin() + 100, inner.end())), kEnd}},
      {"indefinite length and end of contents", format::kAsn1, 0, 0,
       Cat({B({0x30, 0x80}), int1, B({0x00, 0x00})}), 4096, {Ok(B({0x30, 0x80})), Ok(int1), Ok(B({0x00, 0x00})), kEnd}},
      {"one byte left at the end", format::kAsn1, 0, 0, Cat({int1, B({0x02})}), 4096,
       {Ok(int1), Fail(kRecordFormatViolation)}},
      {"file ends inside an element", format::kAsn1, 0, 0, B({0x04, 0x05, 0x01, 0x02}), 4096,
       {Fail(kRecordFormatViolation)}},
      {"file ends inside a length", format::kAsn1, 0, 0, B({0x04, 0x82, 0x01}), 4096, {Fail(kRecordFormatViolation)}},
      {"file ends inside a tracked element", format::kAsn1, 100, 0,
       Cat({B({0x30, 0x82, 0x01, 0x00}), inner}), 4096,
       {Ok(B({0x30, 0x82, 0x01, 0x00})), Ok(Bytes(inner.begin(), inner.begin() + 100)),
        Ok(Bytes(inner.begin() + 100, inner.end())), kEnd},
       0, 0, kRecordFormatViolation},
      {"record runs past the tracked element", format::kAsn1, 10, 0,
       Cat({B({0x30, 0x0B}), B({0x04, 0x0A}), Counting(10)}), 4096,
       {Ok(B({0x30, 0x0B})), Ok(Cat({B({0x04, 0x0A}), Counting(8)})), Fail(kRecordFormatViolation)},
       0, 0, kRecordFormatViolation},
      {"length of five bytes beyond 2147483647", format::kAsn1, 0, 0,
       B({0x04, 0x85, 0x7F, 0xFF, 0xFF, 0xFF, 0x00}), 4096, {{kLineTooLong, {}}, Fail(kRecordFormatViolation)}},
      {"length from 0xFFFFFF on: header only, counted down", format::kAsn1, 0, 0,
       Cat({B({0x24, 0x83, 0xFF, 0xFF, 0xFF}), int1}), 4096, {Ok(B({0x24, 0x83, 0xFF, 0xFF, 0xFF})), Ok(int1), kEnd},
       0, 0, kRecordFormatViolation},
      {"identifier longer than 32 bytes", format::kAsn1, 0, 0, Cat({B({0x1F}), Repeat(0x81, 40), B({0x01, 0x00})}),
       4096, {Fail(kRecordFormatViolation)}},
      {"header longer than the record size", format::kAsn1, 3, 0, B({0x04, 0x82, 0x00, 0x01, 0x00}), 4096,
       {Fail(kRecordFormatViolation)}},
  });
  // clang-format on
}

// Each record collects whole elements up to the delimiter, which is not delivered; if the file
// ends where a delimiter belongs, reading fails. With record size 8, int1 and int2 make 7 bytes
// and int1 more would reach 10. So those 7 come as kLineTooLong and int1 starts the next record.
// An indefinite-length header ends its record. A primitive element beyond the record size is split
// (header and 'ab', then 'cd') before the delimiter is taken.
TEST(RecordReadTest, Asn1Stream) {
  const Bytes int1 = B({0x02, 0x01, 0x05});
  const Bytes int2 = B({0x02, 0x02, 0x01, 0x02});
  // clang-format off
  RunCases({
      {"several elements up to the delimiter", format::kAsn1Stream, 0, kLf,
       Cat({int1, int2, T("\n"), int2, T("\n")}), 4096, {Ok(Cat({int1, int2})), Ok(int2), kEnd}},
      {"end of file where the delimiter belongs", format::kAsn1Stream, 0, kLf, Cat({int1, T("\n"), int2}), 4096,
       {Ok(int1), Fail(kRecordFormatViolation)}},
      {"elements beyond the record size without delimiter", format::kAsn1Stream, 8, kLf,
       Cat({int1, int2, int1, T("\n")}), 4096, {{kLineTooLong, Cat({int1, int2})}, Ok(int1), kEnd}},
      {"indefinite header ends the record", format::kAsn1Stream, 0, kLf,
       Cat({int1, B({0x30, 0x80}), int2, B({0x00, 0x00}), T("\n")}), 4096,
       {Ok(Cat({int1, B({0x30, 0x80})})), Ok(Cat({int2, B({0x00, 0x00})})), kEnd}},
      {"primitive piece ends without delimiter check", format::kAsn1Stream, 4, kLf,
       Cat({B({0x04, 0x04}), T("abcd"), T("\n")}), 4096, {Ok(Cat({B({0x04, 0x04}), T("ab")})), Ok(T("cd")), kEnd}},
  });
  // clang-format on
}

// Blocks of block_size bytes are padded with the fill byte. Fill after a block's last element is
// dropped, but bytes inside an element's length are data even when they equal the fill.
TEST(RecordReadTest, Asn1Blocks) {
  const Bytes int1 = B({0x02, 0x01, 0x05});
  // An element whose last bytes equal the fill: they look like fill but belong to it.
  const Bytes tail40 = B({0x04, 0x03, 0x11, 0x40, 0x40});
  // 3 + 5 + 2040 = 2048 bytes: one full block, with the tail of tail40 right before the fill.
  const Bytes block1 = Cat({int1, tail40, Repeat(0x40, 2048 - 8)});
  // 3 + 2045 = 2048. In the 16-byte cases a block of fill only yields nothing, and a last block of
  // 3 bytes fails. An element of 0x20 = 32 content bytes cannot fit a 16-byte block.
  const Bytes block2 = Cat({int1, Repeat(0x40, 2048 - 3)});
  // clang-format off
  RunCases({
      {"fill is not delivered, trimmed data bytes are", format::kAsn1Blk, 0, 0, Cat({block1, block2}), 4096,
       {Ok(int1), Ok(tail40), Ok(int1), kEnd}, 2048, 0x40},
      {"blocks of fill only are passed over", format::kAsn1Blk, 0, 0, Cat({Repeat(0x40, 16), int1, Repeat(0x40, 13)}),
       4096, {Ok(int1), kEnd}, 16, 0x40},
      {"short last block", format::kAsn1Blk, 0, 0, Cat({int1, Repeat(0x00, 13), int1}), 4096,
       {Ok(int1), Fail(kRecordFormatViolation)}, 16, 0x00},
      {"element beyond its block", format::kAsn1Blk, 0, 0, Cat({B({0x04, 0x20}), Counting(14)}), 4096,
       {Fail(kRecordFormatViolation)}, 16, 0x00},
  });
  // clang-format on
}

// Compressed-file layouts after detection: binary blocks (optionally behind a var_2b
// prefix), end-of-file filler, resynchronisation, letter-hex records.
TEST(RecordReadTest, ContainerLayouts) {
  // 10 bytes: four header bytes and six pattern bytes from 0x11. After a block, a single 0x1A or a
  // run of one repeated byte to the end counts as filler and is not delivered, while any other
  // short rest comes cut. A 6-byte buffer cuts each block to its first 6 bytes and still finds the
  // next block.
  const Bytes block = Cat({B({0x00, 0x08, 0x80, 0x04}), Counting(6, 0x11)});  // 10 bytes
  // 0x000C = 12 = 2 + 10: a var_2b prefix counting itself, dropped on delivery. In the
  // resynchronisation cases the bytes 00 02 00 00 then 00 00 come first. The reader passes over
  // them to the next block, or to the end of file, delivering nothing.
  const Bytes prefixed = Cat({B({0x00, 0x0C}), block});
  // clang-format off
  RunCases({
      {"fixed blocks", format::kContainerFixed, 0, 0, Cat({block, block}), 4096, {Ok(block), Ok(block), kEnd}},
      {"var_2b prefix is dropped", format::kContainerVar2b, 0, 0, Cat({prefixed, block}), 4096,
       {Ok(block), Ok(block), kEnd}},
      {"one filler byte at the end", format::kContainerFixed, 0, 0, Cat({block, B({0x1A})}), 4096, {Ok(block), kEnd}},
      {"equal filler bytes at the end", format::kContainerFixed, 0, 0, Cat({block, B({0x40, 0x40, 0x40})}), 4096,
       {Ok(block), kEnd}},
      {"a longer run of equal bytes is filler too", format::kContainerFixed, 0, 0, Cat({block, Repeat(0x40, 9)}), 4096,
       {Ok(block), kEnd}},
      {"other short rest", format::kContainerFixed, 0, 0, Cat({block, B({0x01, 0x02})}), 4096,
       {Ok(block), Cut(B({0x01, 0x02})), kEnd}},
      {"block cut by the end of file", format::kContainerFixed, 0, 0, Cat({block, B({0x00, 0x08, 0x80, 0x04, 0x11})}),
       4096, {Ok(block), Cut(B({0x00, 0x08, 0x80, 0x04, 0x11})), kEnd}},
      {"resynchronisation", format::kContainerFixed, 0, 0,
       Cat({B({0x00, 0x02, 0x00, 0x00}), B({0x00, 0x00}), block}), 4096, {Ok(block), kEnd}},
      {"resynchronisation to the end of file", format::kContainerFixed, 0, 0, B({0x00, 0x02, 0x00, 0x00, 0x05, 0x00}),
       4096, {kEnd}},
      {"block longer than the buffer", format::kContainerFixed, 0, 0, Cat({block, block}), 6,
       {Cut(Bytes(block.begin(), block.begin() + 6)), Cut(Bytes(block.begin(), block.begin() + 6)), kEnd}},
  });
  // clang-format on
}

// Each record is three letters, which hold its data length n as noted on each line, then its data.
// Records are separated by CR LF, and a trailing 0x1A is filler. A letter outside the digit range
// fails. A file ending early gives its rest as a cut record, without the space in front of 'AA'.
TEST(RecordReadTest, LetterHexRecords) {
  const Bytes r1 = Cat({T("AAJ"), T("f123456789")});  // n = 9 + 1 = 10
  const Bytes r2 = Cat({T("AAB"), T("bX")});          // n = 2
  const Bytes e2 = Cat({B({0xC1, 0xC1, 0xCA}), Counting(1)});   // CA counts 0: n = 1
  // clang-format off
  RunCases({
      {"ASCII records between line ends", format::kContainerLetterHex, 0, 0, Cat({r1, T("\r\n"), r2, T("\r\n"), B({0x1A})}),
       4096, {Ok(r1), Ok(r2), kEnd}},
      {"letter outside the digits", format::kContainerLetterHex, 0, 0, T("AAZxx"), 4096, {Fail(kRecordFormatViolation)}},
      {"file ends inside the letters", format::kContainerLetterHex, 0, 0, Cat({r1, T(" AA")}), 4096,
       {Ok(r1), Cut(T("AA")), kEnd}},
      {"file ends inside a record", format::kContainerLetterHex, 0, 0, T("AAJf12"), 4096, {Cut(T("AAJf12")), kEnd}},
  });
  // clang-format on
  // EBCDIC letters need the letter base of a detected file.
  TempDir dir;
  // EBCDIC letters are read only through format detection. So this part opens with kDetect and
  // reads with ReadFile, which appends the Close status only when it is not Ok.
  const std::string path = dir.File("e.dat");
  // 0xD1 counts 9, so the first record is 0xC1 0xC1 0xD1, then 0x82 and nine pattern bytes, as
  // with 'AAJ'. The two bytes after it separate the records and are not delivered.
  WriteFileBytes(path, Cat({B({0xC1, 0xC1, 0xD1, 0x82}), Counting(9), B({0x40, 0x25}), e2}));
  RecordFileSpec spec = testing::ReadSpec(path, format::kDetect);
  EXPECT_EQ(testing::ReadFile(spec, 4096),
            (std::vector<Got>{Ok(Cat({B({0xC1, 0xC1, 0xD1, 0x82}), Counting(9)})), Ok(e2), kEnd}));  // D1 is 9
}

}  // namespace
}  // namespace vesk::recordio

namespace vesk::recordio {
namespace {

// Records and lines that do not fit into one 64 KiB window of the buffered reader.
TEST(RecordReadTest, RecordsBeyondTheWindow) {
  // 200000 bytes starting at 1, far beyond one 64 KiB window. With buffer 1000, each kFix record
  // gives its first 1000 bytes cut, and the second record is found again at offset 200000.
  // Undefined pieces of 100000 with buffer 150000 give two full pieces.
  const Bytes big = Counting(200000, 1);
  const Bytes line_a = Repeat('a', 65535);  // its CR is the window's last byte, its LF the next's first
  // 70000 bytes. With buffer 30000 they come as 30000 and 30000 with kLineTooLong, then the last
  // 10000 Ok.
  const Bytes line_b = Repeat('b', 70000);
  // '150000' is the six-digit length: 7 header bytes plus 149993 body bytes.
  Bytes eaf = T("150000A");
  const Bytes body = Repeat('e', 150000 - 7);
  eaf.insert(eaf.end(), body.begin(), body.end());
  const Bytes eaf_end = T("000007E");
  // clang-format off
  RunCases({
      {"fix record of 200000 bytes", format::kFix, 200000, 0, Cat({big, big}), 200000, {Ok(big), Ok(big), kEnd}},
      {"fix record of 200000 bytes cut to the buffer", format::kFix, 200000, 0, Cat({big, big}), 1000,
       {Cut(Bytes(big.begin(), big.begin() + 1000)), Cut(Bytes(big.begin(), big.begin() + 1000)), kEnd}},
      {"undefined pieces of 100000 bytes", format::kUndefined, 100000, 0, big, 150000,
       {Ok(Bytes(big.begin(), big.begin() + 100000)), Ok(Bytes(big.begin() + 100000, big.end())), kEnd}},
      {"eaf record with six length digits", format::kEaf, 0, 0, Cat({eaf, eaf_end}), 200000, {Ok(eaf), Ok(eaf_end), kEnd}},
      {"delimiter pair across two windows", format::kText, 0, 0, Cat({line_a, T("\r\n"), line_b, T("\r\n")}), 100000,
       {Ok(line_a), Ok(line_b), kEnd}},
      {"long line in pieces across windows", format::kText, 0, 0, Cat({line_b, T("\r\n")}), 30000,
       {{kLineTooLong, Repeat('b', 30000)}, {kLineTooLong, Repeat('b', 30000)}, Ok(Repeat('b', 10000)), kEnd}},
  });
  // clang-format on
}

// Parameter and password files: lines of at most 266 bytes.
TEST(RecordReadTest, ParameterFileLines) {
  // OpenTextForReading opens a line file directly with a one-byte delimiter, without a
  // RecordFileSpec.
  TempDir dir;
  const std::string path = dir.File("params.txt");
  WriteFileBytes(path, Cat({T("mode=adc\n! comment\n"), Repeat('x', 300), T("\nlast")}));
  auto file = OpenTextForReading(path, RecordDelimiter::One('\n'));
  ASSERT_TRUE(file.ok());
  // With kParameterLineSize as buffer, the 300-byte line comes as 266 bytes too long and 34 Ok.
  // The last line, without a newline, carries kNoFinalDelimiter.
  EXPECT_EQ(testing::ReadRecords(**file, kParameterLineSize),
            (std::vector<Got>{Ok(T("mode=adc")), Ok(T("! comment")), {kLineTooLong, Repeat('x', 266)},
                              Ok(Repeat('x', 34)), {kNoFinalDelimiter, T("last")}, kEnd}));
  // A file that does not exist fails in OpenTextForReading itself, with the operating system's
  // ENOENT.
  EXPECT_EQ(OpenTextForReading(dir.File("missing"), RecordDelimiter::One('\n')).status(), Status::Os(ENOENT));
}

}  // namespace
}  // namespace vesk::recordio
