// Opening and closing record files: argument rules, detection, attribute records in both
// directions, format folding on output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "record_test_util.hpp"

namespace vesk::recordio {
namespace {

using testing::B;
using testing::Cat;
using testing::Counting;
using testing::T;
using vesk::testing::ReadFileBytes;
using vesk::testing::TempDir;
using vesk::testing::WriteFileBytes;

// Packed delimiters the tests expect back: CR LF and a lone LF.
constexpr std::uint32_t kCrLf = RecordDelimiter::Two(0x0D, 0x0A).Packed();
constexpr std::uint32_t kLf = RecordDelimiter::One(0x0A).Packed();

class RecordOpenTest : public ::testing::Test {
 protected:
  // Writes content to a file in the fixture's temporary directory and returns its path.
  std::string Make(const Bytes& content, const std::string& name = "in.dat") {
    const std::string path = dir_.File(name);
    WriteFileBytes(path, content);
    return path;
  }
  TempDir dir_;
};

TEST_F(RecordOpenTest, BlankOrEmptyNameMeansTheStandardStreams) {
  // Without open descriptors 0 and 1 the standard streams cannot be opened.
  if (fcntl(0, F_GETFD) == -1 || fcntl(1, F_GETFD) == -1) GTEST_SKIP() << "no standard streams";
  // An empty name and a name starting with a blank both select the standard streams, and Open
  // rewrites the spec's name to STDIN$ or STDOUT$.
  for (const char* name : {"", " ignored"}) {
    SCOPED_TRACE(name);
    RecordFileSpec in = testing::ReadSpec(name, format::kText);
    auto reader = RecordFile::Open(kOpenRead, in);
    ASSERT_TRUE(reader.ok()) << reader.status().ToString();
    EXPECT_EQ(in.file_name, "STDIN$");
    // Exactly six characters: nothing is left over from the name given.
    EXPECT_EQ(in.file_name.size(), 6u);
    EXPECT_EQ((*reader)->name(), "STDIN$");
    EXPECT_TRUE((*reader)->is_standard_stream());

    RecordFileSpec out;
    out.file_name = name;
    out.record_format = format::kUndefined;
    auto writer = RecordFile::Open(kOpenWrite, out);
    ASSERT_TRUE(writer.ok()) << writer.status().ToString();
    EXPECT_EQ(out.file_name, "STDOUT$");
    EXPECT_TRUE((*writer)->is_standard_stream());
    EXPECT_EQ((*writer)->Close(), Status::Ok());
  }
}

// Each case gives the delimiter stored back in the spec and the one the open file uses; text
// formats without a delimiter get CR LF, a negative format is the default text format, and a
// 1-byte delimiter is kept in the spec but used as a pair of equal bytes with length 1.
TEST_F(RecordOpenTest, TextDelimiters) {
  struct Case {
    const char* name;
    std::int32_t format;
    std::uint32_t given;
    std::uint32_t spec_after;
    RecordDelimiter in_effect;
  };
  const Case cases[] = {
      {"text without delimiter: CR LF", format::kText, 0, kCrLf, {0x0D, 0x0A, 2}},
      {"dtext without delimiter: CR LF", format::kDtext, 0, kCrLf, {0x0D, 0x0A, 2}},
      {"default text format", -format::kText, 0, kCrLf, {0x0D, 0x0A, 2}},
      {"1-byte delimiter is doubled", format::kText, kLf, kLf, {0x0A, 0x0A, 1}},
      {"asn1_stream keeps no delimiter", format::kAsn1Stream, 0, 0, {0, 0, 0}},
      {"asn1_stream 1-byte delimiter", format::kAsn1Stream, kLf, kLf, {0x0A, 0x0A, 1}},
  };
  // The content does not matter; only the open is checked.
  const std::string path = Make(T("x"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordFileSpec spec = testing::ReadSpec(path, c.format, 0, c.given);
    auto file = RecordFile::Open(kOpenRead, spec);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(spec.record_delimiter, c.spec_after);
    EXPECT_EQ((*file)->delimiter(), c.in_effect);
  }
}

TEST_F(RecordOpenTest, ArgumentRules) {
  const std::string path = Make(T("abc"));
  RecordFileSpec spec = testing::ReadSpec(path, format::kUndefined);
  // Modes 4 and -1 are refused, while the literal mode 2 below opens.
  EXPECT_EQ(RecordFile::Open(4, spec).status(), kInvalidOpenMode);
  EXPECT_EQ(RecordFile::Open(-1, spec).status(), kInvalidOpenMode);
  // Only sequential organisation is accepted.
  spec.organisation = 1;
  EXPECT_EQ(RecordFile::Open(kOpenRead, spec).status(), kNotSequential);
  spec.organisation = format::kNotGivenValue;  // not given counts as sequential
  EXPECT_TRUE(RecordFile::Open(2, spec).ok());
  // The user I/O device is refused in both directions with an internal error.
  spec.device = kUserIoDevice;
  EXPECT_EQ(RecordFile::Open(kOpenRead, spec).status(), Status::Internal());
  EXPECT_EQ(RecordFile::Open(kOpenWrite, spec).status(), Status::Internal());
  // A fresh spec, so the device set above does not apply here.
  RecordFileSpec missing = testing::ReadSpec(dir_.File("missing"), format::kText);
  EXPECT_EQ(RecordFile::Open(kOpenRead, missing).status(), Status::Os(ENOENT));
  // Fix input without record size cannot be read.
  RecordFileSpec fix = testing::ReadSpec(path, format::kFix);
  EXPECT_EQ(RecordFile::Open(kOpenRead, fix).status(), kRecordSizeMissing);
}

// Open writes the normalised description back into the caller's spec: a negative format becomes
// positive and a system code is filled in.
TEST_F(RecordOpenTest, InputDescriptionIsNormalised) {
  const std::string path = Make(Counting(2000));
  RecordFileSpec spec = testing::ReadSpec(path, -format::kUndefined, 0);
  spec.block_size = 4096;
  auto file = RecordFile::Open(kOpenRead, spec);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(spec.record_format, format::kUndefined);
  EXPECT_EQ(spec.record_size, 512);   // undefined without size
  EXPECT_EQ(spec.block_size, 0);      // only asn1_blk keeps a block size
  EXPECT_EQ(spec.system_code, kOwnSystemCode);
  EXPECT_EQ((*file)->format(), format::kUndefined);

  RecordFileSpec blk = testing::ReadSpec(path, format::kAsn1Blk);
  // The block size of asn1_blk is kept as a magnitude: -100 becomes 100, and a given fill byte
  // reaches the file.
  blk.block_size = -100;
  blk.fill = FillSpec{0x40, FillSpec::kGiven};
  auto blk_file = RecordFile::Open(kOpenRead, blk);
  ASSERT_TRUE(blk_file.ok());
  EXPECT_EQ(blk.block_size, 100);
  EXPECT_EQ((*blk_file)->fill(), 0x40);

  // dtext stays dtext in the spec while the open file runs as kTextCarried.
  RecordFileSpec text = testing::ReadSpec(path, format::kDtext);
  auto text_file = RecordFile::Open(kOpenRead, text);
  ASSERT_TRUE(text_file.ok());
  EXPECT_EQ((*text_file)->format(), format::kTextCarried);
  EXPECT_EQ(text.record_format, format::kDtext);
}

// The first 18 bytes tell how a compressed file is laid out; they are not consumed.
TEST_F(RecordOpenTest, DetectionOfTheContainerLayout) {
  // Each case gives what detection writes back into the spec (replacing the 999 size), the
  // internal format, the letter base and whether the layout was unknown.
  struct Case {
    const char* name;
    Bytes head;
    std::int32_t record_format;
    std::int32_t record_size;
    std::int32_t internal;
    std::uint8_t letter_base;
    bool unknown;
  };
  // The letter-hex heads hold three hexadecimal digits written as letters counted from the letter
  // base, A for 0 up to P for 15: ABC gives 0x012 and a record size of 0x012 + 4 = 22, ASCII base
  // 0x41; EBCDIC C1 C2 D1 (A B J) gives 0x019, base 0xC1; PPP gives 0xFFF.
  const Case cases[] = {
      {"fixed blocks", Cat({B({0x01, 0x00, 0x80, 0x04}), Counting(14)}), 1, 0x102, 257, 0, false},
      {"var_2b records", Cat({B({0x01, 0x04, 0x01, 0x00, 0x00, 0x04}), Counting(12)}), 0, 0x104, 288, 0, false},
      {"letter-hex ASCII", Cat({T("ABCf"), T("00000000000000")}), 3, 0x012 + 4, 768, 0x41, true},
      {"letter-hex ASCII segment", Cat({T("PPPb"), T("00000000000000")}), 3, 0xFFF + 4, 768, 0x41, true},
      {"letter-hex EBCDIC", Cat({B({0xC1, 0xC2, 0xD1, 0x86}), Counting(14)}), 3, 0x019 + 4, 768, 0xC1, true},
      {"letter-hex EBCDIC b", Cat({B({0xD7, 0xC1, 0xC1, 0x82}), Counting(14)}), 3, 0xF00 + 4, 768, 0xC1, true},
      {"anything else", Cat({T("hello world, this is text")}), 1, 32760, 257, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Make(c.head);
    RecordFileSpec spec = testing::ReadSpec(path, format::kDetect, 999);
    auto file = RecordFile::Open(kOpenRead, spec);
    ASSERT_TRUE(file.ok()) << file.status().ToString();
    EXPECT_EQ(spec.record_format, c.record_format);
    EXPECT_EQ(spec.record_size, c.record_size);
    EXPECT_EQ((*file)->format(), c.internal);
    EXPECT_EQ((*file)->letter_base(), c.letter_base);
    EXPECT_EQ((*file)->detected_unknown_layout(), c.unknown);
    // head() is the first 18 bytes exactly as they stand in the file.
    EXPECT_EQ(Bytes((*file)->head().begin(), (*file)->head().end()),
              Bytes(c.head.begin(), c.head.begin() + 18));
  }
}

TEST_F(RecordOpenTest, DetectionLeavesTheFirstBlockToTheReader) {
  // The detected file must still yield both blocks whole, so the 18 bytes looked at during
  // detection are delivered again as data.
  const Bytes block = Cat({B({0x00, 0x10, 0x80, 0x04}), Counting(14, 0x41)});  // 18 bytes
  RecordFileSpec spec = testing::ReadSpec(Make(Cat({block, block})), format::kDetect);
  EXPECT_EQ(testing::ReadFile(spec, 4096),
            (std::vector<testing::Got>{{Status::Ok(), block}, {Status::Ok(), block}, {kEndOfData, {}}}));
}

TEST_F(RecordOpenTest, DetectionOfEmptyAndShortFiles) {
  RecordFileSpec empty = testing::ReadSpec(Make({}), format::kDetect);
  // An empty file and a file one byte short of the 18-byte head fail with different statuses.
  EXPECT_EQ(RecordFile::Open(kOpenRead, empty).status(), kFileMissingOrEmpty);
  RecordFileSpec short_file = testing::ReadSpec(Make(Counting(17)), format::kDetect);
  EXPECT_EQ(RecordFile::Open(kOpenRead, short_file).status(), kNotCompressedFile);
}

// For each given output format: the folded format written back into the spec and the internal
// format of the file.
TEST_F(RecordOpenTest, OutputFormatsAreFolded) {
  struct Case {
    std::int32_t given;
    std::int32_t folded;
    std::int32_t internal;
  };
  // clang-format off
  const Case cases[] = {
      {24, 0, 0},   {208, 2, 2},    {7, 3, 11},    {3, 3, 11},      {12, 12, 12},   {8, 0, 0},
      {9, 1, 1},    {17, 1, 1},     {25, 1, 1},    {257, 1, 1},     {256, 0, 0},    {-3, 3, 11},
      {-257, 1, 1}, {96, 96, 96},   {81, 3, 11},   {300, 3, 11},    {216, 216, 216}, {224, 224, 224},
      {format::kNotGivenValue, 0, 0}, {11, 3, 11}, {56, 56, 56},    {72, 72, 72},   {18, 18, 18},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    RecordFileSpec spec;
    spec.file_name = dir_.File("out.dat");
    spec.record_format = c.given;
    spec.record_size = 80;
    auto file = RecordFile::Open(kOpenWrite, spec);
    ASSERT_TRUE(file.ok()) << file.status().ToString();
    EXPECT_EQ(spec.record_format, c.folded);
    EXPECT_EQ((*file)->format(), c.internal);
    EXPECT_EQ(spec.system_code, kOwnSystemCode);
  }
}

TEST_F(RecordOpenTest, OutputDescriptionIsNormalised) {
  RecordFileSpec spec;
  spec.file_name = dir_.File("out.dat");
  spec.record_format = format::kUndefined;
  spec.record_size = 40000;
  spec.block_size = -300;
  spec.organisation = 5;
  spec.close_disposition = 2;
  // A fill that was not given still ends up marked given with its byte 0x40.
  spec.fill = FillSpec{0x40, FillSpec::kNotGiven};
  auto file = RecordFile::Open(kOpenWrite, spec);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(spec.record_size, 0);  // above 32768
  // Negative block sizes become their magnitude; organisation and close disposition are reset to
  // 0.
  EXPECT_EQ(spec.block_size, 300);
  EXPECT_EQ(spec.organisation, 0);
  EXPECT_EQ(spec.close_disposition, 0);
  EXPECT_TRUE(spec.fill.given());
  EXPECT_EQ((*file)->fill(), 0x40);
}

TEST_F(RecordOpenTest, FixOutputWithoutRecordSizeCreatesNoFile) {
  RecordFileSpec spec;
  spec.file_name = dir_.File("never.dat");
  spec.record_format = format::kFix;
  spec.record_size = 40000;  // above 32768 counts as none
  EXPECT_EQ(RecordFile::Open(kOpenWrite, spec).status(), kRecordSizeMissing);
  // The failed open must not leave an empty file behind.
  EXPECT_NE(access(spec.file_name.c_str(), F_OK), 0);
}

TEST_F(RecordOpenTest, AppendKeepsAndWriteReplaces) {
  const std::string path = Make(T("old\r\n"), "t.txt");
  RecordFileSpec spec;
  spec.file_name = path;
  spec.record_format = format::kText;
  // WriteFile gives one status for the Put and one for the Close; each text record is written with
  // CR LF.
  EXPECT_EQ(testing::WriteFile(spec, {T("new")}, kOpenAppend), std::vector<Status>(2, Status::Ok()));
  EXPECT_EQ(ReadFileBytes(path), T("old\r\nnew\r\n"));
  // Mode 3 truncates the existing file instead of appending.
  EXPECT_EQ(testing::WriteFile(spec, {T("only")}, 3), std::vector<Status>(2, Status::Ok()));
  EXPECT_EQ(ReadFileBytes(path), T("only\r\n"));
  // Append to a file that does not exist creates it.
  spec.file_name = dir_.File("fresh.txt");
  EXPECT_EQ(testing::WriteFile(spec, {T("a")}, kOpenAppend), std::vector<Status>(2, Status::Ok()));
  EXPECT_EQ(ReadFileBytes(spec.file_name), T("a\r\n"));
}

TEST_F(RecordOpenTest, FailedCreateReportsTheSystemErrorAndTheName) {
  RecordFileSpec spec;
  spec.file_name = dir_.File("no/such/dir/out.dat");
  spec.record_format = format::kUndefined;
  ::testing::internal::CaptureStderr();
  const Status s = RecordFile::Open(kOpenWrite, spec).status();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(s, Status::Os(ENOENT));
  EXPECT_NE(err.find("*ERROR* " + spec.file_name), std::string::npos) << err;
}

// Wrong calls answer Status::Internal: Get on a writer, Put on a reader, Get with an empty buffer,
// and any call after Close, including a second Close.
TEST_F(RecordOpenTest, MisuseAnswersMinusOne) {
  RecordFileSpec in = testing::ReadSpec(Make(T("a\r\n")), format::kText);
  auto reader = RecordFile::Open(kOpenRead, in);
  ASSERT_TRUE(reader.ok());
  std::size_t length = 0;
  Bytes buffer(10);
  EXPECT_EQ((*reader)->Put(T("x")), Status::Internal());
  EXPECT_EQ((*reader)->Get(std::span<std::uint8_t>(), length), Status::Internal());
  EXPECT_EQ((*reader)->Close(), Status::Ok());
  EXPECT_EQ((*reader)->Get(buffer, length), Status::Internal());
  EXPECT_EQ((*reader)->Close(), Status::Internal());

  RecordFileSpec out;
  out.file_name = dir_.File("o.dat");
  out.record_format = format::kUndefined;
  auto writer = RecordFile::Open(kOpenWrite, out);
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ((*writer)->Get(buffer, length), Status::Internal());
  EXPECT_EQ((*writer)->Close(), Status::Ok());
  EXPECT_EQ((*writer)->Put(T("x")), Status::Internal());
}

// The attribute record that came with the data settles the output format and delimiter
// wherever the caller left the format at its default (negative or not given).
TEST_F(RecordOpenTest, OutputAttributeRecordMapping) {
  // The program's own 44-byte attribute record: byte 0 is 11, byte 1 the line feed and bytes 3 and
  // 4 are 1 and 2; it maps to text with a lone LF.
  Bytes own(44, 0);
  own[0] = 11;
  own[1] = 0x0A;
  own[3] = 1;
  own[4] = 2;
  struct Case {
    const char* name;
    Bytes attrs;
    std::int32_t requested;
    std::int32_t format;
    std::uint32_t delimiter;
  };
  // The first byte selects the case; where the requested format is negative or not given, it and
  // the following bytes pick the format and delimiter: hex-digit pairs such as "7c" give a 1-byte
  // delimiter, "0a" alone gives CR LF, and bad digits fall back to CR LF.
  const Case cases[] = {
      {"0 short", B({0}), -1, 0, 0},
      {"0 with 3 bytes: text, no delimiter", B({0, 0x0A, 0}), -1, 3, kCrLf},
      {"0 with 5 bytes: line feed dropped", B({0, '0', 'a', 0, 0}), -1, 3, kCrLf},
      {"0 with 5 bytes: other delimiter kept", B({0, '7', 'c', 0, 0}), -1, 3, RecordDelimiter::One(0x7C).Packed()},
      {"1 short, fix requested", B({1}), -1, 1, 0},
      {"1 short, other requested", B({1}), format::kNotGivenValue, 0, 0},
      {"1 with 3 bytes", B({1, 0x0D, 0x0A}), -1, 3, kCrLf},
      {"2 short, undefined requested", B({2}), -2, 2, 0},
      {"2 short, other requested", B({2}), -3, 1, 0},
      {"2 with byte 2 = 2", B({2, 0x20, 2}), -3, 2, 0},
      {"2 with byte 2 = 1", B({2, 0x20, 1}), -3, 1, 0},
      {"4", B({4}), -3, 1, 0},
      {"5", B({5, 0, 0}), -3, 2, 0},
      {"6", B({6}), -3, 32, 0},
      {"9", B({9}), -3, 18, 0},
      {"16 drops the delimiter", B({16, 0x0D, 0x0A}), -3, 32, 0},
      {"32 short", B({32}), -3, 32, 0},
      {"32 N", B({32, 'N', 0}), -3, 56, 0},
      {"32 other", B({32, 'X', 0}), -3, 0, 0},
      {"text with line feed", B({3, 0x0A, 0}), -3, 3, kLf},
      {"text, 4 bytes", B({3, 0x0D, 0x0A, 0}), -3, 3, kCrLf},
      {"text, 5 hex digits", B({3, '0', 'd', '0', 'a'}), -3, 3, kCrLf},
      {"text, bad hex digits", B({3, 'x', 'y', 0, 0}), -3, 3, kCrLf},
      {"text, bad second pair", B({3, '0', 'd', '0', 'g'}), -3, 3, kCrLf},
      {"text, upper-case hex digits", B({3, '7', 'C', 0, 0}), -3, 3, RecordDelimiter::One(0x7C).Packed()},
      {"dtext", B({12, 0x0A, 0}), format::kNotGivenValue, 12, kLf},
      {"own 44-byte record", own, -3, 3, kLf},
      {"explicit format wins", B({3, 0x0A, 0}), 2, 2, 0},
      {"explicit text keeps its delimiter", B({3, 0x0A, 0}), 3, 3, kCrLf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordFileSpec spec;
    spec.file_name = dir_.File("out.dat");
    spec.record_format = c.requested;
    spec.record_size = 80;
    spec.attributes = c.attrs;
    auto file = RecordFile::Open(kOpenWrite, spec);
    ASSERT_TRUE(file.ok()) << file.status().ToString();
    EXPECT_EQ(spec.record_format, c.format);
    // Delimiters only matter for the text formats.
    if (c.format == format::kText || c.format == format::kDtext) {
      EXPECT_EQ(spec.record_delimiter, c.delimiter);
      EXPECT_EQ((*file)->delimiter().Packed(), c.delimiter);
    }
  }
}

TEST_F(RecordOpenTest, OutputAttributesGiveAsn1BlkItsFill) {
  RecordFileSpec spec;
  spec.file_name = dir_.File("out.dat");
  spec.record_format = -format::kAsn1Blk;
  spec.block_size = 100;
  // The attribute record's fill byte 0x40 is taken only because the fill was not given; the second
  // spec gives 0x00 and keeps it.
  spec.attributes = B({216, 0x40, 0});
  auto file = RecordFile::Open(kOpenWrite, spec);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(spec.fill.byte, 0x40);
  EXPECT_TRUE(spec.fill.given());
  EXPECT_EQ((*file)->fill(), 0x40);
  // A fill that was given wins over the attribute record's.
  spec = RecordFileSpec{};
  spec.file_name = dir_.File("out2.dat");
  spec.record_format = format::kAsn1Blk;
  spec.block_size = 100;
  spec.fill = FillSpec{0x00, FillSpec::kGiven};
  spec.attributes = B({216, 0x40, 0});
  auto file2 = RecordFile::Open(kOpenWrite, spec);
  ASSERT_TRUE(file2.ok());
  EXPECT_EQ((*file2)->fill(), 0x00);
}

// Reading builds an attribute record into spec.attributes: the 44-byte form when there is room for
// it, else a short form of the format code and its delimiter bytes.
TEST_F(RecordOpenTest, InputAttributeRecord) {
  const Bytes content = T("line\r\n");
  const std::string path = Make(content);
  struct Case {
    const char* name;
    std::int32_t format;
    std::uint32_t delimiter;
    std::size_t room;
    Bytes expected;  // the short form; empty: the 44-byte record
  };
  // Short forms: 3, 0D, 0A for CR LF; 3, 0A, 00 for a 1-byte LF; only the code when room is below
  // 3 or the format has no delimiter; asn1_blk gives 216, its fill and 0.
  const Case cases[] = {
      {"disk file, room for the record", format::kText, 0, 44, {}},
      {"too little room: short form", format::kText, 0, 43, B({3, 0x0D, 0x0A})},
      {"1-byte delimiter", format::kText, kLf, 3, B({3, 0x0A, 0x00})},
      {"room below 3", format::kText, 0, 2, B({3})},
      {"no delimiter", format::kFix, 0, 10, B({1})},
      {"asn1_blk carries the fill", format::kAsn1Blk, 0, 10, B({216, 0x40, 0x00})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordFileSpec spec = testing::ReadSpec(path, c.format, 80, c.delimiter);
    spec.block_size = 80;
    spec.fill = FillSpec{0x40, FillSpec::kGiven};
    spec.attribute_room = c.room;
    auto file = RecordFile::Open(kOpenRead, spec);
    ASSERT_TRUE(file.ok());
    if (!c.expected.empty()) {
      EXPECT_EQ(spec.attributes, c.expected);
      continue;
    }
    ASSERT_EQ(spec.attributes.size(), 44u);
    // The 44-byte record begins with 11, the CR LF pair and 2, 2.
    EXPECT_EQ(Bytes(spec.attributes.begin(), spec.attributes.begin() + 8),
              B({11, 0x0D, 0x0A, 0x02, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_EQ(ReadLe32(&spec.attributes[8]), 0x20u);
    EXPECT_EQ(ReadLe32(&spec.attributes[36]), 0u);
    // The last four bytes hold the file's size, 6 for "line\r\n", in little-endian order.
    EXPECT_EQ(ReadLe32(&spec.attributes[40]), content.size());
  }
  // Files without directory information (devices, pipes) give the short form.
  RecordFileSpec dev = testing::ReadSpec("/dev/null", format::kText);
  dev.attribute_room = 44;
  auto file = RecordFile::Open(kOpenRead, dev);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(dev.attributes, B({3, 0x0D, 0x0A}));
}

}  // namespace
}  // namespace vesk::recordio
