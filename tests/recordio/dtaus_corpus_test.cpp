// DTAUS formats on the public fixtures of the shared corpus (what the record rules make of
// each, round trips through the tape layout, the tape file behind length words, a changed
// amount) and on damaged input of every DTAUS code (truncated, bit-flipped, random), read
// and written. The damage cases are seeded and small enough for the sanitizer build.
#include <filesystem>
#include <random>

#include "dtaus_test_util.hpp"
#include "messages/message_file.hpp"

namespace vesk::recordio {
namespace {

using namespace testing;  // NOLINT: the record builders
using vesk::testing::ReadFileBytes;
using vesk::testing::TempDir;
using vesk::testing::WriteFileBytes;

const Status kOk = Status::Ok();
const Got kEnd{kEndOfData, {}};

// Reads a file to its end; err receives the message stream.
std::vector<Got> ReadCapturing(const std::string& path, std::int32_t format, std::string& err) {
  ::testing::internal::CaptureStderr();
  std::vector<Got> got = ReadFile(ReadSpec(path, format), 4096);
  err = ::testing::internal::GetCapturedStderr();
  return got;
}

bool IsPrefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The records delivered (statuses 0 and 111), without the end.
std::vector<Bytes> Delivered(const std::vector<Got>& got) {
  std::vector<Bytes> out;
  for (const Got& g : got) {
    if (g.status.ok() || g.status == kRecordCut) out.push_back(g.data);
  }
  return out;
}

std::vector<Status> WriteRecords(const std::string& path, std::int32_t format, const std::vector<Bytes>& records) {
  RecordFileSpec spec;
  spec.file_name = path;
  spec.record_format = format;
  return WriteFile(spec, records);
}

class DtausCorpusTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(LoadMessageFile(vesk::testing::BinDir() + "/veskmsg.dat", 1033), kOk); }
};

// What the record rules make of each fixture: the records dtaus_d delivers and the status
// that ends reading; whether the E record's control sums differ; and the same for dtaus_dt,
// which refuses numeric fields that hold other characters than digits.
struct Fixture {
  const char* name;
  std::size_t records;
  Status end;
  bool warning;
  std::size_t converted;
  Status converted_end;
};

const Status kRefused = kRecordFormatViolation;

const std::vector<Fixture>& Fixtures() {
  static const std::vector<Fixture> fixtures = {
      // Complete groups. Dates, reference numbers, text keys and currency are contents the
      // record layer does not judge.
      {"jdtaus_dtaus0_valid_header_and_checksum", 2, kEndOfData, false, 2, kEndOfData},
      {"jdtaus_dtaus0_valid_header_checksum_and_transaction", 3, kEndOfData, false, 3, kEndOfData},
      {"jdtaus_dtaus0_valid_header_checksum_and_transaction_ext", 3, kEndOfData, false, 3, kEndOfData},
      {"jdtaus_dtaus0_valid_header_checksum_and_transaction_missing_currency", 3, kEndOfData, false, 3, kEndOfData},
      {"jdtaus_dtaus0_valid_header_checksum_and_transaction_missing_currency_valid", 3, kEndOfData, false, 3,
       kEndOfData},
      {"jdtaus_dtaus0_valid_header_when_spaces_allowed_for_a10_and_checksum", 2, kEndOfData, false, 2, kEndOfData},
      {"jdtaus_dtaus0_invalid_header_also_when_spaces_allowed_for_a10_and_checksum", 2, kEndOfData, false, 2,
       kEndOfData},
      {"jdtaus_dtaus0_valid_header_checksum_and_forbidden_transaction_ext", 3, kEndOfData, false, 3, kEndOfData},
      {"jdtaus_dtaus0_illegal_create_date_with_legal_transaction", 3, kEndOfData, false, 3, kEndOfData},
      // Control sums of 9s in the E record of a group without C records.
      {"jdtaus_dtaus0_unsupported_data_header", 2, kEndOfData, true, 2, kEndOfData},
      // '#' in the A record's date: passed on as it is, refused by a conversion.
      {"jdtaus_dtaus0_illegal_format_header", 2, kEndOfData, true, 0, kRefused},
      // '#' in the C record's numbers and "X5" as its count of extension parts.
      {"jdtaus_dtaus0_valid_header_checksum_illegal_format_transaction", 3, kEndOfData, true, 1, kRefused},
      // '#' in the E record's sums.
      {"jdtaus_dtaus0_valid_header_illegal_format_checksum", 2, kEndOfData, true, 1, kRefused},
      // Groups that are not complete.
      {"jdtaus_dtaus0_legal_checksum_standalone", 0, kRefused, false, 0, kRefused},
      {"jdtaus_dtaus0_legal_header_standalone", 1, kRefused, false, 1, kRefused},
      {"jdtaus_dtaus0_legal_transaction_standalone", 0, kRefused, false, 0, kRefused},
      {"jdtaus_dtaus0_legal_header_and_transaction_but_missing_checksum", 2, kRefused, false, 2, kRefused},
      {"jdtaus_dtaus0_missing_header_legal_transaction_and_checksum", 0, kRefused, false, 0, kRefused},
      // No DTAUS disk records: zeros, short files, the tape layout behind length words, and
      // DTAZV records (letters Q, T, Z).
      {"jdtaus_empty_256", 0, kRefused, false, 0, kRefused},
      {"jdtaus_empty_256_2", 0, kRefused, false, 0, kRefused},
      // An A record of "0128A" and zeros: its numeric fields cannot travel to tape.
      {"jdtaus_empty_256_3", 1, kRefused, false, 0, kRefused},
      {"jdtaus_illegal_file_length", 0, kRefused, false, 0, kRefused},
      {"jdtaus_illegal_file_length_2", 0, kRefused, false, 0, kRefused},
      {"jdtaus_dtaus_illegal_create_date_with_legal_transaction", 0, kRefused, false, 0, kRefused},
      {"king_dtazv-FINAL", 0, kRefused, false, 0, kRefused},
      {"king_dtazv_DTAUS0.TXT", 0, kRefused, false, 0, kRefused},
  };
  return fixtures;
}

TEST_F(DtausCorpusTest, EveryFixtureIsDecidedByTheRecordRules) {
  VESK_REQUIRE_CORPUS(corpus);
  std::size_t listed = 0;
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    const std::string path = corpus + "/dtaus/" + f.name;
    const Bytes file = ReadFileBytes(path);
    ASSERT_FALSE(file.empty());
    ++listed;
    std::string err;
    const std::vector<Got> got = ReadCapturing(path, kDtausD, err);
    ASSERT_FALSE(got.empty());
    // Records, then the end; a refused file also fails its close.
    const std::size_t delivered = got.size() - (f.end == kEndOfData ? 1 : 2);
    EXPECT_EQ(delivered, f.records);
    EXPECT_EQ(got[delivered].status, f.end);
    if (f.end != kEndOfData) {
      EXPECT_EQ(got.back().status, kRecordFormatViolation);
    }
    // The records are the file's bytes, one after the other.
    Bytes joined;
    for (std::size_t i = 0; i < delivered; ++i) joined = Cat({joined, got[i].data});
    EXPECT_TRUE(IsPrefix(joined, file));
    EXPECT_EQ(err.find("1370:") != std::string::npos, f.warning) << err;
    if (f.warning) {
      EXPECT_NE(err.find(path), std::string::npos) << err;
    }

    const std::vector<Got> converted = ReadCapturing(path, kDtausDt, err);
    const std::size_t converted_count = converted.size() - (f.converted_end == kEndOfData ? 1 : 2);
    EXPECT_EQ(converted_count, f.converted);
    EXPECT_EQ(converted[converted_count].status, f.converted_end);
  }
  EXPECT_EQ(listed, 26u);
}

// Fixtures that both readers take whole come back byte for byte from a trip through a tape
// file, except numeric fields that were blank: packed decimal has no blank, so they return
// as zeros (the reserved digits 56-59 of every A record, and the blank date of one file).
TEST_F(DtausCorpusTest, ValidFixturesRoundTripThroughTape) {
  VESK_REQUIRE_CORPUS(corpus);
  TempDir dir;
  const std::string tape = dir.File("tape.dta");
  const std::string back = dir.File("back.dta");
  for (const Fixture& f : Fixtures()) {
    if (f.end != kEndOfData || f.converted_end != kEndOfData) continue;
    SCOPED_TRACE(f.name);
    const std::string path = corpus + "/dtaus/" + f.name;
    Bytes expected = ReadFileBytes(path);
    ASSERT_EQ(Bytes(expected.begin() + 56, expected.begin() + 60), Blanks(4));
    std::copy_n(T("0000").begin(), 4, expected.begin() + 56);
    if (std::string(f.name).find("illegal_create_date") != std::string::npos) {
      ASSERT_EQ(Bytes(expected.begin() + 50, expected.begin() + 56), Blanks(6));
      std::copy_n(T("000000").begin(), 6, expected.begin() + 50);
    }
    std::string err;
    // Through the readers: dtaus_dt delivers tape records, dtaus_td disk records.
    std::vector<Got> got = ReadCapturing(path, kDtausDt, err);
    ASSERT_EQ(got.back(), kEnd);
    for (const Status& s : WriteRecords(tape, kDtausT, Delivered(got))) EXPECT_EQ(s, kOk);
    got = ReadCapturing(tape, kDtausTd, err);
    ASSERT_EQ(got.back(), kEnd);
    for (const Status& s : WriteRecords(back, kDtausD, Delivered(got))) EXPECT_EQ(s, kOk);
    EXPECT_EQ(ReadFileBytes(back), expected);
    // Through the writers: dtaus_dt writes the tape file, dtaus_td the disk file.
    got = ReadCapturing(path, kDtausD, err);
    for (const Status& s : WriteRecords(tape, kDtausDt, Delivered(got))) EXPECT_EQ(s, kOk);
    got = ReadCapturing(tape, kDtausT, err);
    ASSERT_EQ(got.back(), kEnd);
    for (const Status& s : WriteRecords(back, kDtausTd, Delivered(got))) EXPECT_EQ(s, kOk);
    EXPECT_EQ(ReadFileBytes(back), expected);
    // And unchanged through dtaus_d.
    got = ReadCapturing(path, kDtausD, err);
    for (const Status& s : WriteRecords(back, kDtausD, Delivered(got))) EXPECT_EQ(s, kOk);
    EXPECT_EQ(ReadFileBytes(back), ReadFileBytes(path));
  }
}

TEST_F(DtausCorpusTest, ChangedAmountGivesTheControlSumWarning) {
  VESK_REQUIRE_CORPUS(corpus);
  TempDir dir;
  Bytes file = ReadFileBytes(corpus + "/dtaus/jdtaus_dtaus0_valid_header_checksum_and_transaction");
  ASSERT_EQ(file.size(), 512u);
  // The euro amount of the C record, bytes 79-89: 77777777777 becomes 77777777778.
  ASSERT_EQ(Bytes(file.begin() + 128 + 79, file.begin() + 128 + 90), T("77777777777"));
  file[128 + 89] = '8';
  const std::string path = dir.File("changed.dta");
  WriteFileBytes(path, file);
  for (const std::int32_t format : {kDtausD, kDtausDt}) {
    SCOPED_TRACE(format);
    std::string err;
    const std::vector<Got> got = ReadCapturing(path, format, err);
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(got.back(), kEnd);
    EXPECT_NE(err.find("*WARN* 1370: DTAUS control sums in the E record of " + path +
                       " differ from the records read (count, DM, accounts, banks, EUR; E/read): 0000001, "
                       "0000000000000, 00000003333333333, 00000000022222222, 0077777777777/0077777777778\n"),
              std::string::npos)
        << err;
  }
}

// The one tape-layout fixture has a 4-byte length word (length + 4, two zero bytes) before
// each record, as tape files copied to disk often do. The DTAUS readers see the word's
// zero byte where the A letter belongs and refuse the file; read as var_4b records, it
// gives the three tape records, which the DTAUS writers take.
TEST_F(DtausCorpusTest, TapeFixtureBehindLengthWords) {
  VESK_REQUIRE_CORPUS(corpus);
  TempDir dir;
  const std::string path = corpus + "/dtaus/jdtaus_dtaus_illegal_create_date_with_legal_transaction";
  const Bytes file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), 450u);
  std::string err;
  EXPECT_EQ(ReadCapturing(path, kDtausT, err).front().status, kRecordFormatViolation);

  const std::vector<Got> words = ReadFile(ReadSpec(path, format::kVar4b), 4096);
  ASSERT_EQ(words.size(), 4u);
  ASSERT_EQ(words.back(), kEnd);
  std::vector<Bytes> records = Delivered(words);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].size(), 146u);
    EXPECT_EQ(records[i], Bytes(file.begin() + static_cast<std::ptrdiff_t>(150 * i + 4),
                                file.begin() + static_cast<std::ptrdiff_t>(150 * i + 150)));
  }
  EXPECT_EQ(records[0][0], 0xC1);  // EBCDIC letters
  EXPECT_EQ(records[1][0], 0xC3);
  EXPECT_EQ(records[2][0], 0xC5);

  // As a bare tape file: dtaus_t reads it back, and its control sums agree.
  const std::string tape = dir.File("tape.dta");
  for (const Status& s : WriteRecords(tape, kDtausT, records)) EXPECT_EQ(s, kOk);
  EXPECT_EQ(ReadFileBytes(tape).size(), 3 * 146u);
  std::vector<Got> got = ReadCapturing(tape, kDtausT, err);
  EXPECT_EQ(Delivered(got), records);
  EXPECT_EQ(got.back(), kEnd);
  EXPECT_EQ(err, "");

  // As a disk file through dtaus_td: EBCDIC, as its letters are.
  const std::string disk = dir.File("disk.dta");
  for (const Status& s : WriteRecords(disk, kDtausTd, records)) EXPECT_EQ(s, kOk);
  const Bytes written = ReadFileBytes(disk);
  ASSERT_EQ(written.size(), 128u + 256u + 128u);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 5), B({0xF0, 0xF1, 0xF2, 0xF8, 0xC1}));
  EXPECT_EQ(Bytes(written.begin() + 128, written.begin() + 133), B({0xF0, 0xF1, 0xF8, 0xF7, 0xC3}));
  // Bank code 88888888 of the A record, account 1111111111 and amount 1 of the C record.
  EXPECT_EQ(Bytes(written.begin() + 7, written.begin() + 15), Repeat(0xF8, 8));
  EXPECT_EQ(Bytes(written.begin() + 128 + 21, written.begin() + 128 + 31), Repeat(0xF1, 10));
  EXPECT_EQ(Bytes(written.begin() + 128 + 79, written.begin() + 128 + 90), Cat({Repeat(0xF0, 10), B({0xF1})}));
  got = ReadCapturing(disk, kDtausD, err);
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(got.back(), kEnd);
  EXPECT_EQ(err, "");
}

// ---- Damaged input ----

using Rng = std::mt19937;
std::size_t Below(Rng& rng, std::size_t n) { return n == 0 ? 0 : rng() % n; }

struct Subject {
  std::int32_t format;
  Bytes file;         // an intact file in the layout and code the format reads
  bool passes_bytes;  // the records are the file's bytes (no conversion, no translation)
};

std::vector<Subject> Subjects() {
  const Bytes disk = Cat({Group(5), DiskA(), DiskE(0), Group(0)});
  const Bytes tape = Cat({TapeARead(), TapeC(5), TapeE(), TapeARead(), TapeC(1), TapeE()});
  Bytes tape_ebcdic;
  for (const Bytes& r : {TapeARead(), TapeC(5), TapeE(), TapeARead(), TapeC(1), TapeE()}) {
    tape_ebcdic = Cat({tape_ebcdic, TapeToEbcdic(r)});
  }
  const Bytes disk_ebcdic = AllToEbcdic(disk);
  return {
      {kDtausD, disk, true},
      {kDtausDAe, disk, false},
      {kDtausDEa0, disk_ebcdic, false},
      {kDtausDEa1, disk_ebcdic, false},
      {kDtausT, tape, true},
      {kDtausTAe, tape, false},
      {kDtausTEa0, tape_ebcdic, false},
      {kDtausTEa1, tape_ebcdic, false},
      {kDtausDt, disk, false},
      {kDtausDtAe, disk, false},
      {kDtausDtEa0, disk_ebcdic, false},
      {kDtausDtEa1, disk_ebcdic, false},
      {kDtausTd, tape, false},
      {kDtausTdAe, tape, false},
      {kDtausTdEa0, tape_ebcdic, false},
      {kDtausTdEa1, tape_ebcdic, false},
  };
}

struct Outcome {
  std::vector<Got> got;  // the records, then the status that ended reading
  Status closed;
};

// Reads to the end with the buffer size; every status is one of the reader's, every length
// fits the buffer, and reading comes to an end.
Outcome ReadDamaged(const std::string& path, std::int32_t format, const Bytes& content, std::size_t buffer_size,
                    const std::string& what) {
  // A new file each time: replacing a file's content can wait for its old blocks.
  std::filesystem::remove(path);
  WriteFileBytes(path, content);
  RecordFileSpec spec = ReadSpec(path, format);
  auto file = RecordFile::Open(kOpenRead, spec);
  Outcome out;
  if (!file.ok()) {
    ADD_FAILURE() << what << ": open " << file.status().ToString();
    return out;
  }
  Bytes buffer(buffer_size);
  for (std::size_t calls = 0;; ++calls) {
    if (calls > content.size() / 128 + 3) {
      ADD_FAILURE() << what << ": no end after " << calls << " calls";
      break;
    }
    std::size_t length = buffer_size + 1;
    const Status s = (*file)->Get(buffer, length);
    const bool delivered = s.ok() || s == kRecordCut;
    if (!delivered && s != kEndOfData && s != kRecordFormatViolation)
      ADD_FAILURE() << what << ": status " << s.ToString();
    EXPECT_LE(length, buffer_size) << what;
    out.got.push_back(
        {s, delivered ? Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length)) : Bytes{}});
    if (!delivered) break;
  }
  out.closed = (*file)->Close();
  EXPECT_TRUE(out.closed.ok() || out.closed == kRecordFormatViolation) << what << ": close " << out.closed.ToString();
  return out;
}

TEST(DtausRobustnessTest, DamagedFilesInEveryCode) {
  TempDir dir;
  const std::string path = dir.File("damaged.dta");
  const std::size_t buffers[] = {1, 100, 146, 4096};
  ::testing::internal::CaptureStderr();  // control-sum warnings of damaged files
  for (const Subject& subject : Subjects()) {
    SCOPED_TRACE(subject.format);
    Rng rng(4711);
    const Outcome intact = ReadDamaged(path, subject.format, subject.file, 4096, "intact");
    ASSERT_EQ(intact.got.back(), kEnd);
    ASSERT_EQ(intact.closed, kOk);
    // Truncated: the records before the cut are the intact ones; a cut inside a group is
    // refused.
    for (std::size_t len = 0; len < subject.file.size(); len += 1 + Below(rng, 13)) {
      const std::string what = "truncated to " + std::to_string(len);
      const Outcome o =
          ReadDamaged(path, subject.format,
                      Bytes(subject.file.begin(), subject.file.begin() + static_cast<std::ptrdiff_t>(len)), 4096, what);
      for (std::size_t i = 0; i + 1 < o.got.size(); ++i) EXPECT_EQ(o.got[i], intact.got[i]) << what;
      if (o.got.back() == kEnd) {
        EXPECT_EQ(o.closed, kOk) << what;
      }
    }
    // Bit flips and overwrites: a reader that passes bytes delivers nothing but the file's.
    for (int i = 0; i < 200; ++i) {
      Bytes damaged = subject.file;
      const std::size_t at = Below(rng, damaged.size());
      if (i % 4 == 3) {
        const std::size_t len = std::min<std::size_t>(1 + Below(rng, 8), damaged.size() - at);
        for (std::size_t k = 0; k < len; ++k) damaged[at + k] = static_cast<std::uint8_t>(rng());
      } else {
        damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ (1u << (rng() % 8)));
      }
      const std::string what = "damage at " + std::to_string(at);
      const Outcome o = ReadDamaged(path, subject.format, damaged, buffers[i % 4], what);
      if (subject.passes_bytes && buffers[i % 4] == 4096) {
        Bytes joined;
        for (const Got& g : o.got) joined = Cat({joined, g.data});
        EXPECT_TRUE(IsPrefix(joined, damaged)) << what;
      }
    }
    // Random files, and random files that begin like a record.
    for (int i = 0; i < 40; ++i) {
      Bytes random(Below(rng, 900));
      static const Bytes kAlphabet = T("0123456789ACE ");
      for (auto& b : random) b = i % 2 == 0 ? static_cast<std::uint8_t>(rng()) : kAlphabet[rng() % kAlphabet.size()];
      if (i % 4 == 1 && random.size() > 5) std::copy_n(subject.file.begin(), 5, random.begin());
      (void)ReadDamaged(path, subject.format, random, buffers[i % 4], "random file " + std::to_string(i));
    }
  }
  (void)::testing::internal::GetCapturedStderr();
}

// Damaged records given to the writers are refused (50) or written; a file written by the
// writers of dtaus_d and dtaus_t reads back as exactly the records they took.
TEST(DtausRobustnessTest, DamagedRecordsGivenToEveryWriter) {
  TempDir dir;
  const std::string path = dir.File("written.dta");
  for (const Subject& subject : Subjects()) {
    SCOPED_TRACE(subject.format);
    // The records in the layout and code the writer takes: what the reader of the
    // format's opposite direction would give. For the plain and translating codes these
    // are the records of the file's own layout.
    std::vector<Bytes> records;
    {
      const std::string source = dir.File("source.dta");
      WriteFileBytes(source, subject.file);
      const std::int32_t plain = subject.format == kDtausD || subject.format == kDtausDAe ||
                                         subject.format == kDtausDEa0 || subject.format == kDtausDEa1 ||
                                         subject.format == kDtausDt || subject.format == kDtausDtAe ||
                                         subject.format == kDtausDtEa0 || subject.format == kDtausDtEa1
                                     ? kDtausD
                                     : kDtausT;
      const std::vector<Got> got = ReadFile(ReadSpec(source, plain), 4096);
      ASSERT_EQ(got.back(), kEnd);
      records = Delivered(got);
    }
    Rng rng(815);
    for (int round = 0; round < 60; ++round) {
      std::vector<Bytes> damaged = records;
      for (int k = 0; k < 1 + round % 3; ++k) {
        Bytes& r = damaged[Below(rng, damaged.size())];
        switch (rng() % 4) {
          case 0: r[Below(rng, r.size())] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
          case 1: r.resize(Below(rng, r.size() + 1)); break;
          case 2: r.resize(r.size() + 1 + Below(rng, 40), 0x40); break;
          default:
            damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(Below(rng, damaged.size())));
            if (damaged.empty()) damaged.push_back({});
            break;
        }
      }
      RecordFileSpec spec;
      spec.file_name = path;
      spec.record_format = subject.format;
      std::filesystem::remove(path);
      auto file = RecordFile::Open(kOpenWrite, spec);
      ASSERT_TRUE(file.ok());
      std::vector<Bytes> taken;
      for (const Bytes& r : damaged) {
        const Status s = (*file)->Put(r);
        EXPECT_TRUE(s.ok() || s == kRecordFormatViolation) << s.ToString();
        if (s.ok()) taken.push_back(r);
      }
      const Status closed = (*file)->Close();
      EXPECT_TRUE(closed.ok() || closed == kRecordFormatViolation) << closed.ToString();
      if (subject.passes_bytes) {
        Bytes joined;
        for (const Bytes& r : taken) joined = Cat({joined, r});
        EXPECT_EQ(ReadFileBytes(path), joined);
        ::testing::internal::CaptureStderr();
        const std::vector<Got> back = ReadFile(ReadSpec(path, subject.format), 4096);
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Delivered(back), taken);
        EXPECT_EQ(back.back().status, closed.ok() ? kEndOfData : kRecordFormatViolation);
      }
    }
  }
}

}  // namespace
}  // namespace vesk::recordio
