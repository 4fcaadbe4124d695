// The bound of a decoded segment's memory (DecodedBytesBound): a reader sizes the segments
// it hands to its workers by it, so no decoder may ever hold more for a segment it decodes
// without error. Checked on segments of every family's shapes, the extreme compression
// ratios among them, and on damaged forms of their coded bytes and header values that
// still decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "method_test_util.hpp"
#include "methods/dc8_method.hpp"
#include "methods/method.hpp"
#include "methods/plane_method.hpp"
#include "methods/zstd_method.hpp"

namespace vesk {
namespace {

using testing::Open;

// The memory a decoded segment holds: the capacity of its buffers.
std::size_t Held(const Segment& s) { return s.data().capacity() + s.ends().capacity() * sizeof(std::uint32_t); }

struct Shape {
  const char* name;
  std::size_t count;
  std::size_t length;  // of every record
  enum Fill { kZeros, kText, kRandom } fill;
  bool varied = false;  // lengths 0 .. length at random instead
};

Segment MakeShape(const Shape& shape, std::mt19937& rng) {
  Segment s;
  const std::string line = "ACCOUNT 4711 TRANSFER 0000012345 EUR";
  for (std::size_t i = 0; i < shape.count; ++i) {
    const std::size_t n = shape.varied ? rng() % (shape.length + 1) : shape.length;
    Bytes r(n, shape.fill == Shape::kText ? ' ' : 0);
    for (std::size_t k = 0; k < n; ++k) {
      if (shape.fill == Shape::kRandom) r[k] = static_cast<std::uint8_t>(rng());
      if (shape.fill == Shape::kText && k < line.size()) r[k] = static_cast<std::uint8_t>(line[k]);
    }
    s.Add(r);
  }
  return s;
}

// Decodes as a reader does (a fresh segment, the stream family taken apart into its records)
// and, when that succeeds, holds the result to the bound.
void ExpectWithinBound(Method& method, ByteSpan coded, const SegmentHeader& header, const char* what) {
  Segment out;
  if (!method.Decompress(coded, header, out).ok()) return;
  if (method.family() == MethodFamily::kStream) {
    Segment records;
    if (!SplitStreamRecords(out.data(), records).ok()) return;
    out = std::move(records);
  }
  EXPECT_LE(Held(out), DecodedBytesBound(method.code(), coded, header))
      << what << ": " << out.count() << " records, " << out.data().size() << " bytes";
}

// Damaged forms of a coded segment: bytes changed, cut or added, and header values changed;
// `decoded` is what the segment holds decoded, its bytes and 4 bytes a record.
void ExpectDamageWithinBound(Method& method, const Bytes& coded, const SegmentHeader& header, std::size_t decoded,
                             std::mt19937& rng) {
  // Fewer rounds for the largest segments, which take long to decode (and under the
  // sanitizers).
#ifdef VESK_SANITIZED
  const int rounds = decoded > (std::size_t{1} << 20) ? 2 : 40;
#else
  const int rounds = decoded > (std::size_t{1} << 20) ? 10 : 200;
#endif
  for (int round = 0; round < rounds; ++round) {
    Bytes c = coded;
    SegmentHeader h = header;
    switch (round % 6) {
      case 0:
        if (!c.empty()) c[rng() % c.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        break;
      case 1: c.resize(c.size() - std::min(c.size(), std::size_t{1 + rng() % 8})); break;
      case 2:
        for (int k = 0; k < 1 + static_cast<int>(rng() % 40); ++k) c.push_back(static_cast<std::uint8_t>(rng()));
        break;
      case 3: h.count = static_cast<std::uint32_t>(rng() % (2 * std::max<std::uint32_t>(header.count, 1) + 2)); break;
      case 4: h.data_length = static_cast<std::uint32_t>(rng() % (2 * header.data_length + 2)); break;
      case 5: h.layout = static_cast<std::uint8_t>(rng() % 4); break;  // zstd: another coded layout
    }
    ExpectWithinBound(method, c, h, "damaged");
  }
}

struct FamilyCase {
  MethodCode code;
  std::vector<Shape> shapes;
};

TEST(DecodedBytesBound, HoldsForEveryShapeAndItsDamage) {
  const std::vector<FamilyCase> cases = {
      {MethodCode::kCx8,
       {{"full segment of text records", 255, 120, Shape::kText},
        {"one record of zeros at the longest", 1, kMaxMatrixRecordLength, Shape::kZeros},
        {"every record of zeros at the longest", 255, kMaxMatrixRecordLength, Shape::kZeros},
        {"random records of random lengths", 60, 3000, Shape::kRandom, true},
        {"empty records", 17, 0, Shape::kZeros}}},
      {MethodCode::kCx7,
       {{"full segment of text records", 255, 120, Shape::kText},
        {"records of zeros at the longest", 40, kMaxMatrixRecordLength, Shape::kZeros},
        {"random records of random lengths", 60, 3000, Shape::kRandom, true}}},
      {MethodCode::kVr8,
       {{"full segment of text records", 255, 120, Shape::kText},
        {"records of zeros at the longest", 255, kMaxMatrixRecordLength, Shape::kZeros},
        {"random records of random lengths", 60, 3000, Shape::kRandom, true}}},
      {MethodCode::kAdc,
       {{"text records", 500, 120, Shape::kText},
        {"one record of zeros at the most", 1, kPlaneMaxData, Shape::kZeros},
        {"the most records, empty", kPlaneMaxRecords, 0, Shape::kZeros},
        {"random records", 300, 200, Shape::kRandom, true}}},
      {MethodCode::kNdc, {{"text records", 500, 120, Shape::kText}, {"records of zeros", 64, 1024, Shape::kZeros}}},
      {MethodCode::kDc8,
       {{"text records", 400, 120, Shape::kText},
        {"zeros", 60, 1024, Shape::kZeros},
        {"empty records", 5000, 0, Shape::kZeros}}},
      {MethodCode::kZstd,
       {{"text records", 20000, 120, Shape::kText},
        {"text records of varied lengths", 20000, 120, Shape::kText, true},
        {"one record of zeros at the most", 1, kZstdMaxSegmentBytes - 4, Shape::kZeros},
        {"records of zeros", 4096, 1024, Shape::kZeros},
        {"many records, empty", kZstdLayout1MaxRecords, 0, Shape::kZeros},
        {"random records", 300, 2000, Shape::kRandom, true}}},
  };
  std::mt19937 rng(33);
  for (const FamilyCase& c : cases) {
    for (const Shape& shape : c.shapes) {
      SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(c.code) << ": " << shape.name);
      const std::unique_ptr<Method> method = Open(c.code, Charset::kAscii);
      ASSERT_NE(method, nullptr);
      Segment in = MakeShape(shape, rng);
      if (method->family() == MethodFamily::kStream) {
        Segment stream;
        LayOutStreamRecords(in, stream.mutable_data());
        const auto size = static_cast<std::uint32_t>(stream.data().size());
        stream.SetLengths(std::span<const std::uint32_t>(&size, 1));
        in = std::move(stream);
      }
      Bytes coded;
      SegmentHeader header;
      ASSERT_EQ(method->Compress(in, coded, header), Status::Ok());
      header.count = method->family() == MethodFamily::kStream ? static_cast<std::uint32_t>(shape.count)
                                                               : static_cast<std::uint32_t>(in.count());
      Segment out;
      ASSERT_EQ(method->Decompress(coded, header, out), Status::Ok());
      ExpectWithinBound(*method, coded, header, "as written");
      ExpectDamageWithinBound(*method, coded, header, in.data().size() + 4 * in.count(), rng);
    }
  }
}

// The bound follows the decoded size, not the coded one: a segment that codes to a few
// bytes is still counted at what it holds decoded, and one of many short records is not
// counted as if each were of the longest length.
TEST(DecodedBytesBound, FollowsTheDecodedSize) {
  std::mt19937 rng(7);
  const std::unique_ptr<Method> cx8 = Open(MethodCode::kCx8, Charset::kAscii);
  const Segment zeros = MakeShape({"", 255, kMaxMatrixRecordLength, Shape::kZeros}, rng);
  Bytes coded;
  SegmentHeader header;
  ASSERT_EQ(cx8->Compress(zeros, coded, header), Status::Ok());
  EXPECT_LT(coded.size() * 100, zeros.data().size());
  EXPECT_GE(DecodedBytesBound(MethodCode::kCx8, coded, header), zeros.data().size());

  const Segment text = MakeShape({"", 255, 120, Shape::kText}, rng);
  coded.clear();
  ASSERT_EQ(cx8->Compress(text, coded, header), Status::Ok());
  EXPECT_LT(DecodedBytesBound(MethodCode::kCx8, coded, header), 4 * text.data().size());
}

}  // namespace
}  // namespace vesk
