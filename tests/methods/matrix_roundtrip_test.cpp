// Round trips of the record-matrix methods over seeded random segments and over segments
// cut from the corpus files, for both character sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "method_test_util.hpp"
#include "methods/method.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

using testing::MakeSegment;
using testing::Open;
using testing::Records;

// One test instantiation: a method code paired with a character set.
struct Param {
  MethodCode code;
  Charset charset;
};

// Lets gtest print a parameter in failure messages as the code followed by the character set,
// using the PrintTo overloads for each.
void PrintTo(const Param& p, std::ostream* os) {
  PrintTo(p.code, os);
  *os << " ";
  PrintTo(p.charset, os);
}

// Builds the test name suffix from the code's name plus "_ascii", or "_ebcdic" for any other
// character set, so each pair in kParams gets a distinct name.
std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
  return std::string(testing::CodeName(info.param.code)) +
         (info.param.charset == Charset::kAscii ? "_ascii" : "_ebcdic");
}

// Each of the three record-matrix codes is crossed with both character sets, giving six
// instantiations.
const Param kParams[] = {
    {MethodCode::kCx8, Charset::kAscii},  {MethodCode::kCx8, Charset::kEbcdic}, {MethodCode::kCx7, Charset::kAscii},
    {MethodCode::kCx7, Charset::kEbcdic}, {MethodCode::kVr8, Charset::kAscii},  {MethodCode::kVr8, Charset::kEbcdic},
};

// Random segments of several shapes.
class SegmentGenerator {
 public:
  // The seed alone fixes every draw, so a failing seed replays exactly; space_ and zero_ are the
  // blank and digit zero of the chosen character set.
  SegmentGenerator(std::uint64_t seed, Charset charset)
      : rng_(seed), space_(charset == Charset::kAscii ? 0x20 : 0x40), zero_(charset == Charset::kAscii ? 0x30 : 0xF0) {}

  // Both bounds are inclusive; each call draws from the shared rng_, so the order of calls decides
  // every later value.
  std::size_t Uniform(std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng_);
  }

  std::size_t Length() {
    // Ten equally likely cases: one gives 0, one gives 0..3, one gives 2000..32764, two give
    // 0..2100 and the other five give 1..120.
    switch (Uniform(0, 9)) {
      case 0: return 0;
      case 1: return Uniform(0, 3);
      case 2: return Uniform(2000, 32764);
      case 3:
      case 4: return Uniform(0, 2100);
      default: return Uniform(1, 120);
    }
  }

  // Random bytes.
  Bytes RandomRecord(std::size_t n) {
    // A length of zero gives an empty record.
    Bytes r(n);
    for (auto& b : r) b = static_cast<std::uint8_t>(Uniform(0, 255));
    return r;
  }

  // Runs of a few bytes (blank, zero character, 0x00, letters) of random lengths.
  Bytes RepetitiveRecord(std::size_t n) {
    // The blank appears three times in eight slots, so it is drawn three times as often as the
    // other bytes.
    const std::uint8_t alphabet[] = {space_, zero_, 0x00, 'x', 'A', 0xFF, space_, space_};
    Bytes r;
    r.reserve(n);
    while (r.size() < n) {
      const std::uint8_t v = alphabet[Uniform(0, sizeof alphabet - 1)];
      // One run in six is long (1..3000); clamping to the room left keeps the record exactly n
      // bytes, e.g. with n 50 and 45 filled a run of 20 becomes 5.
      std::size_t run = Uniform(0, 5) == 0 ? Uniform(1, 3000) : Uniform(1, 40);
      run = std::min(run, n - r.size());
      r.insert(r.end(), run, v);
    }
    return r;
  }

  // Fixed-format records: a template with a few changed fields and a blank-filled tail.
  std::vector<Bytes> FormRecords(std::size_t count) {
    // One length and template serve the whole segment, so records differ only in a few digit bytes
    // and sometimes in length.
    const std::size_t length = Uniform(1, 400);
    Bytes form = RepetitiveRecord(length);
    std::vector<Bytes> out;
    for (std::size_t i = 0; i < count; ++i) {
      Bytes r = form;
      const std::size_t changes = Uniform(0, 6);
      for (std::size_t c = 0; c < changes && !r.empty(); ++c) {
        // Digits are zero_ plus 0..9, contiguous in both character sets; the empty check keeps
        // Uniform from getting an upper bound below zero.
        r[Uniform(0, r.size() - 1)] = static_cast<std::uint8_t>(zero_ + Uniform(0, 9));
      }
      // One record in four is cut to 0..length bytes; it never grows, since the upper bound is the
      // template length.
      if (Uniform(0, 3) == 0) r.resize(Uniform(0, length));
      out.push_back(std::move(r));
    }
    return out;
  }

  std::vector<Bytes> Segment() {
    // One segment in five holds a single record, otherwise 1..255, never above 255.
    const std::size_t count = Uniform(0, 4) == 0 ? 1 : Uniform(1, 255);
    // Keep a segment below about 1 MiB, as the container's buffers are.
    const std::size_t budget = 1 << 20;
    // Seven cases: 0 gives form records, 1 gives equal records, and the other five draw each
    // length independently.
    switch (Uniform(0, 6)) {
      case 0: return FormRecords(count);
      case 1: {  // all records equal
        const Bytes r = Uniform(0, 1) ? RandomRecord(Uniform(0, 300)) : RepetitiveRecord(Uniform(0, 300));
        return std::vector<Bytes>(count, r);
      }
      default: {
        std::vector<Bytes> out;
        std::size_t total = 0;
        const bool random = Uniform(0, 1) == 0;
        for (std::size_t i = 0; i < count; ++i) {
          std::size_t n = Length();
          // Once the total would pass the budget, the record shrinks to 0..10 bytes, so the cap is
          // soft: without it 255 long records could approach 8 MiB.
          if (total + n > budget) n = Uniform(0, 10);
          total += n;
          out.push_back(random ? RandomRecord(n) : RepetitiveRecord(n));
        }
        return out;
      }
    }
  }

 private:
  // Declared before space_ and zero_, matching the constructor's initializer order.
  std::mt19937_64 rng_;
  std::uint8_t space_;
  std::uint8_t zero_;
};

class MatrixRoundTrip : public ::testing::TestWithParam<Param> {
 protected:
  // Compresses, checks the header and the size bound, decompresses and compares.
  void RoundTrip(Method& m, const std::vector<Bytes>& records, Bytes* coded_out = nullptr) {
    // RoundTrip fails through ASSERT, which only returns from this function; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    const Segment seg = MakeSegment(records);
    Bytes coded;
    SegmentHeader header;
    ASSERT_EQ(m.Compress(seg, coded, header), Status::Ok());
    ASSERT_EQ(header.count, records.size());
    // Headers take at most 8 bytes a record, pieces 2 bytes of length; no piece coder
    // more than doubles its input.
    EXPECT_LE(coded.size(), 2 * (seg.data().size() + 8 * records.size()) + 64);
    // The container frames every piece again: lengths are never 0, below 2^15, and for
    // cx7 fit three letters (12 bits).
    const std::size_t max_piece = GetParam().code == MethodCode::kCx7 ? 0xFFF : 0x7FFF;
    // Walks the output as 2-byte big-endian lengths, each followed by that many bytes, and must
    // land exactly on the end, e.g. 2+5+2+3 bytes visits 0, 7, 12.
    for (std::size_t at = 0; at < coded.size();) {
      ASSERT_LE(at + 2, coded.size());
      const std::size_t n = ReadBe16(coded.data() + at);
      ASSERT_GE(n, 1u);
      ASSERT_LE(n, max_piece);
      at += 2 + n;
      ASSERT_LE(at, coded.size());
    }
    Segment back;
    ASSERT_EQ(m.Decompress(coded, header, back), Status::Ok());
    ASSERT_EQ(back.count(), records.size());
    // The four-iterator std::equal also fails when the decoded record has a different length.
    for (std::size_t i = 0; i < records.size(); ++i) {
      ASSERT_TRUE(std::equal(records[i].begin(), records[i].end(), back.record(i).begin(), back.record(i).end()))
          << "record " << i << " of " << records.size() << ", length " << records[i].size() << " came back as "
          << back.record_length(i);
    }
    // The coded bytes reach the caller only after every check passed.
    if (coded_out != nullptr) *coded_out = std::move(coded);
  }
};

TEST_P(MatrixRoundTrip, RandomSegments) {
  auto m = Open(GetParam().code, GetParam().charset);
  ASSERT_TRUE(m);
  // Sixty seeds, one generated segment each; besides the round trip, coding must be deterministic.
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    SegmentGenerator gen(seed, GetParam().charset);
    const std::vector<Bytes> records = gen.Segment();
    Bytes coded;
    ASSERT_NO_FATAL_FAILURE(RoundTrip(*m, records, &coded));
    // The same bytes again, from the same context and from a fresh one.
    Bytes again;
    SegmentHeader h;
    // The same context, after a compress and a decompress, must give identical bytes, so nothing
    // from an earlier segment may change the coding.
    ASSERT_EQ(m->Compress(MakeSegment(records), again, h), Status::Ok());
    EXPECT_EQ(again, coded);
    // A context opened for compression only must agree as well.
    auto fresh = Open(GetParam().code, GetParam().charset, Direction::kCompress);
    ASSERT_TRUE(fresh);
    Bytes third;
    ASSERT_EQ(fresh->Compress(MakeSegment(records), third, h), Status::Ok());
    EXPECT_EQ(third, coded);
  }
}

TEST_P(MatrixRoundTrip, EdgeSegments) {
  auto m = Open(GetParam().code, GetParam().charset);
  ASSERT_TRUE(m);
  // The fixed seed makes the random records in the cases repeatable.
  SegmentGenerator gen(99, GetParam().charset);
  const std::uint8_t space = GetParam().charset == Charset::kAscii ? 0x20 : 0x40;
  struct Case {
    const char* name;
    std::vector<Bytes> records;
  };
  std::vector<Case> cases = {
      {"one empty record", {Bytes()}},
      {"one byte", {Bytes{7}}},
      {"longest record, random", {gen.RandomRecord(32764)}},
      {"longest record, one byte value", {Bytes(32764, space)}},
      {"longest record, repetitive", {gen.RepetitiveRecord(32764)}},
      {"255 empty records", std::vector<Bytes>(255)},
      {"255 one-byte records", std::vector<Bytes>(255, Bytes{'x'})},
      {"255 records of 255 blanks", std::vector<Bytes>(255, Bytes(255, space))},
      {"two longest records", {gen.RandomRecord(32764), gen.RepetitiveRecord(32764)}},
      {"empty and longest", {Bytes(), Bytes(32764, 0), Bytes()}},
  };
  {
    std::vector<Bytes> ladder;  // lengths 0..254, shortest first
    for (std::size_t i = 0; i < 255; ++i) ladder.push_back(gen.RandomRecord(i));
    cases.push_back({"length ladder", ladder});
    std::vector<Bytes> spread;  // lengths with a spread of 256 and more
    // Multiplying by 977 modulo 3000 scatters lengths over 0..2999, e.g. i 1 gives 977 and i 4
    // gives 908.
    for (std::size_t i = 0; i < 255; ++i) spread.push_back(gen.RepetitiveRecord((i * 977) % 3000));
    cases.push_back({"wide spread", spread});
    std::vector<Bytes> runs;  // trailing runs of every length around the window
    for (std::size_t i = 0; i < 255; ++i) {
      const Bytes head = gen.RandomRecord(i % 3);
      // Filler byte i fills 250..259 bytes after a head of up to two random bytes, so trailing run
      // lengths vary around 255.
      Bytes r(head.size() + 250 + i % 10, static_cast<std::uint8_t>(i));
      std::copy(head.begin(), head.end(), r.begin());
      runs.push_back(r);
    }
    cases.push_back({"trailing runs", runs});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(RoundTrip(*m, c.records));
  }
}

// Records of a corpus file: fixed-length when the name says "fNNN", else lines.
std::vector<Bytes> CutRecords(const std::string& path, const Bytes& data) {
  std::size_t fixed = 0;
  const std::string name = std::filesystem::path(path).filename().string();
  // Digits right after the first ".f" set the fixed length, but only when followed by the end of
  // the name or a dot: "a.f80.bin" gives 80 and "a.f80x" gives 0.
  const std::size_t f = name.find(".f");
  if (f != std::string::npos) {
    std::size_t i = f + 2;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9')
      fixed = fixed * 10 + static_cast<std::size_t>(name[i++] - '0');
    if (i < name.size() && name[i] != '.') fixed = 0;
  }
  std::vector<Bytes> records;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t end;
    std::size_t next;
    if (fixed > 0) {
      // The last fixed record may be short, e.g. 200 bytes with length 80 give 80, 80 and 40.
      end = std::min(data.size(), at + fixed);
      next = end;
    } else {
      // The newline is dropped; without a final newline end is the data size and next passes it,
      // ending the loop, and a trailing newline adds no empty record.
      const auto nl = std::find(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(), '\n');
      end = static_cast<std::size_t>(nl - data.begin());
      next = end + 1;
    }
    // Setting next to end splits the overlong stretch without skipping bytes, in both modes.
    if (end - at > kMaxMatrixRecordLength) {  // a longer line goes on in the next record
      end = at + kMaxMatrixRecordLength;
      next = end;
    }
    records.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(end));
    at = next;
  }
  return records;
}

TEST_P(MatrixRoundTrip, CorpusFiles) {
  VESK_REQUIRE_CORPUS(corpus);
  auto m = Open(GetParam().code, GetParam().charset);
  ASSERT_TRUE(m);
  std::size_t files = 0;
  // Every regular file below the corpus directory, in the iterator's order.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    const std::vector<Bytes> records = CutRecords(path, testing::ReadFileBytes(path));
    ++files;
    // Segments as the handle cuts them: up to 255 records and 64 KiB of data.
    std::size_t i = 0;
    while (i < records.size()) {
      std::vector<Bytes> seg;
      std::size_t bytes = 0;
      // Each record counts its length plus 7 bytes, e.g. 1000-byte records fit 65 to a segment
      // (65455 bytes), since a 66th would reach 66462.
      while (i < records.size() && seg.size() < kMaxMatrixRecords && bytes + records[i].size() + 7 <= 65536) {
        bytes += records[i].size() + 7;
        seg.push_back(records[i++]);
      }
      // A record too large for the byte limit still gets a segment of its own, so the loop always
      // advances.
      if (seg.empty()) seg.push_back(records[i++]);
      SCOPED_TRACE(::testing::Message() << "segment ending at record " << i);
      ASSERT_NO_FATAL_FAILURE(RoundTrip(*m, seg));
    }
  }
  // At least one corpus file must have been read.
  EXPECT_GT(files, 0u);
}

INSTANTIATE_TEST_SUITE_P(Methods, MatrixRoundTrip, ::testing::ValuesIn(kParams), ParamName);

}  // namespace
}  // namespace vesk
