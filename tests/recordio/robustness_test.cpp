// Damaged input never crashes a reader: truncated, bit-flipped and random files in every
// format end with a status of the record layer, every record fits its buffer, and reading
// always comes to an end. Runs under the sanitizers; the cases are small and seeded.
#include <random>

#include "record_test_util.hpp"

namespace vesk::recordio {
namespace {

using testing::B;
using testing::Cat;
using vesk::testing::TempDir;
using vesk::testing::WriteFileBytes;

// Packed forms of the CR LF and LF delimiters, as the spec's record_delimiter field takes them;
// the text, dtext and asn1_stream subjects pass them both to the writer and to the reader.
constexpr std::uint32_t kCrLf = RecordDelimiter::Two(0x0D, 0x0A).Packed();
constexpr std::uint32_t kLf = RecordDelimiter::One(0x0A).Packed();

using Rng = std::mt19937;

// Each byte is rng() modulo alphabet, so an alphabet of 16 yields only bytes 0x00..0x0F, while the
// default of 256 covers every byte value.
Bytes RandomBytes(Rng& rng, std::size_t n, int alphabet = 256) {
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(alphabet));
  return out;
}

// Draws a value in [0, n); n == 0 returns 0 instead of taking a modulo by zero.
std::size_t Below(Rng& rng, std::size_t n) { return n == 0 ? 0 : rng() % n; }

// A valid file written by the record writer of the format.
Bytes Written(const TempDir& dir, std::int32_t format, const std::vector<Bytes>& records, std::int32_t size = 0,
              std::uint32_t delimiter = 0, std::int32_t block = 0, std::uint8_t fill = 0x40) {
  RecordFileSpec spec;
  spec.file_name = dir.File("sample.dat");
  spec.record_format = format;
  spec.record_size = size;
  spec.record_delimiter = delimiter;
  spec.block_size = block;
  spec.fill = FillSpec{fill, FillSpec::kGiven};
  // Every record written must report ok or kRecordPadded, so padding with the given fill byte is
  // accepted while any other write status fails the test.
  for (const Status& s : testing::WriteFile(spec, records)) EXPECT_TRUE(s.ok() || s == kRecordPadded);
  return vesk::testing::ReadFileBytes(spec.file_name);
}

// Each record's length comes from Below(max_len + 1), so it ranges from 0 to max_len inclusive and
// empty records occur.
std::vector<Bytes> RandomRecords(Rng& rng, std::size_t count, std::size_t max_len, int alphabet = 256) {
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(RandomBytes(rng, Below(rng, max_len + 1), alphabet));
  return out;
}

// A BER element: primitive, definite constructed or indefinite constructed.
Bytes Element(Rng& rng, int depth) {
  // Kind 0 is primitive, 1 definite constructed and 2 indefinite constructed; beyond depth 2 only
  // primitives are drawn, which ends the recursion.
  const auto kind = depth > 2 ? 0u : static_cast<unsigned>(rng() % 3);
  Bytes id = B({static_cast<int>(kind == 0 ? 0x04 : 0x30)});
  // One identifier in five uses the high-tag-number form: the low five bits all set, then 0x81
  // 0x02, which encodes tag 1*128 + 2 = 130.
  if (rng() % 5 == 0) id = B({kind == 0 ? 0x1F : 0x3F, 0x81, 0x02});  // high tag number
  Bytes contents;
  if (kind == 0) {
    // Primitive contents run from 0 to 149 bytes, so some exceed 127 and cannot use the short
    // length form.
    contents = RandomBytes(rng, Below(rng, 150));
  } else {
    const std::size_t n = 1 + Below(rng, 3);
    for (std::size_t i = 0; i < n; ++i) {
      const Bytes child = Element(rng, depth + 1);
      contents.insert(contents.end(), child.begin(), child.end());
    }
  }
  // An indefinite length is the single byte 0x80, and the contents are closed by the two
  // end-of-contents bytes 00 00.
  if (kind == 2) return Cat({id, B({0x80}), contents, B({0x00, 0x00})});
  Bytes length;
  // The short form is used only for contents under 128 bytes, and then on a coin flip. Otherwise
  // the two-byte long form is used even for small sizes; for example, 200 bytes gives 82 00 C8.
  if (contents.size() < 128 && rng() % 2 == 0) {
    length = B({static_cast<int>(contents.size())});
  } else {
    length = B({0x82, static_cast<int>(contents.size() >> 8), static_cast<int>(contents.size() & 0xFF)});
  }
  return Cat({id, length, contents});
}

// The first two bytes hold length - 2 big-endian, the count of bytes after them. For example, a
// 10-byte block starts 00 08 80 04. Callers pass at least 8, so all four writes are in range.
Bytes Block(Rng& rng, std::size_t length) {
  Bytes b = RandomBytes(rng, length);
  WriteBe16(b.data(), static_cast<std::uint32_t>(length - 2));
  b[2] = 0x80;
  b[3] = 0x04;
  return b;
}

// The three-character header spells n - 1 in base 16 using the chosen 16-entry table, then come n
// random bytes and a two-byte gap. For example, n = 27 gives v = 0x01A and the ASCII header "ABK".
Bytes LetterRecord(Rng& rng, bool ebcdic) {
  static const std::uint8_t kAscii[16] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H',
                                          'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
  static const std::uint8_t kEbcdic[16] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8,
                                           0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7};
  const std::uint8_t* digits = ebcdic ? kEbcdic : kAscii;
  // With n at most 120, v stays below 256, so the first header character is always table entry 0.
  const std::size_t n = 1 + Below(rng, 120);
  const std::size_t v = n - 1;
  Bytes r = {digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15]};
  const Bytes body = RandomBytes(rng, n);
  r.insert(r.end(), body.begin(), body.end());
  const Bytes gap = ebcdic ? B({0x40, 0x25}) : B({0x0D, 0x0A});
  r.insert(r.end(), gap.begin(), gap.end());
  return r;
}

// Builds 2 to 5 segments lettered A first, E last and C between. Each segment's length counts its
// 7-byte prefix plus its body. For example, a 12-byte body gives "0019A  " with four digits and
// "000019A" with six.
Bytes EafGroup(Rng& rng, bool six) {
  Bytes out;
  const std::size_t digits = six ? 6 : 4;
  const std::size_t count = 2 + Below(rng, 4);
  for (std::size_t i = 0; i < count; ++i) {
    const char letter = i == 0 ? 'A' : i + 1 == count ? 'E' : 'C';
    const std::size_t body = Below(rng, 40);
    const std::size_t length = 7 + body;
    std::string prefix = std::to_string(length);
    // The length is at most 46, which is two digits, so the number of zeros to insert never
    // underflows.
    prefix.insert(0, digits - prefix.size(), '0');
    prefix.push_back(letter);
    prefix.resize(7, ' ');
    out.insert(out.end(), prefix.begin(), prefix.end());
    const Bytes b = RandomBytes(rng, body);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// The format, size, delimiter and block fields go into the reading spec; sample holds the intact
// bytes that every damaged variant starts from.
struct Subject {
  const char* name;
  std::int32_t format;
  std::int32_t record_size;
  std::uint32_t delimiter;
  std::int32_t block_size;
  Bytes sample;
};

std::vector<Subject> Subjects(const TempDir& dir) {
  // The fixed seed gives the same samples on every run. Written reuses sample.dat, but the bytes
  // are read back before the next call overwrites the file.
  Rng rng(20240601);
  std::vector<Subject> s;
  // The fix sample is exactly 20 records of 13 bytes. The undefined sample of 240 bytes is four
  // full 50-byte records and 40 bytes more.
  s.push_back({"fix", format::kFix, 13, 0, 0, RandomBytes(rng, 13 * 20)});
  s.push_back({"undefined", format::kUndefined, 50, 0, 0, RandomBytes(rng, 240)});
  for (const auto& [name, f] : std::vector<std::pair<const char*, std::int32_t>>{{"var_2b", format::kVar2b},
                                                                                 {"var2b_data", format::kVar2bData},
                                                                                 {"var_4b", format::kVar4b},
                                                                                 {"var_intel", format::kVarIntel},
                                                                                 {"var_ascii", format::kVarAscii},
                                                                                 {"var_ebcdic", format::kVarEbcdic}}) {
    s.push_back({name, f, 0, 0, 0, Written(dir, f, RandomRecords(rng, 12, 30))});
  }
  // The _in formats read bytes that the var_2b and var_4b writers produced.
  s.push_back({"var_2b_in", format::kVar2bIn, 0, 0, 0, Written(dir, format::kVar2b, RandomRecords(rng, 12, 30))});
  s.push_back({"var_4b_in", format::kVar4bIn, 0, 0, 0, Written(dir, format::kVar4b, RandomRecords(rng, 12, 30))});
  // Three groups with four-, six- and four-digit length prefixes.
  s.push_back({"eaf", format::kEaf, 0, 0, 0, Cat({EafGroup(rng, false), EafGroup(rng, true), EafGroup(rng, false)})});
  s.push_back({"text CR LF", format::kText, 0, kCrLf, 0,
               Written(dir, format::kText, RandomRecords(rng, 15, 25, 16), 0, kCrLf)});
  s.push_back(
      {"text LF", format::kText, 0, kLf, 0, Written(dir, format::kText, RandomRecords(rng, 15, 25, 16), 0, kLf)});
  s.push_back(
      {"dtext", format::kDtext, 0, kCrLf, 0, Written(dir, format::kDtext, RandomRecords(rng, 15, 25, 16), 0, kCrLf)});
  Bytes asn1;
  std::vector<Bytes> elements;
  for (int i = 0; i < 4; ++i) {
    elements.push_back(Element(rng, 0));
    asn1.insert(asn1.end(), elements.back().begin(), elements.back().end());
  }
  s.push_back({"asn1", format::kAsn1, 0, 0, 0, asn1});
  // The same element bytes are read again with a record size, and likewise the stream with size
  // 60.
  s.push_back({"asn1 record size 40", format::kAsn1, 40, 0, 0, asn1});
  Bytes stream;
  for (const Bytes& e : elements) stream = Cat({stream, e, B({0x0A})});
  s.push_back({"asn1_stream", format::kAsn1Stream, 0, kLf, 0, stream});
  s.push_back({"asn1_stream record size 60", format::kAsn1Stream, 60, kLf, 0, stream});
  std::vector<Bytes> small;
  // Each record is a 7-byte primitive element whose length byte 05 matches its five content bytes,
  // written into 32-byte blocks with fill 0x40.
  for (int i = 0; i < 6; ++i) small.push_back(Cat({B({0x04, 0x05}), RandomBytes(rng, 5)}));
  s.push_back({"asn1_blk", format::kAsn1Blk, 0, 0, 32, Written(dir, format::kAsn1Blk, small, 0, 0, 32, 0x40)});
  Bytes fixed_blocks, var2b_blocks, letters_ascii, letters_ebcdic;
  for (int i = 0; i < 6; ++i) {
    const Bytes block = Block(rng, 8 + Below(rng, 60));
    fixed_blocks.insert(fixed_blocks.end(), block.begin(), block.end());
    Bytes prefixed(2);
    // Each block is prefixed with a big-endian length that counts the 2-byte prefix plus the
    // block.
    WriteBe16(prefixed.data(), static_cast<std::uint32_t>(block.size() + 2));
    var2b_blocks = Cat({var2b_blocks, prefixed, block});
    letters_ascii = Cat({letters_ascii, LetterRecord(rng, false)});
    letters_ebcdic = Cat({letters_ebcdic, LetterRecord(rng, true)});
  }
  s.push_back({"container fixed blocks", format::kContainerFixed, 0, 0, 0, fixed_blocks});
  s.push_back({"container var_2b blocks", format::kContainerVar2b, 0, 0, 0, var2b_blocks});
  s.push_back({"container letter-hex", format::kContainerLetterHex, 0, 0, 0, letters_ascii});
  // The detection subjects reuse the container samples, so format detection also sees every kind
  // of damage; the EBCDIC letters are read only through detection.
  s.push_back({"detection of fixed blocks", format::kDetect, 0, 0, 0, fixed_blocks});
  s.push_back({"detection of var_2b blocks", format::kDetect, 0, 0, 0, var2b_blocks});
  s.push_back({"detection of EBCDIC letter-hex", format::kDetect, 0, 0, 0, letters_ebcdic});
  s.push_back({"vfc", format::kVfc, 0, 0, 0, RandomBytes(rng, 100)});
  return s;
}

// The statuses Get may return on any input. Any other status fails the case and stops reading.
bool KnownGetStatus(Status s) {
  return s.ok() || s == kEndOfData || s == kRecordFormatNotSupported || s == kRecordFormatViolation ||
         s == kLineTooLong || s == kNoFinalDelimiter || s == kRecordCut;
}

bool KnownOpenStatus(Status s) { return s == kFileMissingOrEmpty || s == kNotCompressedFile; }

// Reads the file to its end and returns the status that ended it; failures name the case.
Status ReadDamaged(const Subject& subject, const std::string& path, const Bytes& content, std::size_t buffer_size,
                   const std::string& what) {
  WriteFileBytes(path, content);
  // Every call rewrites the same path, so each case reads only the bytes passed in.
  RecordFileSpec spec = testing::ReadSpec(path, subject.format, subject.record_size, subject.delimiter);
  spec.block_size = subject.block_size;
  spec.fill = FillSpec{0x40, FillSpec::kGiven};
  auto file = RecordFile::Open(kOpenRead, spec);
  if (!file.ok()) {
    EXPECT_TRUE(KnownOpenStatus(file.status())) << what << ": open " << file.status().ToString();
    return file.status();
  }
  Bytes buffer(buffer_size);
  // This caps the loop at two Get calls per byte plus 20; for example, a 100-byte file allows 220.
  // A reader that stops making progress is reported instead of hanging the test.
  const std::size_t max_calls = 2 * content.size() + 20;
  std::size_t calls = 0;
  Status end;
  for (;; ++calls) {
    if (calls == max_calls) {
      ADD_FAILURE() << what << ": no end after " << calls << " calls";
      break;
    }
    // Length starts one above the buffer, and the check below runs for every known status,
    // including end of data. Each Get must therefore set length to at most the buffer size.
    std::size_t length = buffer_size + 1;
    const Status s = (*file)->Get(buffer, length);
    end = s;
    if (!KnownGetStatus(s)) {
      ADD_FAILURE() << what << ": status " << s.ToString();
      break;
    }
    EXPECT_LE(length, buffer_size) << what;
    // Reading continues only on ok and the three statuses that still deliver a record; end of
    // data, an unsupported format and a format violation end the loop.
    if (!(s.ok() || s == kLineTooLong || s == kNoFinalDelimiter || s == kRecordCut)) break;
  }
  // Close runs on every path, including after an unknown status or the call limit, and may itself
  // report a format violation.
  const Status closed = (*file)->Close();
  EXPECT_TRUE(closed.ok() || closed == kRecordFormatViolation) << what << ": close " << closed.ToString();
  // End is ok only when the call limit stopped the loop after a successful Get; in that case the
  // close status is returned.
  return end.ok() ? closed : end;
}

TEST(RobustnessTest, DamagedFilesInEveryFormat) {
  TempDir dir;
  const std::string path = dir.File("damaged.dat");
  const std::size_t buffers[] = {1, 7, 64, 4096};
  for (const Subject& subject : Subjects(dir)) {
    SCOPED_TRACE(subject.name);
    // Reseeding per subject makes each subject's damage the same whatever the order of subjects.
    Rng rng(12345);
    const Bytes& sample = subject.sample;
    // An empty sample would make Below return 0 and the damage loops index byte 0 of an empty
    // vector.
    ASSERT_FALSE(sample.empty());
    std::size_t n = 0;
    // The buffer size cycles 1, 7, 64, 4096 across all damaged reads of a subject, so long records
    // also meet buffers too small for them.
    auto next_buffer = [&] { return buffers[n++ % 4]; };
    // The intact sample reads to its end (vfc has no reader).
    EXPECT_EQ(ReadDamaged(subject, path, sample, 4096, "intact"),
              subject.format == format::kVfc ? kRecordFormatNotSupported : kEndOfData);
    // Truncated at every length up to 400, and at spread lengths beyond.
    const std::size_t step = sample.size() <= 400 ? 1 : sample.size() / 400 + 1;
    // Lengths stop before the full size and start at 0, an empty file. For example, a 1000-byte
    // sample gives step 3, and so lengths 0, 3, 6 and so on.
    for (std::size_t len = 0; len < sample.size(); len += step) {
      (void)ReadDamaged(subject, path, Bytes(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(len)),
                        next_buffer(), "truncated to " + std::to_string(len));
    }
    // Single bit flips and random overwrites.
    for (int i = 0; i < 150; ++i) {
      Bytes damaged = sample;
      const std::size_t at = Below(rng, damaged.size());
      // XOR with one shifted bit flips exactly one bit of the chosen byte.
      damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ (1u << (rng() % 8)));
      (void)ReadDamaged(subject, path, damaged, next_buffer(), "bit flip at " + std::to_string(at));
    }
    for (int i = 0; i < 60; ++i) {
      Bytes damaged = sample;
      const std::size_t at = Below(rng, damaged.size());
      // The run is clipped to the end of the sample; for example, at 258 of 260 bytes at most 2
      // bytes are overwritten.
      const std::size_t len = std::min<std::size_t>(1 + Below(rng, 8), damaged.size() - at);
      for (std::size_t k = 0; k < len; ++k) damaged[at + k] = static_cast<std::uint8_t>(rng());
      (void)ReadDamaged(subject, path, damaged, next_buffer(), "overwrite at " + std::to_string(at));
    }
    // Random files.
    for (int i = 0; i < 60; ++i) {
      (void)ReadDamaged(subject, path, RandomBytes(rng, Below(rng, 600)), next_buffer(),
                        "random file " + std::to_string(i));
    }
  }
}

}  // namespace
}  // namespace vesk::recordio
