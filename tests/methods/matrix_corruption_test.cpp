// Damaged coded segments: the frame's numbered errors on hand-built segments, and
// truncated, bit-flipped and random input that must end in an error or a bounded result.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "method_test_util.hpp"
#include "methods/method.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

using testing::Concat;
using testing::Hex;
using testing::MakeSegment;
using testing::Open;
using testing::Records;
using testing::Text;

// A cx8 piece holding raw as one literal (1..124 bytes): length, N - 1, the bytes.
Bytes Lit(const Bytes& raw) {
  // The length field counts the control byte plus the data. The control byte is N - 1, so
  // Lit("AC") gives 00 03 01 41 43.
  Bytes out;
  AppendBe16(out, static_cast<std::uint32_t>(raw.size() + 1));
  out.push_back(static_cast<std::uint8_t>(raw.size() - 1));
  AppendBytes(out, raw);
  return out;
}

SegmentHeader Header(std::uint32_t count, bool sorted) {
  SegmentHeader h;
  h.count = count;
  h.sorted = sorted;
  return h;
}

// `error` is compared as Status::Msg(error), so Msg(0) must equal a successful status for the
// valid cases.
struct FrameCase {
  const char* name;
  Bytes coded;
  SegmentHeader header;
  std::uint32_t error;  // 0: decodes
};

TEST(MatrixFrameErrors, HandBuiltCx8Segments) {
  // Two records "AB" and "C" in sorted order, order bytes 2 1: planes
  // 00 00 | 06 05 | 02 01 | 00 00; columns A C | B.
  const Bytes planes = Hex("00 00 06 05 02 01 00 00");
  // The numbers the cases expect: 60 for malformed pieces, planes or lengths, 65 for a wrong
  // single-record header size, 66 when the column data does not match the lengths, and 69 for bad
  // order bytes when the sorted flag is set.
  const std::vector<FrameCase> cases = {
      {"valid", Concat({Lit(planes), Lit(Text("AC")), Lit(Text("B"))}), Header(2, true), 0},
      {"valid, columns in one piece", Concat({Lit(planes), Lit(Text("ACB"))}), Header(2, true), 0},
      {"no input", Bytes(), Header(2, true), 60},
      {"length field cut", Hex("00"), Header(2, true), 60},
      {"piece shorter than its length", Hex("00 09 07 00 00"), Header(2, true), 60},
      {"count above 255", Concat({Lit(planes), Lit(Text("ACB"))}), Header(256, true), 60},
      {"planes for another count", Concat({Lit(planes), Lit(Text("ACB"))}), Header(3, true), 60},
      {"planes one byte short", Concat({Lit(Hex("00 00 06 05 02 01 00")), Lit(Text("ACB"))}), Header(2, true), 60},
      {"lengths growing", Concat({Lit(Hex("00 00 05 06 01 02 00 00")), Lit(Text("ACB"))}), Header(2, true), 60},
      {"length below 4", Concat({Lit(Hex("00 00 06 03 02 01 00 00")), Lit(Text("ACB"))}), Header(2, true), 60},
      {"first length above 8001", Concat({Lit(Hex("80 00 02 01 02 01 00 00")), Lit(Text("ACB"))}), Header(2, true), 60},
      {"trail byte on an empty record", Concat({Lit(Hex("00 00 06 04 02 01 00 05")), Lit(Text("AB"))}), Header(2, true),
       60},
      {"record longer than 32764 with its trail", Concat({Lit(Hex("7F 00 FC 04 02 01 05 00"))}), Header(2, true), 60},
      {"piece with a partial column", Concat({Lit(planes), Lit(Text("A")), Lit(Text("CB"))}), Header(2, true), 66},
      {"column data short", Concat({Lit(planes), Lit(Text("AC"))}), Header(2, true), 66},
      {"column data long", Concat({Lit(planes), Lit(Text("ACBD"))}), Header(2, true), 66},
      {"piece past the last column", Concat({Lit(planes), Lit(Text("ACB")), Lit(Text("D"))}), Header(2, true), 66},
      {"no column pieces", Lit(planes), Header(2, true), 66},
      {"bad code in a column piece", Concat({Lit(planes), Hex("00 01 7C")}), Header(2, true), 60},
      {"order byte 0", Concat({Lit(Hex("00 00 06 05 00 01 00 00")), Lit(Text("ACB"))}), Header(2, true), 69},
      {"order byte above count", Concat({Lit(Hex("00 00 06 05 03 01 00 00")), Lit(Text("ACB"))}), Header(2, true), 69},
      {"order bytes twice", Concat({Lit(Hex("00 00 06 05 01 01 00 00")), Lit(Text("ACB"))}), Header(2, true), 69},
      {"order bytes ignored without the flag", Concat({Lit(Hex("00 00 06 05 01 01 00 00")), Lit(Text("ACB"))}),
       Header(2, false), 0},
      {"column error before order error", Concat({Lit(Hex("00 00 06 05 00 00 00 00")), Lit(Text("AC"))}),
       Header(2, true), 66},
      // All records empty: pieces behind the planes are not read.
      {"empty records, stray piece", Concat({Lit(Hex("00 00 04 04 00 00 00 00")), Hex("00 01 7C")}), Header(2, false),
       0},
      // Single records.
      {"single: header of 3 bytes", Lit(Hex("00 05 00")), Header(1, false), 65},
      {"single: header of 5 bytes", Concat({Lit(Hex("00 05 00 00 00")), Lit(Text("A"))}), Header(1, false), 65},
      {"single: length below 4", Lit(Hex("00 03 00 00")), Header(1, false), 60},
      {"single: trail on an empty record", Lit(Hex("00 04 00 02")), Header(1, false), 60},
      {"single: too long with its trail", Concat({Lit(Hex("7F FF 00 05"))}), Header(1, false), 60},
      {"single: data missing", Lit(Hex("00 07 00 00")), Header(1, false), 66},
      {"single: data short", Concat({Lit(Hex("00 07 00 00")), Lit(Text("AB"))}), Header(1, false), 66},
      {"single: piece overshoots", Concat({Lit(Hex("00 07 00 00")), Lit(Text("ABCD"))}), Header(1, false), 66},
      {"single: two pieces", Concat({Lit(Hex("00 07 00 00")), Lit(Text("AB")), Lit(Text("C"))}), Header(1, false), 0},
      {"single: pieces after the record are ignored",
       Concat({Lit(Hex("00 07 00 00")), Lit(Text("ABC")), Hex("00 01 7C")}), Header(1, false), 0},
      {"single: bad code", Concat({Lit(Hex("00 07 00 00")), Hex("00 01 7C")}), Header(1, false), 60},
  };
  auto m = Open(MethodCode::kCx8, Charset::kAscii, Direction::kDecompress);
  ASSERT_TRUE(m);
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The output starts with a stale record, so a failing decode must clear it and a successful
    // one must replace it.
    Segment out = MakeSegment({Text("stale")});
    const Status s = m->Decompress(c.coded, c.header, out);
    EXPECT_EQ(s, Status::Msg(c.error));
    if (!s.ok()) {
      EXPECT_TRUE(out.empty());
    }
  }
  // The valid segment gives the records back in segment order.
  Segment out;
  ASSERT_EQ(m->Decompress(cases[0].coded, cases[0].header, out), Status::Ok());
  // The order bytes 2 1 put "C" first and "AB" second.
  EXPECT_EQ(Records(out), (std::vector<Bytes>{Text("C"), Text("AB")}));
  // Trail bytes are restored from the last byte kept.
  ASSERT_EQ(m->Decompress(Concat({Lit(Hex("00 00 06 05 00 00 03 00")), Lit(Text("ACB"))}), Header(2, false), out),
            Status::Ok());
  // Lengths 6 and 5 minus 4 give cut lengths 2 and 1. With the flag clear, the order bytes 00 00
  // are not checked. Columns "AC" and "B" give "AB" and "C", and trail 3 repeats "B" three times,
  // giving "ABBBB".
  EXPECT_EQ(Records(out), (std::vector<Bytes>{Text("ABBBB"), Text("C")}));
}

TEST(MatrixFrameErrors, Cx7HeaderLengths) {
  auto m = Open(MethodCode::kCx7, Charset::kAscii, Direction::kDecompress);
  ASSERT_TRUE(m);
  Segment out;
  // A single-record header of four letters instead of eight.
  EXPECT_EQ(m->Decompress(Hex("00 05 44 41 41 41 45"), Header(1, false), out), Status::Msg(65));
  // Planes of two records need 16 letters; 15 are wrong.
  EXPECT_EQ(m->Decompress(Hex("00 10 4F 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41"), Header(2, false), out),
            Status::Msg(60));
  // Eight letters: record "A" (cut length 5, letters AAAAAFAA), then its piece.
  ASSERT_EQ(m->Decompress(Hex("00 06 69 41 43 46 41 41 00 02 41 41"), Header(1, false), out), Status::Ok());
  EXPECT_EQ(Records(out), std::vector<Bytes>{Text("A")});
}

// Segments the corruption tests start from.
std::vector<std::vector<Bytes>> SampleSegments(Charset charset) {
  // Blank runs use the charset's own space, so the runs reach that charset's codes.
  const std::uint8_t space = charset == Charset::kAscii ? 0x20 : 0x40;
  std::vector<std::vector<Bytes>> out;
  out.push_back({
      Text("HELLO WORLD, HELLO RECORDS"),
  });
  out.push_back({Concat({Text("0123456789"), Bytes(300, space)})});
  std::vector<Bytes> form;
  for (int i = 0; i < 40; ++i) {
    Bytes r = Concat({Text("KD"), Text(std::to_string(100000 + i * 37)), Bytes(static_cast<std::size_t>(i % 7), space),
                      Text("EUR"), Bytes(20, '0'), Text(std::to_string(i * i))});
    form.push_back(r);
  }
  out.push_back(form);
  std::vector<Bytes> mixed;
  std::mt19937 rng(7);
  for (int i = 0; i < 12; ++i) {
    // The fixed seed gives the same 12 records on every run, each 0..89 bytes long, with about a
    // quarter of the bytes blank.
    Bytes r(static_cast<std::size_t>(rng() % 90));
    for (auto& b : r) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? space : 'a' + rng() % 26);
    mixed.push_back(r);
  }
  out.push_back(mixed);
  return out;
}

class MatrixCorruption : public ::testing::TestWithParam<std::tuple<MethodCode, Charset>> {
 protected:
  void SetUp() override {
    method_ = Open(std::get<0>(GetParam()), std::get<1>(GetParam()));
    ASSERT_TRUE(method_);
  }

  // Decoding damaged input ends in a known error with an empty result, or in records
  // within the limits of a segment.
  void CheckBounded(ByteSpan coded, const SegmentHeader& header) {
    // Any other error number, or any failure without an empty output, fails the test.
    static const std::set<std::uint32_t> kKnown = {60, 61, 62, 65, 66, 69, 70, 72, 73, 74};
    Segment out;
    const Status s = method_->Decompress(coded, header, out);
    if (!s.ok()) {
      ASSERT_TRUE(kKnown.count(s.raw()) == 1) << s.ToString();
      ASSERT_TRUE(out.empty());
      return;
    }
    // On success there must be exactly header.count records, each no longer than
    // kMaxMatrixRecordLength, even when the count passed in is 0 or far too large.
    ASSERT_EQ(out.count(), header.count);
    for (std::size_t i = 0; i < out.count(); ++i) ASSERT_LE(out.record_length(i), kMaxMatrixRecordLength);
  }

  std::unique_ptr<Method> method_;
};

TEST_P(MatrixCorruption, TruncatedAtEveryLength) {
  for (const auto& records : SampleSegments(std::get<1>(GetParam()))) {
    Bytes coded;
    SegmentHeader header;
    ASSERT_EQ(method_->Compress(MakeSegment(records), coded, header), Status::Ok());
    // Every proper prefix is decoded, the empty one included. The whole segment is not, since it
    // is expected to decode.
    for (std::size_t n = 0; n < coded.size(); ++n) {
      SCOPED_TRACE(::testing::Message() << "cut to " << n << " of " << coded.size());
      // ASSERT_NO_FATAL_FAILURE stops the test when an assertion inside the helper fails, instead
      // of running on.
      ASSERT_NO_FATAL_FAILURE(CheckBounded(ByteSpan(coded).first(n), header));
    }
  }
}

TEST_P(MatrixCorruption, EveryBitFlipped) {
  for (const auto& records : SampleSegments(std::get<1>(GetParam()))) {
    Bytes coded;
    SegmentHeader header;
    ASSERT_EQ(method_->Compress(MakeSegment(records), coded, header), Status::Ok());
    for (std::size_t i = 0; i < coded.size(); ++i) {
      for (unsigned bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE(::testing::Message() << "byte " << i << " bit " << bit);
        Bytes bad = coded;
        // Each of the 8 bits of every byte is flipped on its own copy, so each decode sees exactly
        // one changed bit.
        bad[i] = static_cast<std::uint8_t>(bad[i] ^ (1u << bit));
        ASSERT_NO_FATAL_FAILURE(CheckBounded(bad, header));
      }
    }
    // The header values given wrongly.
    for (std::uint32_t count : {0u, 1u, 2u, header.count - 1, header.count + 1, 255u, 256u, 100000u}) {
      SCOPED_TRACE(::testing::Message() << "count " << count);
      ASSERT_NO_FATAL_FAILURE(CheckBounded(coded, Header(count, !header.sorted)));
      ASSERT_NO_FATAL_FAILURE(CheckBounded(coded, Header(count, header.sorted)));
    }
  }
}

TEST_P(MatrixCorruption, RandomInput) {
  // A fixed seed makes every run see the same 3000 inputs of 0..299 bytes.
  std::mt19937_64 rng(20240601);
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    Bytes coded(rng() % 300);
    for (auto& b : coded) b = static_cast<std::uint8_t>(rng());
    // Mostly well-formed piece lengths, so that the piece decoders are reached.
    if (round % 2 == 0) {
      // The loop writes a chain of 2-byte big-endian lengths of 0..63, clipped so each piece ends
      // inside the buffer, and stops when fewer than two bytes remain.
      for (std::size_t at = 0; at + 2 <= coded.size();) {
        const std::size_t n = std::min<std::size_t>(rng() % 64, coded.size() - at - 2);
        WriteBe16(coded.data() + at, static_cast<std::uint32_t>(n));
        at += 2 + n;
      }
    }
    // Every fifth round uses a count of 1 to reach the single-record path. The other rounds use a
    // count of 0..255.
    const auto count = static_cast<std::uint32_t>(round % 5 == 0 ? 1 : rng() % 256);
    ASSERT_NO_FATAL_FAILURE(CheckBounded(coded, Header(count, rng() % 2 == 0)));
  }
}

std::string CorruptionName(const ::testing::TestParamInfo<std::tuple<MethodCode, Charset>>& param_info) {
  // Names such as the method name plus "_ascii" keep the six instances apart in test output.
  return std::string(testing::CodeName(std::get<0>(param_info.param))) +
         (std::get<1>(param_info.param) == Charset::kAscii ? "_ascii" : "_ebcdic");
}

// Three methods times two charsets give six instances of each corruption test.
INSTANTIATE_TEST_SUITE_P(Methods, MatrixCorruption,
                         ::testing::Combine(::testing::Values(MethodCode::kCx8, MethodCode::kCx7, MethodCode::kVr8),
                                            ::testing::Values(Charset::kAscii, Charset::kEbcdic)),
                         CorruptionName);

}  // namespace
}  // namespace vesk
