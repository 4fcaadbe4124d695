// File header records and data segment header records: layouts by hand, value tables, and
// what a reader refuses.
#include <gtest/gtest.h>

#include "container/file_header.hpp"
#include "container/segment_record.hpp"
#include "container_test_util.hpp"

namespace vesk::container {
namespace {

using testing::Concat;
using testing::Hex;
using testing::Text;

// Each builder and parser below gets the same current code tables, so a value written through them
// is read back through the same tables.
CodeTables Tables() { return CodeTables::Current(); }

// Builds the member description that the header tests start from, with the block size always zero,
// so only name, organisation, record format, record size and origin differ between tests.
MemberDescription Description(const std::string& name, std::int32_t organisation, std::int32_t format,
                              std::int32_t record_size, std::array<std::uint8_t, 2> origin) {
  MemberDescription d;
  d.name = name;
  d.organisation = organisation;
  d.record_format = format;
  d.record_size = record_size;
  d.block_size = 0;
  d.origin = origin;
  return d;
}

TEST(FileHeaderTest, BinaryEbcdicHeader) {
  FileHeaderBuilder b;
  b.Start(Description("AB", 4, 1, 80, {0x01, 0x01}), Charset::kEbcdic, Tables());
  ASSERT_EQ(b.Complete(Text("X"), nullptr, Representation::kBinary), Status::Ok());
  // Layout: bytes 8..11 hold the record size big-endian (00 00 00 50 = 80). Byte 29 is the name
  // length (2). Bytes 30..31 count the bytes after the fixed 32 before the user data (here the 2
  // name bytes). Then come a two-byte user-data length and the user data itself, which is copied
  // untranslated, so Text("X") stays byte 58 even in an EBCDIC header.
  const Bytes expected =
      Hex("30 C5 F2 1D 01 01"  // EBCDIC code, origin IBM OS-MVS
          "E4 40"              // organisation 4 is 'U' in EBCDIC, record format 1 (fix) is 40
          "00 00 00 50 00 00 00 00 00 00 00 00 00 00 00 00"
          "80 00 00 00 04 02 00 02"
          "C1 C2"       // the name in EBCDIC
          "00 01 58");  // one byte of user data
  EXPECT_EQ(b.binary(), expected);
  FileHeader h;
  // Parsing the built bytes checks the reader against the writer. No extension was passed to
  // Complete, so none may come back.
  ASSERT_EQ(ParseFileHeader(b.binary(), Tables(), h), Status::Ok());
  EXPECT_EQ(h.code, Charset::kEbcdic);
  EXPECT_EQ(h.description.name, "AB");
  EXPECT_EQ(h.description.organisation, 4);
  EXPECT_EQ(h.description.record_format, 1);
  EXPECT_EQ(h.description.record_size, 80);
  EXPECT_TRUE(h.has_user_data);
  EXPECT_EQ(h.user_data, Text("X"));
  EXPECT_FALSE(h.extension.has_value());
}

TEST(FileHeaderTest, EmptyNameGives32BytesAnd61Characters) {
  FileHeaderBuilder b;
  b.Start(Description("", 0, 1, 80, {0x14, 0x04}), Charset::kAscii, Tables());
  // Start alone already yields the fixed 32 bytes when the name is empty: nothing follows byte 31
  // until Complete adds user data.
  EXPECT_EQ(b.binary().size(), 32u);
  // '0', 'A', '2', then bytes 3..31 as digit pairs with byte 24 as two zero digits.
  // clang-format off
  const std::string expected =
      "0A2"
      "BN" "BE" "AE" "FD" "EA"          // 1D, origin 14 04, 'S' = 53, fix = 40
      "AAAAAAFA" "AAAAAAAA"             // record size 80, block size 0
      "AAAAAAAAAAAAAAAA"                // eight zero bytes
      "AA" "AAAAAA" "AE" "AA" "AAAA";   // byte 24, zeros, distance 4, no name
  // clang-format on
  const Bytes chars = b.Characters(CharacterSet::For(Charset::kAscii));
  // The character form is three characters for bytes 0..2, then two digit letters per byte for
  // bytes 3..31 (A stands for 0, so 0x50 = 80 is FA). That gives 3 + 29 × 2 = 61 characters.
  EXPECT_EQ(chars, Text(expected));
  EXPECT_EQ(chars.size(), 61u);
  Bytes binary;
  // Converting the characters back must give exactly the binary header, so nothing is lost in the
  // digit encoding.
  ASSERT_EQ(CharacterHeaderToBinary(chars, binary), Status::Ok());
  EXPECT_EQ(binary, b.binary());
}

TEST(FileHeaderTest, CharacterFormRoundTripWithEverything) {
  for (Charset code : {Charset::kAscii, Charset::kEbcdic}) {
    SCOPED_TRACE(code == Charset::kAscii ? "ASCII" : "EBCDIC");
    FileHeaderBuilder b;
    // The same header is built in both character sets; only its character form and the round trip
    // back to binary are compared, not fixed bytes.
    b.Start(Description("dir/name.txt", 2, 16, 1000, {0x14, 0x04}), code, Tables());
    // 44 attribute bytes with distinct values (0, 7, 14, ...), so any reordering or truncation
    // shows up in the comparison at the end.
    Bytes attributes(44);
    for (std::size_t i = 0; i < attributes.size(); ++i) attributes[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(b.AddAttributes(attributes), Status::Ok());
    SecurityExtension ext;
    ext.crypt_code = 2;
    ext.member_number = 7;
    ext.time = {0xA2, 0x02, 0x43, 0x66, 0x23, 0x59, 0x58};
    ASSERT_EQ(b.Complete(Hex("00 FF 80"), &ext, Representation::kCharacter), Status::Ok());
    const CharacterSet& cs = CharacterSet::For(code);
    const Bytes chars = b.Characters(cs);
    // 61 for the fixed part, 12 for the name (one character per name byte), then two digits per
    // byte: 88 for the 44 attributes, 4 for the user-data length, 6 for the 3 user bytes and 30
    // for the 15-byte extension.
    EXPECT_EQ(chars.size(), 61u + 12 + 88 + 4 + 6 + 30);
    Bytes binary;
    ASSERT_EQ(CharacterHeaderToBinary(chars, binary), Status::Ok());
    FileHeader h;
    ASSERT_EQ(ParseFileHeader(binary, Tables(), h), Status::Ok());
    EXPECT_EQ(h.description.name, "dir/name.txt");
    EXPECT_EQ(h.description.organisation, 2);
    EXPECT_EQ(h.description.record_format, 16);
    EXPECT_EQ(h.attributes, attributes);
    EXPECT_EQ(h.user_data, Hex("00 FF 80"));
    ASSERT_TRUE(h.extension.has_value());
    EXPECT_EQ(h.extension->crypt_code, 2);
    EXPECT_EQ(h.extension->member_number, 7u);
    EXPECT_EQ(h.extension->time, ext.time);
  }
}

TEST(FileHeaderTest, ExtensionBytes) {
  FileHeaderBuilder b;
  b.Start(Description("", 0, 0, 0, {0, 0}), Charset::kAscii, Tables());
  SecurityExtension ext;
  ext.crypt_code = 2;
  ext.member_number = 1;
  // tm_yday counts from zero, so 365 is the last day of 2024. PackTime must give the seven bytes
  // checked below; the last three carry 23, 59 and 58 as decimal digit pairs.
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_yday = 365;  // 31 December of a leap year: day 366
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 58;
  ext.time = PackTime(t);
  EXPECT_EQ(Bytes(ext.time.begin(), ext.time.end()), Hex("A2 02 43 66 23 59 58"));
  ASSERT_EQ(b.Complete({}, &ext, Representation::kBinary), Status::Ok());
  const Bytes& h = b.binary();
  // 32 fixed bytes (empty name), a two-byte user-data length of zero, then the 15-byte security
  // extension, whose last seven bytes are the packed time.
  ASSERT_EQ(h.size(), 32u + 2 + 15);
  EXPECT_EQ(Bytes(h.begin() + 34, h.end()), Hex("00 0D 21 00 00 00 01 00 A2 02 43 66 23 59 58"));
}

TEST(FileHeaderTest, ReaderRefuses) {
  FileHeaderBuilder b;
  b.Start(Description("NAME", 0, 0, 0, {0, 0}), Charset::kAscii, Tables());
  ASSERT_EQ(b.Complete(Text("U"), nullptr, Representation::kBinary), Status::Ok());
  // Valid header with the four-byte name "NAME" and one byte of user data. Each case below changes
  // one thing about it, so a refusal can only come from that change.
  const Bytes good = b.binary();
  struct Case {
    const char* what;
    Bytes header;
    Status expected;
  };
  Bytes level = good;
  level[2] = 0xF1;
  Bytes code = good;
  code[1] = 0x42;
  Bytes name = good;
  name[29] = 40;  // the name runs past the record
  Bytes one_more = good;
  one_more.push_back(0);
  Bytes fourteen = good;
  fourteen.insert(fourteen.end(), 14, 0);
  Bytes user_long = good;
  // The user-data length word sits at bytes 36..37 (32 fixed + 4 name bytes). Setting its low byte
  // to 9 claims nine bytes where only one follows.
  user_long[37] = 9;  // user-data length beyond the record
  // Cut below the fixed 32 bytes gives kNoMemberData. Unknown level or code bytes give
  // kUnsupportedFormatBits. Lengths that disagree with the record size, and trailing bytes that
  // cannot be the 15-byte extension (one or fourteen), give kContainerFormatError.
  const Case cases[] = {
      {"short", Bytes(good.begin(), good.begin() + 31), kNoMemberData},
      {"format level", level, kUnsupportedFormatBits},
      {"code byte", code, kUnsupportedFormatBits},
      {"name", name, kContainerFormatError},
      {"one byte after the user data", one_more, kContainerFormatError},
      {"fourteen bytes after the user data", fourteen, kContainerFormatError},
      {"user data length", user_long, kContainerFormatError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileHeader h;
    EXPECT_EQ(ParseFileHeader(c.header, Tables(), h), c.expected);
  }
}

TEST(FileHeaderTest, AttributesOfOtherLengthsAreLeftOut) {
  FileHeaderBuilder b;
  b.Start(Description("N", 0, 0, 0, {0, 0}), Charset::kAscii, Tables());
  // A five-byte attribute block is refused with kNoMemberData and leaves the header as it was: 32
  // bytes plus the one name byte.
  EXPECT_EQ(b.AddAttributes(Bytes(5, 1)), kNoMemberData);
  EXPECT_EQ(b.binary().size(), 33u);
  EXPECT_EQ(b.AddAttributes(Bytes(3, 1)), Status::Ok());
  EXPECT_EQ(b.binary().size(), 36u);
  // The word at bytes 30..31 now counts the name and the attributes together: 1 + 3 = 4.
  EXPECT_EQ(ReadBe16(&b.binary()[30]), 4u);
}

TEST(FileHeaderTest, HeaderSizeLimits) {
  FileHeaderBuilder b;
  b.Start(Description("N", 0, 0, 0, {0, 0}), Charset::kAscii, Tables());
  // 32 + 1 + 2 + u at most 32763.
  EXPECT_EQ(b.Complete(Bytes(32763 - 35 + 1, 0), nullptr, Representation::kBinary), kHeaderTooLong);
  EXPECT_EQ(b.Complete(Bytes(32763 - 35, 0), nullptr, Representation::kBinary), Status::Ok());
  EXPECT_EQ(b.binary().size(), 32763u);
  // Characters: the user data is cut so that the header stays within 4090 characters.
  b.Start(Description("N", 0, 0, 0, {0, 0}), Charset::kAscii, Tables());
  EXPECT_EQ(b.Complete(Bytes(5000, 0x41), nullptr, Representation::kCharacter), Status::Ok());
  const Bytes chars = b.Characters(CharacterSet::For(Charset::kAscii));
  EXPECT_LE(chars.size(), 4090u);
  // 5000 user bytes would need 10000 digits, so the builder shortens them. Since each byte takes
  // two characters, the result may end one short of the 4090 limit.
  EXPECT_GE(chars.size(), 4089u);
}

TEST(FileHeaderTest, OrganisationLetters) {
  // Organisations 0..6 map to these letters in order. Each letter must read back to its number, in
  // ASCII and in EBCDIC.
  const char letters[] = "SIRDULP";
  for (std::int32_t org = 0; org < 7; ++org) {
    SCOPED_TRACE(org);
    const auto ascii = static_cast<std::uint8_t>(letters[org]);
    EXPECT_EQ(OrganisationLetter(org, Charset::kAscii), ascii);
    EXPECT_EQ(OrganisationOfLetter(ascii), org);
    EXPECT_EQ(OrganisationOfLetter(OrganisationLetter(org, Charset::kEbcdic)), org);
  }
  EXPECT_EQ(OrganisationLetter(4, Charset::kEbcdic), 0xE4);  // 'U'
  EXPECT_EQ(OrganisationLetter(2, Charset::kEbcdic), 0xD9);  // 'R'
  // Out-of-range organisation 9 is written as 'S', the letter of 0, and an unknown letter reads
  // back as 0.
  EXPECT_EQ(OrganisationLetter(9, Charset::kAscii), 'S');
  EXPECT_EQ(OrganisationOfLetter('X'), 0);
}

TEST(FileHeaderTest, RecordFormatBytes) {
  struct Case {
    std::int32_t format;
    std::uint8_t byte;
    std::int32_t read_back;
  };
  // Formats 11 and 19 share the byte of 3 and read back as 3. Formats 12 and 208 have no byte of
  // their own, so they are written as 0x80 and read back as 0.
  const Case cases[] = {
      {0, 0x80, 0}, {1, 0x40, 1},   {2, 0x20, 2},   {3, 0x88, 3},   {11, 0x88, 3},  {19, 0x88, 3}, {8, 0x81, 8},
      {9, 0x41, 9}, {16, 0x91, 16}, {17, 0x71, 17}, {18, 0x30, 18}, {24, 0xC0, 24}, {12, 0x80, 0}, {208, 0x80, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(RecordFormatByte(c.format), c.byte);
    EXPECT_EQ(RecordFormatOfByte(c.byte), c.read_back);
  }
  // Bytes no writer of this system produces, read by the rules.
  EXPECT_EQ(RecordFormatOfByte(0x10), 18);
  EXPECT_EQ(RecordFormatOfByte(0x00), 0);
  EXPECT_EQ(RecordFormatOfByte(0x50), 9);   // 0x40..0x7F: 1, and bit 4 adds 8
  EXPECT_EQ(RecordFormatOfByte(0xC8), 24);  // bit 6 wins over bit 3
}

TEST(FileHeaderTest, AttributesUsableBySystemOfOrigin) {
  struct Case {
    std::uint8_t maker, system;
    bool usable;
  };
  const Case cases[] = {
      {0x00, 0xE0, true},  {0x00, 0xD0, false}, {0x00, 0x00, false}, {0x11, 0x00, true}, {0x14, 0x04, true},
      {0x1F, 0x00, true},  {0x0C, 0x00, true},  {0x0F, 0x02, true},  {0x01, 0x06, true}, {0x01, 0x01, false},
      {0x0D, 0x02, false}, {0x0D, 0x03, true},  {0x02, 0x01, false}, {0x02, 0x02, true}, {0x21, 0x02, true},
  };
  for (const Case& c : cases) {
    // The trace value joins both bytes, e.g. maker 0x14 and system 0x04 give 20 × 256 + 4 = 5124.
    SCOPED_TRACE(static_cast<int>(c.maker) * 256 + c.system);
    EXPECT_EQ(AttributesUsable({c.maker, c.system}), c.usable);
  }
  EXPECT_STREQ(OriginSystemName({0x14, 0x04}), "INTEL Pentium UNIX");
  EXPECT_STREQ(OriginSystemName({0x31, 0x10}), "SEQUENT DYNIX/ptx");
  // Pairs not in the table give the fixed name "unknown", not null.
  EXPECT_STREQ(OriginSystemName({0x77, 0x77}), "unknown");
}

TEST(SegmentRecordTest, BinaryBytes) {
  struct Case {
    const char* what;
    SegmentRecord record;
    Bytes bytes;
  };
  auto make = [](MethodCode method, Charset code, std::uint32_t count, CryptMode crypt, bool encrypted, bool order,
                 int buffer_class) {
    SegmentRecord s;
    s.method = method;
    s.code = code;
    s.count = count;
    s.crypt = crypt;
    s.encrypted = encrypted;
    s.order_flag = order;
    s.buffer_class = buffer_class;
    return s;
  };
  // In the adc rows, the low twelve bits of the second and third bytes hold the count: 0x12C = 300
  // and 0xFFF = 4095. The dc8 rows carry the count in the two bytes after the second.
  const Case cases[] = {
      {"cx8 two records sorted", make(MethodCode::kCx8, Charset::kAscii, 2, CryptMode::kNone, false, true, 8),
       Hex("8A 88 02")},
      {"vr8 one EBCDIC record", make(MethodCode::kVr8, Charset::kEbcdic, 1, CryptMode::kNone, false, false, 10),
       Hex("9C 0A")},
      {"adc 300 records", make(MethodCode::kAdc, Charset::kAscii, 300, CryptMode::kNone, false, false, 8),
       Hex("8A 21 2C")},
      {"ndc one record, own cipher", make(MethodCode::kNdc, Charset::kAscii, 1, CryptMode::kOwn, true, false, 8),
       Hex("8E 30")},
      {"adc 4095 records, AES", make(MethodCode::kAdc, Charset::kAscii, 4095, CryptMode::kAes, true, false, 8),
       Hex("8A 7F FF 00")},
      {"dc8 three EBCDIC records", make(MethodCode::kDc8, Charset::kEbcdic, 3, CryptMode::kNone, false, false, 8),
       Hex("88 48 00 03")},
      {"dc8 one record keeps its count", make(MethodCode::kDc8, Charset::kAscii, 1, CryptMode::kNone, false, false, 0),
       Hex("8A 40 00 01")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EncodeSegmentRecord(c.record, Representation::kBinary), c.bytes);
    SegmentRecord back;
    ASSERT_EQ(DecodeSegmentRecord(c.bytes, Representation::kBinary, back), Status::Ok());
    // The decoder reports ndc as adc and dc8 as kDc8Alt, so the expected method is mapped before
    // comparing. buffer_class is not compared.
    const MethodCode method = c.record.method == MethodCode::kNdc   ? MethodCode::kAdc
                              : c.record.method == MethodCode::kDc8 ? MethodCode::kDc8Alt
                                                                    : c.record.method;
    EXPECT_EQ(back.method, method);
    EXPECT_EQ(back.code, c.record.code);
    EXPECT_EQ(back.count, c.record.count);
    EXPECT_EQ(back.crypt, c.record.crypt);
    EXPECT_EQ(back.encrypted, c.record.encrypted);
    EXPECT_EQ(back.order_flag, c.record.order_flag);
  }
}

TEST(SegmentRecordTest, CharacterBytes) {
  SegmentRecord s;
  s.method = MethodCode::kCx7;
  s.code = Charset::kAscii;
  s.count = 2;
  s.order_flag = true;
  s.buffer_class = 8;
  // A = 82 (IC), B = 88 (II), count 02 (AC), six blanks.
  EXPECT_EQ(EncodeSegmentRecord(s, Representation::kCharacter), Text("ICIIAC      "));
  SegmentRecord back;
  ASSERT_EQ(DecodeSegmentRecord(Text("ICIIAC      "), Representation::kCharacter, back), Status::Ok());
  EXPECT_EQ(back.method, MethodCode::kCx7);
  EXPECT_EQ(back.count, 2u);
  EXPECT_TRUE(back.order_flag);
  // Five characters are fewer than the twelve of a segment record. A first character outside the
  // expected set gives kUnsupportedFormatBits.
  EXPECT_EQ(DecodeSegmentRecord(Text("ICIIA"), Representation::kCharacter, back), kContainerFormatError);
  EXPECT_EQ(DecodeSegmentRecord(Text("KCIIAC      "), Representation::kCharacter, back), kUnsupportedFormatBits);
}

TEST(SegmentRecordTest, ReaderRefuses) {
  struct Case {
    const char* what;
    Bytes bytes;
    Status expected;
  };
  const Case cases[] = {
      {"A bit 5", Hex("AA 08 02"), kUnsupportedFormatBits},
      {"A bit 6", Hex("CA 08 02"), kUnsupportedFormatBits},
      {"AES family without the encryption bit", Hex("8A 60 02 00"), kNotCompressedFile},
      {"count missing", Hex("8A 08"), kContainerFormatError},
      {"adc count missing", Hex("8A 20"), kContainerFormatError},
      {"dc8 count cut", Hex("8A 40 00"), kContainerFormatError},
      {"one byte", Hex("8A"), kContainerFormatError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SegmentRecord back;
    EXPECT_EQ(DecodeSegmentRecord(c.bytes, Representation::kBinary, back), c.expected);
  }
  // dc8 with bit 2 of A: method code 8, no count.
  SegmentRecord back;
  // With bit 2 of the first byte set, a dc8 record ends after the second byte, in contrast with
  // the four-byte form "8A 40 00 01" that keeps its count.
  ASSERT_EQ(DecodeSegmentRecord(Hex("8E 48"), Representation::kBinary, back), Status::Ok());
  EXPECT_EQ(back.method, MethodCode::kDc8);
  EXPECT_EQ(back.count, 0u);
}

TEST(SegmentRecordTest, Bitmap) {
  SegmentRecord back;
  // Count 0x0A = 10, and the three bytes after the count are taken as the bitmap.
  ASSERT_EQ(DecodeSegmentRecord(Hex("8A 08 0A 01 40 80"), Representation::kBinary, back), Status::Ok());
  EXPECT_EQ(back.count, 10u);
  EXPECT_EQ(back.bitmap, Hex("01 40 80"));
  EXPECT_FALSE(BitmapMarks(back.bitmap, 0));
  EXPECT_TRUE(BitmapMarks(back.bitmap, 1));
  EXPECT_TRUE(BitmapMarks(back.bitmap, 8));
  EXPECT_FALSE(BitmapMarks(back.bitmap, 9));
  // Indexes past the end of the bitmap are read as unmarked rather than out of range.
  EXPECT_FALSE(BitmapMarks(back.bitmap, 100));  // beyond the bitmap
  EXPECT_FALSE(BitmapMarks(Hex("00 FF"), 0));   // not present
}

}  // namespace
}  // namespace vesk::container
