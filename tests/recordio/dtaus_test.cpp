// DTAUS formats on hand-made records: the stored sizes of the disk layout, the field maps
// between disk and tape in both directions, the translations, the code decided at the first
// A record, the order and length rules of reader and writer, and the control-sum warning.
#include "dtaus_test_util.hpp"
#include "messages/message_file.hpp"

namespace vesk::recordio {
namespace {

using namespace testing;  // NOLINT: the record builders
using vesk::testing::ReadFileBytes;
using vesk::testing::TempDir;
using vesk::testing::WriteFileBytes;

// Runs the DTAUS record formats of RecordFile through tables of cases. Each ReadCase or WriteCase
// goes through a fresh file in a TempDir. The result of every Get, or of every Put and then Close,
// is compared as one vector against Got values built from kOk, kEnd, Ok, Cut and Refused. The
// record builders of the test utility supply well-formed disk and tape records, and Shortened and
// With derive the faulty ones from them. The layout and order tests read files as they are, the
// conversion tests go through the dt and td formats and the translating codes, and the control-sum
// fixture captures stderr while the records still arrive.
const Status kOk = Status::Ok();
// The result expected after the last record: kEndOfData with no bytes.
const Got kEnd{kEndOfData, {}};
Got Ok(Bytes b) { return {Status::Ok(), std::move(b)}; }
Got Cut(Bytes b) { return {kRecordCut, std::move(b)}; }
// A refused record brings no bytes, since the reader hands nothing of it over
// (RefusedRecordStaysUnread shows a length of 0).
Got Refused() { return {kRecordFormatViolation, {}}; }

// One read scenario: the file content, the format to open it with, every result expected from Get,
// and what Close must report afterwards.
struct ReadCase {
  const char* name;
  std::int32_t format;
  Bytes input;
  std::vector<Got> expected;  // every Get result, ending with 2 or an error
  Status at_close = Status::Ok();
  // Size of the buffer handed to Get; a smaller value makes longer records arrive as Cut results.
  std::size_t buffer = 4096;
};

// Each case rewrites the same file name in one directory, so a case never sees the bytes of the
// case before it.
void RunReadCases(const std::vector<ReadCase>& cases) {
  TempDir dir;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("in.dta");
    WriteFileBytes(path, c.input);
    RecordFileSpec spec = ReadSpec(path, c.format);
    auto file = RecordFile::Open(kOpenRead, spec);
    ASSERT_TRUE(file.ok()) << file.status().ToString();
    // Reading may go up to two results beyond those expected, so a reader that delivers more than
    // the table lists shows up as a mismatch instead of being missed.
    EXPECT_EQ(ReadRecords(**file, c.buffer, c.expected.size() + 2), c.expected);
    // Close is checked after the reads, because a group left open or a refused record is reported
    // again there.
    EXPECT_EQ((*file)->Close(), c.at_close);
  }
}

// One write scenario: the records put in order, the status of each Put and then of Close, and the
// exact bytes the file must hold afterwards.
struct WriteCase {
  const char* name;
  std::int32_t format;
  std::vector<Bytes> records;
  std::vector<Status> statuses;  // of every Put, then of Close
  Bytes expected;                // the file
};

void RunWriteCases(const std::vector<WriteCase>& cases) {
  TempDir dir;
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordFileSpec spec;
    spec.file_name = dir.File("out.dta");
    spec.record_format = c.format;
    // WriteFile yields one status per record plus one for Close, so an empty record list yields a
    // single status.
    EXPECT_EQ(WriteFile(spec, c.records), c.statuses);
    // The whole file is compared, which shows that refused records leave no bytes behind while the
    // accepted ones are written.
    EXPECT_EQ(ReadFileBytes(spec.file_name), c.expected);
  }
}

// The record without its last byte.
Bytes Shortened(Bytes r) {
  r.pop_back();
  return r;
}

// A copy with bytes replaced from offset at.
Bytes With(Bytes r, std::size_t at, const Bytes& bytes) {
  // With never grows the record: at plus the size of bytes must lie within r, and the copy only
  // overwrites.
  std::copy(bytes.begin(), bytes.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
  return r;
}

// A disk C record stores 187 bytes plus 29 per extension part, padded out to a stored size: 187 +
// 29 = 216 sits in 256 bytes, 187 + 87 = 274 in 384 bytes.
TEST(DtausLayoutTest, DiskCRecordsOccupyWholeUnits) {
  RunReadCases({
      {"0216: one extension part in 256 bytes", kDtausD, Group(1), {Ok(DiskA()), Ok(DiskC(1)), Ok(DiskE()), kEnd}},
      {"0274: three extension parts in 384 bytes", kDtausD, Group(3),
       {Ok(DiskA()), Ok(DiskC(3)), Ok(DiskE()), kEnd}},
      {"0200 is no length of a C record", kDtausD, Cat({DiskA(), With(DiskC(0), 0, T("0200")), DiskE()}),
       {Ok(DiskA()), Refused()}, kRecordFormatViolation},
  });
  EXPECT_EQ(DiskC(1).size(), 256u);
  EXPECT_EQ(DiskC(3).size(), 384u);
}

// Every count of extension parts, with the stored sizes 256, 384, 512, 640 and 768.
TEST(DtausLayoutTest, StoredSizeOfEveryCount) {
  // Up to two parts fit in 256 bytes, and each started group of four further parts adds 128 bytes.
  // For n = 11 that is 256 + 3 * 128 = 640, and for n = 15 it is 256 + 4 * 128 = 768.
  const std::size_t stored[16] = {256, 256, 256, 384, 384, 384, 384, 512, 512, 512, 512, 640, 640, 640, 640, 768};
  std::vector<ReadCase> cases;
  std::vector<std::string> names;
  // All names are built before any case takes c_str, so no later push_back can move the strings
  // the cases point to.
  for (int n = 0; n <= 15; ++n) names.push_back("n = " + std::to_string(n));
  for (int n = 0; n <= 15; ++n) {
    // The length digits 187 + 29 n go over the constant part, and blanks fill up to the stored
    // size. For n = 15 that is 0622 in 768 bytes.
    const Bytes c = Cat({With(DiskCConstant(0), 0, Digits4(187 + 29 * n)), Blanks(stored[n] - 187)});
    cases.push_back({names[static_cast<std::size_t>(n)].c_str(), kDtausD, Cat({DiskA(), c, DiskE()}),
                     {Ok(DiskA()), Ok(c), Ok(DiskE()), kEnd}});
  }
  RunReadCases(cases);
}

// A C record must state 187 to 622 bytes (622 = 187 + 29 * 15). A and E records must state exactly
// 128. The length digits may be in either code, as the EBCDIC case reads through unchanged.
TEST(DtausLayoutTest, LengthDigits) {
  // clang-format off
  RunReadCases({
      {"C above 622 bytes", kDtausD, Cat({DiskA(), With(DiskC(0), 0, T("0651")), DiskE()}), {Ok(DiskA()), Refused()},
       kRecordFormatViolation},
      {"C below 187 bytes", kDtausD, Cat({DiskA(), With(DiskC(0), 0, T("0158")), DiskE()}), {Ok(DiskA()), Refused()},
       kRecordFormatViolation},
      {"A of another length", kDtausD, Cat({With(DiskA(), 0, T("0129")), DiskE()}), {Refused()}, kRecordFormatViolation},
      {"E of another length", kDtausD, Cat({DiskA(), With(DiskE(0), 0, T("0256"))}), {Ok(DiskA()), Refused()},
       kRecordFormatViolation},
      {"length digits that are no digits", kDtausD, Cat({With(DiskA(), 0, T("01:8")), DiskE(0)}), {Refused()},
       kRecordFormatViolation},
      {"EBCDIC length digits", kDtausD, Cat({With(DiskA(), 0, B({0xF0, 0xF1, 0xF2, 0xF8})), DiskE(0)}),
       {Ok(With(DiskA(), 0, B({0xF0, 0xF1, 0xF2, 0xF8}))), Ok(DiskE(0)), kEnd}},
  });
  // clang-format on
}

// A group is one A record, any number of C records and one E record. The reader refuses a record
// out of this order and refuses the end of the file inside a group. Cases after a complete group
// give no at_close, so Close is expected to report Ok there.
TEST(DtausOrderTest, GroupsAndTheirEnd) {
  // clang-format off
  RunReadCases({
      {"a C record before any A record", kDtausD, Cat({DiskC(0), DiskE()}), {Refused()}, kRecordFormatViolation},
      {"an E record before any A record", kDtausD, DiskE(0), {Refused()}, kRecordFormatViolation},
      {"the file ends after a C record", kDtausD, Cat({DiskA(), DiskC(0)}), {Ok(DiskA()), Ok(DiskC(0)), Refused()},
       kRecordFormatViolation},
      {"the file ends after the A record", kDtausD, DiskA(), {Ok(DiskA()), Refused()}, kRecordFormatViolation},
      {"an empty file", kDtausD, {}, {Refused()}, kRecordFormatViolation},
      {"A inside a group", kDtausD, Cat({DiskA(), DiskA()}), {Ok(DiskA()), Refused()}, kRecordFormatViolation},
      {"C after the E record", kDtausD, Cat({DiskA(), DiskE(0), DiskC(0)}), {Ok(DiskA()), Ok(DiskE(0)), Refused()}},
      {"two groups", kDtausD, Cat({Group(0), DiskA(), DiskE(0)}),
       {Ok(DiskA()), Ok(DiskC(0)), Ok(DiskE()), Ok(DiskA()), Ok(DiskE(0)), kEnd}},
      {"a letter that is no record", kDtausD, Cat({DiskA(), With(DiskC(0), 4, T("D"))}), {Ok(DiskA()), Refused()},
       kRecordFormatViolation},
      {"a record cut off by the end of the file", kDtausD, Cat({DiskA(), Shortened(DiskC(0))}),
       {Ok(DiskA()), Refused()}, kRecordFormatViolation},
      {"a line end behind the E record", kDtausD, Cat({DiskA(), DiskE(0), T("\n")}),
       {Ok(DiskA()), Ok(DiskE(0)), Refused()}},
      {"tape: the file ends after a C record", kDtausT, Cat({TapeARead(), TapeC(1)}),
       {Ok(TapeARead()), Ok(TapeC(1)), Refused()}, kRecordFormatViolation},
      {"tape: a C record before any A record", kDtausT, Cat({TapeC(0), TapeE()}), {Refused()}, kRecordFormatViolation},
      {"tape: two groups", kDtausT, Cat({TapeGroup(2), TapeGroup(0)}),
       {Ok(TapeARead()), Ok(TapeC(2)), Ok(TapeE()), Ok(TapeARead()), Ok(TapeC(0)), Ok(TapeE()), kEnd}},
  });
  // clang-format on
}

// Once a record is refused, the reader stays on it: every later Get gives the same violation with
// length 0, and Close reports it as well.
TEST(DtausOrderTest, RefusedRecordStaysUnread) {
  TempDir dir;
  const std::string path = dir.File("in.dta");
  WriteFileBytes(path, Cat({DiskA(), With(DiskC(0), 0, T("0200"))}));
  RecordFileSpec spec = ReadSpec(path, kDtausD);
  auto file = RecordFile::Open(kOpenRead, spec);
  ASSERT_TRUE(file.ok());
  Bytes buffer(1000);
  std::size_t length = 0;
  EXPECT_EQ((*file)->Get(buffer, length), kOk);
  EXPECT_EQ((*file)->Get(buffer, length), kRecordFormatViolation);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ((*file)->Get(buffer, length), kRecordFormatViolation);
  EXPECT_EQ((*file)->Close(), kRecordFormatViolation);
}

// The tape C record keeps its count of extension parts as packed decimal at bytes 144 and 145,
// followed by 29 bytes per part. 0x01 0x6F reads as 16 and is refused, 0x01 0x5F as 15 and is
// accepted. Changing byte 145 of TapeC(2) from 0x2F to 0x2C keeps the digit 2 and changes only the
// sign half, which is accepted.
TEST(DtausLayoutTest, TapeCounts) {
  // clang-format off
  RunReadCases({
      {"count 16", kDtausT, Cat({TapeARead(), With(TapeC(0), 144, B({0x01, 0x6F})), Repeat(' ', 16 * 29), TapeE()}),
       {Ok(TapeARead()), Refused()}, kRecordFormatViolation},
      {"count with a digit above 9", kDtausT, Cat({TapeARead(), With(TapeC(0), 144, B({0x00, 0xAF})), TapeE()}),
       {Ok(TapeARead()), Refused()}, kRecordFormatViolation},
      {"count 15", kDtausT, Cat({TapeARead(), With(TapeC(0), 144, B({0x01, 0x5F})), Repeat('X', 15 * 29), TapeE()}),
       {Ok(TapeARead()), Ok(Cat({With(TapeC(0), 144, B({0x01, 0x5F})), Repeat('X', 15 * 29)})), Ok(TapeE()), kEnd}},
      {"the sign of the count is not looked at", kDtausT, Cat({TapeARead(), With(TapeC(2), 145, B({0x2C})), TapeE()}),
       {Ok(TapeARead()), Ok(With(TapeC(2), 145, B({0x2C}))), Ok(TapeE()), kEnd}},
      {"extension parts cut off by the end of the file", kDtausT,
       Cat({TapeARead(), Shortened(TapeC(2))}), {Ok(TapeARead()), Refused()},
       kRecordFormatViolation},
  });
  // clang-format on
}

// With a 100-byte buffer each record comes back as its first 100 bytes with kRecordCut. Reading
// goes on with the next record, and Close still reports Ok.
TEST(DtausLayoutTest, BufferTooSmallCutsTheRecordAndGoesOn) {
  const Bytes a = DiskA(), c = DiskC(1), e = DiskE();
  const Bytes ta = TapeARead(), tc = TapeC(1), te = TapeE();
  RunReadCases({
      {"disk records cut to 100 bytes", kDtausD, Group(1),
       {Cut(Bytes(a.begin(), a.begin() + 100)), Cut(Bytes(c.begin(), c.begin() + 100)),
        Cut(Bytes(e.begin(), e.begin() + 100)), kEnd},
       kOk, 100},
      {"converted records cut to 100 bytes", kDtausDt, Group(1),
       {Cut(Bytes(ta.begin(), ta.begin() + 100)), Cut(Bytes(tc.begin(), tc.begin() + 100)),
        Cut(Bytes(te.begin(), te.begin() + 100)), kEnd},
       kOk, 100},
  });
}

// ---- Conversions between the layouts ----

TEST(DtausConvertTest, DtPacksTheDigitsOfTheARecord) {
  TempDir dir;
  const std::string path = dir.File("in.dta");
  WriteFileBytes(path, Group(0));
  // Group(0) gives A, C, E and the end, hence four results; the A record arrives in its tape
  // layout of 146 bytes.
  const std::vector<Got> got = ReadFile(ReadSpec(path, kDtausDt), 4096);
  ASSERT_EQ(got.size(), 4u);
  ASSERT_EQ(got[0].status, kOk);
  ASSERT_EQ(got[0].data.size(), 146u);
  EXPECT_EQ(Bytes(got[0].data.begin() + 3, got[0].data.begin() + 8), B({0x01, 0x23, 0x45, 0x67, 0x8F}));
}

// The count 0x00 0x2F of TapeC(2) means two parts, so the disk record gets the length digits 187 +
// 2 * 29 = 245, padded to 256 bytes, followed by the letter C.
TEST(DtausConvertTest, TdGivesA256ByteDiskRecordWithDigits0245) {
  TempDir dir;
  const std::string path = dir.File("in.dta");
  const Bytes tape_c = TapeC(2);
  ASSERT_EQ(Bytes(tape_c.begin() + 144, tape_c.begin() + 146), B({0x00, 0x2F}));
  WriteFileBytes(path, Cat({TapeARead(), tape_c, TapeE()}));
  const std::vector<Got> got = ReadFile(ReadSpec(path, kDtausTd), 4096);
  ASSERT_EQ(got.size(), 4u);
  ASSERT_EQ(got[1].status, kOk);
  ASSERT_EQ(got[1].data.size(), 256u);
  EXPECT_EQ(Bytes(got[1].data.begin(), got[1].data.begin() + 5), T("0245C"));
}

// Reading converts with the reader's map, writing with the writer's (they differ in the
// end of the A record); C and E records map alike both ways.
TEST(DtausConvertTest, FieldMapsBothWays) {
  // The counts cover 0 to 2 parts, which share 256 stored bytes, and 3, 5 and 7 parts, which need
  // further 128-byte units.
  for (const int n : {0, 1, 2, 3, 5, 7}) {
    SCOPED_TRACE("extension parts: " + std::to_string(n));
    RunReadCases({
        {"dt reads disk as tape", kDtausDt, Group(n), {Ok(TapeARead()), Ok(TapeC(n)), Ok(TapeE()), kEnd}},
        {"td reads tape as disk", kDtausTd, TapeGroup(n), {Ok(DiskA()), Ok(DiskC(n)), Ok(DiskE()), kEnd}},
    });
    // The writers produce TapeAWrite where the readers deliver TapeARead. Reading the other way,
    // td gives back Group(n) from TapeAWrite input.
    RunWriteCases({
        {"dt writes disk records as tape", kDtausDt, {DiskA(), DiskC(n), DiskE()}, {kOk, kOk, kOk, kOk},
         Cat({TapeAWrite(), TapeC(n), TapeE()})},
        {"td writes tape records as disk", kDtausTd, {TapeAWrite(), TapeC(n), TapeE()}, {kOk, kOk, kOk, kOk},
         Group(n)},
    });
  }
}

// Blanks in a numeric field pack as zeros; characters that are no digits cannot travel, nor
// a last digit of the customer number other than zero, nor a count that disagrees.
TEST(DtausConvertTest, OnlyDigitsTravelPacked) {
  // Six blanks at disk offset 50 must come out as packed zeros with sign 0x0F at tape offset 40.
  const Bytes blank_date = With(DiskA(), 50, Blanks(6));
  const Bytes tape_blank_date = With(TapeARead(), 40, B({0x00, 0x00, 0x00, 0x0F}));
  // Leading blanks in the amount at offset 79 pack like zeros, so the result equals the plain
  // TapeC(0).
  const Bytes leading_blanks = With(DiskC(0), 79, T("     012345"));
  // clang-format off
  RunReadCases({
      {"blank date", kDtausDt, Cat({blank_date, DiskE(0)}), {Ok(tape_blank_date), Ok(TapeE0()), kEnd}},
      {"amount led by blanks", kDtausDt, Cat({DiskA(), leading_blanks, DiskE()}),
       {Ok(TapeARead()), Ok(TapeC(0)), Ok(TapeE()), kEnd}},
      {"a letter in an amount", kDtausDt, Cat({DiskA(), With(DiskC(0), 85, T("A")), DiskE()}),
       {Ok(TapeARead()), Refused()}, kRecordFormatViolation},
      {"a blank inside an account", kDtausDt, Cat({DiskA(), With(DiskC(0), 25, T(" ")), DiskE()}),
       {Ok(TapeARead()), Refused()}, kRecordFormatViolation},
      {"customer number ending in 5", kDtausDt, Cat({DiskA(), With(DiskC(0), 43, T("5")), DiskE()}),
       {Ok(TapeARead()), Refused()}, kRecordFormatViolation},
      {"count digits X5", kDtausDt, Cat({DiskA(), With(DiskC(0), 185, T("X5")), DiskE()}),
       {Ok(TapeARead()), Refused()}, kRecordFormatViolation},
      {"count digits 01 for a record without parts", kDtausDt, Cat({DiskA(), With(DiskC(0), 185, T("01")), DiskE()}),
       {Ok(TapeARead()), Refused()}, kRecordFormatViolation},
      {"a letter in the control sums", kDtausDt, Cat({DiskA(), DiskC(0), With(DiskE(), 20, T("#"))}),
       {Ok(TapeARead()), Ok(TapeC(0)), Refused()}, kRecordFormatViolation},
      {"a nibble above 9 towards disk", kDtausTd, Cat({TapeARead(), With(TapeC(0), 12, B({0x3A})), TapeE()}),
       {Ok(DiskA()), Refused()}, kRecordFormatViolation},
      {"a text key nibble above 9", kDtausTd, Cat({TapeARead(), With(TapeC(0), 30, B({0xB5})), TapeE()}),
       {Ok(DiskA()), Refused()}, kRecordFormatViolation},
      {"signs and leading nibbles are not looked at", kDtausTd,
       Cat({With(TapeARead(), 3, B({0x91, 0x23, 0x45, 0x67, 0x8C})), TapeC(0), TapeE()}),
       {Ok(DiskA()), Ok(DiskC(0)), Ok(DiskE()), kEnd}},
      {"tape bytes 23-29 and 44 are not looked at", kDtausTd,
       Cat({With(TapeARead(), 44, B({0x40})), With(TapeC(0), 23, B({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE})), TapeE()}),
       {Ok(DiskA()), Ok(DiskC(0)), Ok(DiskE()), kEnd}},
  });
  // clang-format on
  RunWriteCases({
      {"writer: a letter in an account", kDtausDt, {DiskA(), With(DiskC(0), 21, T("K")), DiskE()},
       {kOk, kRecordFormatViolation, kOk, kOk}, Cat({TapeAWrite(), TapeE()})},
  });
}

// dtaus_dt and dtaus_td produce the code of the first A record; the translating codes
// produce theirs; dtaus_d and dtaus_t take the letters of each A record.
TEST(DtausConvertTest, CodesAndTranslations) {
  // The same two-part group in four forms: disk or tape, each in ASCII and in EBCDIC.
  const Bytes ascii_disk = Group(2);
  const Bytes ebcdic_disk = AllToEbcdic(ascii_disk);
  const Bytes ascii_tape = TapeGroup(2);
  const Bytes ebcdic_tape = Cat({TapeToEbcdic(TapeARead()), TapeToEbcdic(TapeC(2)), TapeToEbcdic(TapeE())});
  const std::vector<Got> ascii_disk_records = {Ok(DiskA()), Ok(DiskC(2)), Ok(DiskE()), kEnd};
  const std::vector<Got> ebcdic_disk_records = {Ok(AllToEbcdic(DiskA())), Ok(AllToEbcdic(DiskC(2))),
                                                Ok(AllToEbcdic(DiskE())), kEnd};
  const std::vector<Got> ascii_tape_records = {Ok(TapeARead()), Ok(TapeC(2)), Ok(TapeE()), kEnd};
  const std::vector<Got> ebcdic_tape_records = {Ok(TapeToEbcdic(TapeARead())), Ok(TapeToEbcdic(TapeC(2))),
                                                Ok(TapeToEbcdic(TapeE())), kEnd};
  // dtaus_d, dtaus_t, dtaus_dt and dtaus_td keep the code of their input. The _ae codes turn ASCII
  // into EBCDIC, while _ea0 and _ea1 turn EBCDIC into ASCII.
  RunReadCases({
      {"dtaus_d, ASCII", kDtausD, ascii_disk, ascii_disk_records},
      {"dtaus_d, EBCDIC", kDtausD, ebcdic_disk, ebcdic_disk_records},
      {"dtaus_d_ae", kDtausDAe, ascii_disk, ebcdic_disk_records},
      {"dtaus_d_ea0", kDtausDEa0, ebcdic_disk, ascii_disk_records},
      {"dtaus_d_ea1", kDtausDEa1, ebcdic_disk, ascii_disk_records},
      {"dtaus_t, ASCII", kDtausT, ascii_tape, ascii_tape_records},
      {"dtaus_t, EBCDIC", kDtausT, ebcdic_tape, ebcdic_tape_records},
      {"dtaus_t_ae", kDtausTAe, ascii_tape, ebcdic_tape_records},
      {"dtaus_t_ea0", kDtausTEa0, ebcdic_tape, ascii_tape_records},
      {"dtaus_t_ea1", kDtausTEa1, ebcdic_tape, ascii_tape_records},
      {"dtaus_dt from ASCII", kDtausDt, ascii_disk, ascii_tape_records},
      {"dtaus_dt from EBCDIC", kDtausDt, ebcdic_disk, ebcdic_tape_records},
      {"dtaus_dt_ae", kDtausDtAe, ascii_disk, ebcdic_tape_records},
      {"dtaus_dt_ea0", kDtausDtEa0, ebcdic_disk, ascii_tape_records},
      {"dtaus_dt_ea1", kDtausDtEa1, ebcdic_disk, ascii_tape_records},
      {"dtaus_td from ASCII", kDtausTd, ascii_tape, ascii_disk_records},
      {"dtaus_td from EBCDIC", kDtausTd, ebcdic_tape, ebcdic_disk_records},
      {"dtaus_td_ae", kDtausTdAe, ascii_tape, ebcdic_disk_records},
      {"dtaus_td_ea0", kDtausTdEa0, ebcdic_tape, ascii_disk_records},
      {"dtaus_td_ea1", kDtausTdEa1, ebcdic_tape, ascii_disk_records},
  });
  // clang-format off
  RunReadCases({
      {"the translating disk codes want the A letter of their input code", kDtausDEa1, ascii_disk, {Refused()},
       kRecordFormatViolation},
      {"the same for tape", kDtausTAe, ebcdic_tape, {Refused()}, kRecordFormatViolation},
      {"the C letter of the input code", kDtausDAe, Cat({DiskA(), With(DiskC(0), 4, B({0xC3}))}),
       {Ok(AllToEbcdic(DiskA())), Refused()}, kRecordFormatViolation},
      {"a converting code takes either A letter", kDtausDtAe, Cat({With(DiskA(), 4, B({0xC1})), DiskE(0)}),
       {Ok(TapeToEbcdic(TapeARead())), Ok(TapeToEbcdic(TapeE0())), kEnd}},
      {"dtaus_dt keeps the code of the first A record", kDtausDt,
       Cat({Group(0), With(DiskA(), 4, B({0xC1})), With(DiskC(0), 4, B({0xC3}))}),
       {Ok(TapeARead()), Ok(TapeC(0)), Ok(TapeE()), Ok(TapeARead()), Refused()}, kRecordFormatViolation},
      {"dtaus_d follows every A record", kDtausD, Cat({Group(0), ebcdic_disk}),
       {Ok(DiskA()), Ok(DiskC(0)), Ok(DiskE()), Ok(AllToEbcdic(DiskA())), Ok(AllToEbcdic(DiskC(2))),
        Ok(AllToEbcdic(DiskE())), kEnd}},
  });
  // clang-format on
}

// The two DTAUS tables, byte by byte, through the translating disk readers (which
// translate every byte of a record).
TEST(DtausConvertTest, TranslationTables) {
  // A byte before and after translation.
  struct Pair {
    int from;
    int to;
  };
  std::vector<Pair> ascii_to_ebcdic = {{0x20, 0x40}, {0x24, 0x5B}, {0x25, 0x6C}, {0x26, 0x50}, {0x2A, 0x5C},
                                       {0x2B, 0x4E}, {0x2C, 0x6B}, {0x2D, 0x60}, {0x2E, 0x4B}, {0x2F, 0x61},
                                       {0x5B, 0x4A}, {0x5C, 0xE0}, {0x5D, 0x5A}, {0x7E, 0xA1}, {0x8E, 0x4A},
                                       {0x99, 0xE0}, {0x9A, 0x5A}, {0xE1, 0xA1}, {0x00, 0x00}, {0x61, 0x61},
                                       {0xFF, 0xFF}, {0x40, 0x40}};
  // Ranges of consecutive pairs follow the single pairs. Pairs such as 0x00 to 0x00 and 0xFF to
  // 0xFF check bytes that stay as they are.
  for (int i = 0; i < 10; ++i) ascii_to_ebcdic.push_back({0x30 + i, 0xF0 + i});
  for (int i = 0; i < 9; ++i) ascii_to_ebcdic.push_back({0x41 + i, 0xC1 + i});
  for (int i = 0; i < 9; ++i) ascii_to_ebcdic.push_back({0x4A + i, 0xD1 + i});
  for (int i = 0; i < 8; ++i) ascii_to_ebcdic.push_back({0x53 + i, 0xE2 + i});
  std::vector<Pair> ebcdic_to_ascii = {{0x40, 0x20}, {0x4A, 0x8E}, {0x4B, 0x2E}, {0x4E, 0x2B}, {0x50, 0x26},
                                       {0x5A, 0x9A}, {0x5B, 0x24}, {0x5C, 0x2A}, {0x60, 0x2D}, {0x61, 0x2F},
                                       {0x6B, 0x2C}, {0x6C, 0x25}, {0xA1, 0xE1}, {0xE0, 0x99}, {0x00, 0x00},
                                       {0x81, 0x81}, {0xFF, 0xFF}, {0x20, 0x20}};
  for (int i = 0; i < 9; ++i) ebcdic_to_ascii.push_back({0xC1 + i, 0x41 + i});
  for (int i = 0; i < 6; ++i) ebcdic_to_ascii.push_back({0xCA + i, 0xBA + i});
  for (int i = 0; i < 9; ++i) ebcdic_to_ascii.push_back({0xD1 + i, 0x4A + i});
  for (int i = 0; i < 8; ++i) ebcdic_to_ascii.push_back({0xE2 + i, 0x53 + i});
  for (int i = 0; i < 10; ++i) ebcdic_to_ascii.push_back({0xF0 + i, 0x30 + i});
  // The 7-bit variant: the umlauts on their national positions.
  std::vector<Pair> ebcdic_to_ascii7;
  for (const Pair& p : ebcdic_to_ascii) {
    const int to = p.from == 0x4A ? 0x5B : p.from == 0xE0 ? 0x5C : p.from == 0x5A ? 0x5D : p.from == 0xA1 ? 0x7E : p.to;
    ebcdic_to_ascii7.push_back({p.from, to});
  }
  // An A record whose bytes 5.. hold the bytes to translate, with an E record behind.
  auto record = [](const Bytes& head, const std::vector<Pair>& pairs, bool to) {
    Bytes r = head;
    for (const Pair& p : pairs) r.push_back(static_cast<std::uint8_t>(to ? p.to : p.from));
    r.resize(128, r[0] == '0' ? ' ' : 0x40);
    return r;
  };
  // The heads are the length digits 0128 and the letter A, in ASCII and in EBCDIC.
  const Bytes ascii_head = T("0128A");
  const Bytes ebcdic_head = B({0xF0, 0xF1, 0xF2, 0xF8, 0xC1});
  const Bytes ascii_e = DiskE(0);
  const Bytes ebcdic_e = AllToEbcdic(DiskE(0));
  // Expected records are built with the head of the target code, because the translation also
  // turns the length digits, the letter and the padding.
  RunReadCases({
      {"ASCII to EBCDIC", kDtausDAe, Cat({record(ascii_head, ascii_to_ebcdic, false), ascii_e}),
       {Ok(With(record(ebcdic_head, ascii_to_ebcdic, true), 0, ebcdic_head)), Ok(ebcdic_e), kEnd}},
      {"EBCDIC to ASCII", kDtausDEa1, Cat({record(ebcdic_head, ebcdic_to_ascii, false), ebcdic_e}),
       {Ok(With(record(ascii_head, ebcdic_to_ascii, true), 0, ascii_head)), Ok(ascii_e), kEnd}},
      {"EBCDIC to 7-bit ASCII", kDtausDEa0, Cat({record(ebcdic_head, ebcdic_to_ascii7, false), ebcdic_e}),
       {Ok(With(record(ascii_head, ebcdic_to_ascii7, true), 0, ascii_head)), Ok(ascii_e), kEnd}},
  });
}

// Byte 23 of an EBCDIC A record set to 0x4A comes out as 0x5B with _ea0 and as 0x8E with _ea1, as
// in the two tables above.
TEST(DtausConvertTest, GermanUmlautOfEbcdic) {
  const Bytes a = With(AllToEbcdic(DiskA()), 23, B({0x4A}));
  RunReadCases({
      {"dtaus_d_ea0", kDtausDEa0, Cat({a, AllToEbcdic(DiskE(0))}),
       {Ok(With(DiskA(), 23, B({0x5B}))), Ok(DiskE(0)), kEnd}},
      {"dtaus_d_ea1", kDtausDEa1, Cat({a, AllToEbcdic(DiskE(0))}),
       {Ok(With(DiskA(), 23, B({0x8E}))), Ok(DiskE(0)), kEnd}},
  });
}

// ---- Writers ----

TEST(DtausWriteTest, RecordsAreCheckedLikeReadRecords) {
  const Bytes a = DiskA();
  // clang-format off
  RunWriteCases({
      {"a group", kDtausD, {DiskA(), DiskC(3), DiskE()}, {kOk, kOk, kOk, kOk}, Group(3)},
      {"two groups", kDtausD, {DiskA(), DiskE(0), DiskA(), DiskE(0)}, {kOk, kOk, kOk, kOk, kOk},
       Cat({DiskA(), DiskE(0), DiskA(), DiskE(0)})},
      {"no E record", kDtausD, {DiskA(), DiskC(0)}, {kOk, kOk, kRecordFormatViolation}, Cat({DiskA(), DiskC(0)})},
      {"nothing written", kDtausD, {}, {kRecordFormatViolation}, {}},
      {"A of 127 bytes", kDtausD, {Bytes(a.begin(), a.end() - 1), DiskE(0)},
       {kRecordFormatViolation, kRecordFormatViolation, kRecordFormatViolation}, {}},
      {"C stored in 255 bytes", kDtausD, {DiskA(), Shortened(DiskC(0)), DiskE(0)},
       {kOk, kRecordFormatViolation, kOk, kOk}, Cat({DiskA(), DiskE(0)})},
      {"C before A", kDtausD, {DiskC(0), DiskA(), DiskE(0)}, {kRecordFormatViolation, kOk, kOk, kOk},
       Cat({DiskA(), DiskE(0)})},
      {"a record too short for its letter", kDtausD, {T("0128")}, {kRecordFormatViolation, kRecordFormatViolation}, {}},
      {"an empty record", kDtausT, {Bytes{}}, {kRecordFormatViolation, kRecordFormatViolation}, {}},
      {"tape records", kDtausT, {TapeARead(), TapeC(1), TapeE()}, {kOk, kOk, kOk, kOk}, TapeGroup(1)},
      {"tape C whose count disagrees with its parts", kDtausT,
       {TapeARead(), With(TapeC(1), 144, B({0x00, 0x2F})), TapeE()}, {kOk, kRecordFormatViolation, kOk, kOk},
       Cat({TapeARead(), TapeE()})},
      {"tape C with 16 parts", kDtausT, {TapeARead(), Cat({With(TapeC(0), 144, B({0x01, 0x6F})), Repeat('X', 16 * 29)})},
       {kOk, kRecordFormatViolation, kRecordFormatViolation}, TapeARead()},
      {"tape A of 147 bytes", kDtausT, {Cat({TapeARead(), T(" ")})}, {kRecordFormatViolation, kRecordFormatViolation}, {}},
      {"translating disk writer", kDtausDAe, {DiskA(), DiskC(2), DiskE()}, {kOk, kOk, kOk, kOk},
       AllToEbcdic(Group(2))},
      {"translating tape writer", kDtausTEa1,
       {TapeToEbcdic(TapeARead()), TapeToEbcdic(TapeC(2)), TapeToEbcdic(TapeE())}, {kOk, kOk, kOk, kOk},
       TapeGroup(2)},
      {"the translating writer wants its input code", kDtausDEa1, {DiskA()}, {kRecordFormatViolation, kRecordFormatViolation},
       {}},
      {"dtaus_dt: count digits that disagree", kDtausDt, {DiskA(), With(DiskC(1), 185, T("02")), DiskE()},
       {kOk, kRecordFormatViolation, kOk, kOk}, Cat({TapeAWrite(), TapeE()})},
      {"dtaus_dt towards EBCDIC", kDtausDt, {AllToEbcdic(DiskA()), AllToEbcdic(DiskC(1)), AllToEbcdic(DiskE())},
       {kOk, kOk, kOk, kOk},
       Cat({TapeToEbcdic(TapeAWrite()), TapeToEbcdic(TapeC(1)), TapeToEbcdic(TapeE())})},
      {"dtaus_td towards EBCDIC", kDtausTd,
       {TapeToEbcdic(TapeAWrite()), TapeToEbcdic(TapeC(1)), TapeToEbcdic(TapeE())}, {kOk, kOk, kOk, kOk},
       AllToEbcdic(Group(1))},
      {"dtaus_td_ae", kDtausTdAe, {TapeAWrite(), TapeC(5), TapeE()}, {kOk, kOk, kOk, kOk}, AllToEbcdic(Group(5))},
      {"dtaus_dt_ea1", kDtausDtEa1, {AllToEbcdic(DiskA()), AllToEbcdic(DiskC(5)), AllToEbcdic(DiskE())},
       {kOk, kOk, kOk, kOk}, Cat({TapeAWrite(), TapeC(5), TapeE()})},
  });
  // clang-format on
}

// Read and written alike: the reader's and the writer's map each carry a file through a
// disk-tape-disk round trip unchanged.
TEST(DtausWriteTest, RoundTripsThroughTheOtherLayout) {
  // Groups of 5, 0 and 2 parts cover one and several storage units and a group without C records.
  TempDir dir;
  const Bytes disk = Cat({Group(5), Group(0), Group(2)});
  const std::string disk_path = dir.File("disk.dta");
  const std::string tape_path = dir.File("tape.dta");
  const std::string back_path = dir.File("back.dta");
  WriteFileBytes(disk_path, disk);
  // Reads the file to its end and writes every delivered record with the output format, expecting
  // each Put and Close to give Ok.
  auto copy = [](const std::string& from, std::int32_t in_format, const std::string& to, std::int32_t out_format) {
    const std::vector<Got> got = ReadFile(ReadSpec(from, in_format), 4096);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), kEnd);
    RecordFileSpec spec;
    spec.file_name = to;
    spec.record_format = out_format;
    for (const Status& s : WriteFile(spec, DataOf(got))) EXPECT_EQ(s, kOk);
  };
  // Two readers: dtaus_dt to a tape file, dtaus_td back.
  copy(disk_path, kDtausDt, tape_path, kDtausT);
  copy(tape_path, kDtausTd, back_path, kDtausD);
  EXPECT_EQ(ReadFileBytes(back_path), disk);
  // Two writers: dtaus_dt writes the tape file, dtaus_td the disk file.
  copy(disk_path, kDtausD, tape_path, kDtausDt);
  copy(tape_path, kDtausT, back_path, kDtausTd);
  EXPECT_EQ(ReadFileBytes(back_path), disk);
}

// ---- Control sums ----

class DtausControlSumTest : public ::testing::Test {
 protected:
  // The 1370 warning is formatted from the message file, so it has to load before any Read, or the
  // text checks below cannot match.
  void SetUp() override {
    ASSERT_EQ(LoadMessageFile(vesk::testing::BinDir() + "/veskmsg.dat", 1033), kOk);
  }

  // Reads the file with the format to its end; returns the message stream.
  std::string Read(const Bytes& content, std::int32_t format) {
    const std::string path = dir_.File("sums.dta");
    WriteFileBytes(path, content);
    ::testing::internal::CaptureStderr();
    records_ = ReadFile(ReadSpec(path, format), 4096);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Differing sums must not stop reading: the last result is still the end of data.
    EXPECT_EQ(records_.back(), kEnd);
    return err;
  }
  std::string Path() const { return dir_.File("sums.dta"); }

  TempDir dir_;
  std::vector<Got> records_;  // of the last Read
};

// Sums are compared per group, so the second group in the dt case, with its own A and E(0), also
// matches.
TEST_F(DtausControlSumTest, SumsThatAgreeSayNothing) {
  EXPECT_EQ(Read(Group(2), kDtausD), "");
  EXPECT_EQ(Read(Cat({DiskA(), DiskC(0), DiskC(1), DiskC(7), DiskE(3), DiskA(), DiskE(0)}), kDtausDt), "");
  EXPECT_EQ(Read(TapeGroup(1), kDtausTd), "");
  EXPECT_EQ(Read(AllToEbcdic(Group(1)), kDtausDEa1), "");
}

// Each field of the message shows a single value where the sums agree, and "E value/read value"
// where they differ. A "?" replaces a value that holds a character that is no digit.
TEST_F(DtausControlSumTest, DifferencesAreReportedAndTheRecordsDelivered) {
  struct Case {
    const char* name;
    std::int32_t format;
    Bytes file;
    std::string sums;
  };
  const std::vector<Case> cases = {
      {"one C record too many", kDtausD, Cat({DiskA(), DiskC(0), DiskC(1), DiskE(1)}),
       "0000001/0000002, 0000000000000, 00000003333333333/00000006666666666, 00000000022222222/00000000044444444, "
       "0000000012345/0000000024690"},
      {"one euro amount changed", kDtausD, Cat({DiskA(), With(DiskC(0), 89, T("6")), DiskE()}),
       "0000001, 0000000000000, 00000003333333333, 00000000022222222, 0000000012345/0000000012346"},
      {"a DM amount with a letter", kDtausD, Cat({DiskA(), With(DiskC(0), 55, T("#")), DiskE()}),
       "0000001, 0000000000000/?, 00000003333333333, 00000000022222222, 0000000012345"},
      {"a letter in the E record", kDtausD, Cat({DiskA(), DiskC(0), With(DiskE(), 46, T("#"))}),
       "0000001, 0000000000000, 0000000333333333?/00000003333333333, 00000000022222222, 0000000012345"},
      {"the sums count per group", kDtausD, Cat({Group(0), DiskA(), DiskE(1)}),
       "0000001/0000000, 0000000000000, 00000003333333333/00000000000000000, 00000000022222222/00000000000000000, "
       "0000000012345/0000000000000"},
      {"tape: a bank code changed", kDtausT, Cat({TapeARead(), With(TapeC(0), 10, B({0x3F})), TapeE()}),
       "0000001, 0000000000000, 00000003333333333, 00000000022222222/00000000022222223, 0000000012345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string err = Read(c.file, c.format);
    // The message names the path of the file being read, so the fixture's Path must match the file
    // Read wrote.
    EXPECT_NE(err.find(" *WARN* 1370: DTAUS control sums in the E record of " + Path()), std::string::npos) << err;
    EXPECT_NE(err.find("(count, DM, accounts, banks, EUR; E/read): " + c.sums + "\n"), std::string::npos) << err;
    // The E record is delivered as it is.
    ASSERT_GE(records_.size(), 2u);
    // The result before kEnd is the E record; it must equal the tail of the file, untouched by the
    // warning.
    const Got& e = records_[records_.size() - 2];
    EXPECT_EQ(e.status, kOk);
    EXPECT_EQ(e.data, Bytes(c.file.end() - static_cast<std::ptrdiff_t>(e.data.size()), c.file.end()));
  }
}

}  // namespace
}  // namespace vesk::recordio
