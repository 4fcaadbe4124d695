// Round trips over the shared corpus: every file read in a format that fits it and written
// back in the same format gives identical bytes; records survive conversions between formats.
#include <algorithm>
#include <filesystem>
#include <regex>

#include "record_test_util.hpp"

namespace vesk::recordio {
namespace {

using vesk::testing::ReadFileBytes;
using vesk::testing::TempDir;

constexpr std::uint32_t kCrLf = RecordDelimiter::Two(0x0D, 0x0A).Packed();
constexpr std::uint32_t kLf = RecordDelimiter::One(0x0A).Packed();
// 1 << 20 is 1048576 bytes, the record buffer every text copy and text read in this file uses.
constexpr std::size_t kBigBuffer = 1 << 20;

// The directory walk is recursive and its order is unspecified, so the paths are sorted to give
// each run the same order; README.md and files ending in .upstream are skipped.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().filename() != "README.md" && e.path().extension() != ".upstream") {
      out.push_back(e.path().string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct CopyResult {
  Status end;  // the status that ended reading (2 for a complete file)
  std::size_t records = 0;
  std::size_t no_final_delimiter = 0;
  Status put;  // the first Put status other than 0
  Status closed_in;
  Status closed_out;
};

// Reads every record of in and writes it to out.
CopyResult CopyRecords(RecordFileSpec in, RecordFileSpec out, std::size_t buffer_size) {
  CopyResult r;
  auto reader = RecordFile::Open(kOpenRead, in);
  if (!reader.ok()) {
    r.end = reader.status();
    return r;
  }
  auto writer = RecordFile::Open(kOpenWrite, out);
  if (!writer.ok()) {
    r.end = writer.status();
    return r;
  }
  Bytes buffer(buffer_size);
  for (;;) {
    std::size_t length = 0;
    const Status s = (*reader)->Get(buffer, length);
    // kNoFinalDelimiter still delivers a record, the last line without its delimiter, so it is
    // counted and written like an ok record; any other non-ok status, kEndOfData included, ends
    // the loop.
    if (!s.ok() && s != kNoFinalDelimiter) {
      r.end = s;
      break;
    }
    if (s == kNoFinalDelimiter) ++r.no_final_delimiter;
    ++r.records;
    const Status p = (*writer)->Put(ByteSpan(buffer.data(), length));
    // A failed Put does not stop reading, and put is set only while it is still ok, so a later
    // failure never replaces the first.
    if (!p.ok() && r.put.ok()) r.put = p;
  }
  // Both files are closed after the loop whatever ended it, and each close status is kept apart
  // from end.
  r.closed_in = (*reader)->Close();
  r.closed_out = (*writer)->Close();
  return r;
}

RecordFileSpec Spec(const std::string& path, std::int32_t format, std::int32_t size = 0, std::uint32_t delim = 0) {
  return testing::ReadSpec(path, format, size, delim);
}

// False when tail is longer than b. For example, "ab\n" ends with "\n", but "\n" does not end with
// "\r\n".
bool EndsWith(const Bytes& b, const Bytes& tail) {
  return b.size() >= tail.size() &&
         std::equal(tail.begin(), tail.end(), b.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

bool Contains(const Bytes& b, const Bytes& what) {
  return std::search(b.begin(), b.end(), what.begin(), what.end()) != b.end();
}

// Collects the text files of four corpus directories, leaving out any path that contains
// "kennedy", "ptt5" or "/sum".
std::vector<std::string> TextFiles(const std::string& corpus) {
  std::vector<std::string> out;
  for (const char* dir : {"canterbury", "canterbury_large", "swift", "text"}) {
    for (const std::string& f : FilesIn(corpus + "/" + dir)) {
      if (f.find("kennedy") == std::string::npos && f.find("ptt5") == std::string::npos &&
          f.find("/sum") == std::string::npos) {
        out.push_back(f);
      }
    }
  }
  return out;
}

TEST(CorpusTest, TextFilesWithTheirDelimiter) {
  VESK_REQUIRE_CORPUS(corpus);
  TempDir dir;
  for (const std::string& path : TextFiles(corpus)) {
    SCOPED_TRACE(path);
    const Bytes original = ReadFileBytes(path);
    // A single CRLF anywhere makes the whole file count as CRLF-delimited, so a file with mixed
    // endings is read with the two-byte delimiter.
    const bool crlf = Contains(original, testing::T("\r\n"));
    const Bytes delimiter = testing::T(crlf ? "\r\n" : "\n");
    const std::uint32_t packed = crlf ? kCrLf : kLf;
    for (const std::int32_t format : {format::kText, format::kDtext}) {
      SCOPED_TRACE(format);
      // Each format writes the same output path again, opened afresh by CopyRecords.
      const std::string out = dir.File("out.txt");
      const CopyResult r = CopyRecords(Spec(path, format::kText, 0, packed), Spec(out, format, 0, packed), kBigBuffer);
      EXPECT_EQ(r.end, kEndOfData);
      EXPECT_EQ(r.put, Status::Ok());
      EXPECT_EQ(r.closed_in, Status::Ok());
      EXPECT_EQ(r.closed_out, Status::Ok());
      const bool complete = EndsWith(original, delimiter);
      // Exactly one record lacks its delimiter when the file does not end with one, and none when
      // it does.
      EXPECT_EQ(r.no_final_delimiter, complete ? 0u : 1u);
      Bytes expected = original;
      // kText writes a delimiter after every record and kDtext only between records. For "a\nb",
      // kText gives "a\nb\n" and kDtext gives "a\nb"; for "a\nb\n", kText gives it unchanged and
      // kDtext drops the last "\n".
      if (format == format::kText && !complete) expected.insert(expected.end(), delimiter.begin(), delimiter.end());
      if (format == format::kDtext && complete) expected.resize(expected.size() - delimiter.size());
      EXPECT_TRUE(ReadFileBytes(out) == expected);
    }
  }
}

// Files of fixed records carry their record size in their name ("f80", "f1493").
TEST(CorpusTest, FixFilesWithTheirRecordSize) {
  VESK_REQUIRE_CORPUS(corpus);
  TempDir dir;
  // Matches a dot, 'f', digits and a dot in the path, such as ".f80.", and captures the digits as
  // the record size.
  const std::regex size_in_name(R"(\.f([0-9]+)\.)");
  int seen = 0;
  for (const std::string& path : FilesIn(corpus + "/ebcdic")) {
    std::smatch m;
    // Files without a size in their name are not read here.
    if (!std::regex_search(path, m, size_in_name)) continue;
    SCOPED_TRACE(path);
    ++seen;
    const std::int32_t size = std::stoi(m[1]);
    const std::string out = dir.File("out.fix");
    RecordFileSpec out_spec = Spec(out, format::kFix, size);
    const CopyResult r = CopyRecords(Spec(path, format::kFix, size), out_spec, 4096);
    EXPECT_EQ(r.end, kEndOfData);
    EXPECT_EQ(r.put, Status::Ok());
    // Every record has exactly the fixed size, so the file must hold a whole number of records: 20
    // records of 80 bytes for a 1600-byte file.
    EXPECT_EQ(r.records * static_cast<std::size_t>(size), ReadFileBytes(path).size());
    EXPECT_TRUE(ReadFileBytes(out) == ReadFileBytes(path));
  }
  // Needs at least six matching files, so the test cannot pass when the corpus layout leaves the
  // regex nothing to match.
  EXPECT_GT(seen, 5);
}

TEST(CorpusTest, EveryFileAsUndefined) {
  VESK_REQUIRE_CORPUS(corpus);
  TempDir dir;
  for (const std::string& path : FilesIn(corpus)) {
    SCOPED_TRACE(path);
    // The input is read with three record sizes while the output uses the default, so the copy
    // must give back the same bytes however the input is split into records.
    for (const std::int32_t size : {0, 80, 32768}) {
      const std::string out = dir.File("out.bin");
      const CopyResult r = CopyRecords(Spec(path, format::kUndefined, size), Spec(out, format::kUndefined), 4096);
      EXPECT_EQ(r.end, kEndOfData);
      EXPECT_EQ(r.put, Status::Ok());
      EXPECT_TRUE(ReadFileBytes(out) == ReadFileBytes(path));
    }
  }
}

// Variable records behind a 4-byte descriptor that counts itself.
TEST(CorpusTest, RecordDescriptorWordFiles) {
  VESK_REQUIRE_CORPUS(corpus);
  TempDir dir;
  for (const char* name :
       {"awsmdu_COBVBFM2.rdw.ebc", "jrecord_DTAR1000_Store.rdw.ebc", "jrecord_ZOS.FCUSTDAT_150.rdw.ebc"}) {
    SCOPED_TRACE(name);
    const std::string path = corpus + "/ebcdic/" + name;
    for (const std::int32_t format : {format::kVar4b, format::kVar4bIn}) {
      const std::string out = dir.File("out.vb");
      const CopyResult r = CopyRecords(Spec(path, format), Spec(out, format), 32768);
      EXPECT_EQ(r.end, kEndOfData);
      // More than 10 records per file, so a reader that took the whole file as one record would
      // fail.
      EXPECT_GT(r.records, 10u);
      EXPECT_TRUE(ReadFileBytes(out) == ReadFileBytes(path));
    }
  }
}

// Files broken on purpose upstream end with a status of the format rules; all others read
// to their end and come back byte for byte, whatever the record size.
TEST(CorpusTest, Asn1FilesAsElements) {
  VESK_REQUIRE_CORPUS(corpus);
  TempDir dir;
  int complete = 0;
  for (const std::string& path : FilesIn(corpus + "/asn1")) {
    SCOPED_TRACE(path);
    for (const std::int32_t size : {0, 64, 7}) {
      SCOPED_TRACE(size);
      const std::string out = dir.File("out.ber");
      const CopyResult r = CopyRecords(Spec(path, format::kAsn1, size), Spec(out, format::kAsn1), 65536);
      // A file counts as complete only when reading reached its end and the close succeeded;
      // anything else must be one of the known negative files.
      if (r.end == kEndOfData && r.closed_in.ok()) {
        ++complete;
        EXPECT_TRUE(ReadFileBytes(out) == ReadFileBytes(path));
      } else {
        // The negative files are recognised only by these fragments of their names.
        const bool negative = path.find("-B.ber") != std::string::npos || path.find("invalid") != std::string::npos ||
                              path.find("overflow") != std::string::npos || path.find("zero_test") != std::string::npos;
        EXPECT_TRUE(negative) << r.end.ToString() << " / close " << r.closed_in.ToString();
        // The format violation may surface either as the status that ended reading or only at
        // close.
        EXPECT_TRUE(r.end == kRecordFormatViolation || r.end == kLineTooLong || r.closed_in == kRecordFormatViolation)
            << r.end.ToString();
      }
    }
  }
  // Counts files times the three sizes, so 60 is a bound on successful reads, not on files.
  EXPECT_GT(complete, 60);
}

// text -> var_2b -> var_ascii -> text, record for record.
TEST(CorpusTest, ConversionBetweenFormatsKeepsTheRecords) {
  VESK_REQUIRE_CORPUS(corpus);
  TempDir dir;
  for (const char* name : {"canterbury/alice29.txt", "canterbury/asyoulik.txt", "text/noaa_isd_035480-99999-1943.txt",
                           "swift/mt940_mBank_mt940.sta"}) {
    SCOPED_TRACE(name);
    const std::string path = corpus + "/" + name;
    const Bytes original = ReadFileBytes(path);
    const std::uint32_t packed = Contains(original, testing::T("\r\n")) ? kCrLf : kLf;
    const std::string v2b = dir.File("a.v2b");
    const std::string vas = dir.File("a.vas");
    const std::string txt = dir.File("a.txt");
    // Each step reads the output of the one before: text to kVar2b, kVar2b to kVarAscii, kVarAscii
    // back to text.
    const CopyResult a = CopyRecords(Spec(path, format::kText, 0, packed), Spec(v2b, format::kVar2b), kBigBuffer);
    const CopyResult b = CopyRecords(Spec(v2b, format::kVar2b), Spec(vas, format::kVarAscii), kBigBuffer);
    const CopyResult c = CopyRecords(Spec(vas, format::kVarAscii), Spec(txt, format::kText, 0, packed), kBigBuffer);
    for (const CopyResult* r : {&a, &b, &c}) {
      EXPECT_EQ(r->end, kEndOfData);
      EXPECT_EQ(r->put, Status::Ok());
    }
    EXPECT_EQ(a.records, b.records);
    EXPECT_EQ(b.records, c.records);
    // Records are compared rather than bytes, because the text writer adds a final delimiter that
    // the original may lack.
    const std::vector<Bytes> before =
        testing::DataOf(testing::ReadFile(Spec(path, format::kText, 0, packed), kBigBuffer));
    const std::vector<Bytes> after =
        testing::DataOf(testing::ReadFile(Spec(txt, format::kText, 0, packed), kBigBuffer));
    // The copy read exactly as many records as a direct read of the original, so no records were
    // lost or split at the first step.
    EXPECT_EQ(before.size(), a.records);
    EXPECT_TRUE(before == after);
  }
}

}  // namespace
}  // namespace vesk::recordio
