// The method table and the checks of OpenMethod.
#include <gtest/gtest.h>

#include <cstring>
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
using testing::Text;

TEST(MethodTable, CodesKeywordsAndFamilies) {
  struct Case {
    std::uint32_t code;
    const char* keyword;
    MethodFamily family;
  };
  const Case cases[] = {
      {0, "cx8", MethodFamily::kRecordMatrix}, {1, "cx7", MethodFamily::kRecordMatrix},
      {2, "vr8", MethodFamily::kRecordMatrix}, {3, "adc", MethodFamily::kBytePlane},
      {4, "ndc", MethodFamily::kBytePlane},    {8, "dc8", MethodFamily::kStream},
      {9, "", MethodFamily::kStream},  {6, "zstd", MethodFamily::kZstd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const MethodInfo* m = FindMethod(c.code);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(m->code), c.code);
    EXPECT_STREQ(m->keyword, c.keyword);
    EXPECT_EQ(m->family, c.family);
    EXPECT_EQ(FamilyOf(m->code), c.family);
  }
  for (std::uint32_t code : {5u, 7u, 10u, 11u, 15u, 16u, 255u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(FindMethod(code), nullptr);
  }
}

TEST(OpenMethod, ChecksDirectionThenCodeThenCharset) {
  struct Case {
    std::uint32_t code;
    std::uint8_t charset;
    std::uint8_t direction;
    std::int32_t expected;
  };
  // clang-format off
  const Case cases[] = {
      {0, 1, 4, 20},    // direction first, even with a valid method and character set
      {5, 2, 4, 20},    // direction before code and character set
      {0, 1, 255, 20},
      {5, 1, 1, 22},    // codes without a method
      {6, 2, 0, 26},    // zstd has a method: the character set is checked
      {7, 1, 2, 22},
      {10, 1, 2, 22},
      {15, 1, 2, 22},
      {16, 1, 2, 22},
      {5, 2, 0, 22},    // code before character set
      {3, 2, 1, 26},
      {8, 2, 1, 26},
      {0, 2, 1, 26},
      {1, 255, 0, 26},
      {2, 2, 3, 26},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code << " charset " << int{c.charset} << " direction "
                                      << int{c.direction});
    auto m = OpenMethod(c.code, static_cast<Charset>(c.charset), static_cast<Direction>(c.direction));
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.status(), Status::Msg(static_cast<std::uint32_t>(c.expected)));
  }
}

TEST(OpenMethod, RecordMatrixMethodsOpenInEveryDirectionAndCharset) {
  for (std::uint32_t code : {0u, 1u, 2u}) {
    for (Charset cs : {Charset::kEbcdic, Charset::kAscii}) {
      for (std::uint8_t dir = 0; dir <= 3; ++dir) {
        SCOPED_TRACE(::testing::Message() << code << "/" << int(cs) << "/" << int{dir});
        auto m = OpenMethod(code, cs, static_cast<Direction>(dir));
        ASSERT_TRUE(m.ok()) << m.status().ToString();
        EXPECT_EQ(static_cast<std::uint32_t>((*m)->code()), code);
        EXPECT_EQ((*m)->family(), MethodFamily::kRecordMatrix);
        EXPECT_EQ((*m)->charset(), cs);
      }
    }
  }
}

// A context opened for one direction refuses the other; direction 3 works both ways.
TEST(OpenMethod, DirectionLimitsTheOperations) {
  const Segment seg = MakeSegment({Text("ABC"), Text("DEFG")});
  for (MethodCode code : {MethodCode::kCx8, MethodCode::kCx7, MethodCode::kVr8}) {
    SCOPED_TRACE(testing::CodeName(code));
    auto writer = Open(code, Charset::kAscii, Direction::kCompress);
    auto reader = Open(code, Charset::kAscii, Direction::kDecompress);
    auto both = Open(code, Charset::kAscii, static_cast<Direction>(3));
    ASSERT_TRUE(writer && reader && both);
    Bytes coded;
    SegmentHeader header;
    ASSERT_EQ(writer->Compress(seg, coded, header), Status::Ok());
    Segment back;
    EXPECT_EQ(writer->Decompress(coded, header, back), Status::Internal());
    Bytes ignored;
    SegmentHeader ignored_header;
    EXPECT_EQ(reader->Compress(seg, ignored, ignored_header), Status::Internal());
    ASSERT_EQ(reader->Decompress(coded, header, back), Status::Ok());
    EXPECT_EQ(back.data(), seg.data());
    Bytes coded2;
    SegmentHeader header2;
    ASSERT_EQ(both->Compress(seg, coded2, header2), Status::Ok());
    EXPECT_EQ(coded2, coded);
    ASSERT_EQ(both->Decompress(coded2, header2, back), Status::Ok());
    EXPECT_EQ(back.data(), seg.data());
  }
}

// Compress appends: bytes already in the output survive.
TEST(MatrixMethod, CompressAppendsToTheOutput) {
  auto m = Open(MethodCode::kCx8, Charset::kAscii);
  ASSERT_TRUE(m);
  Bytes out = {0xDE, 0xAD};
  SegmentHeader header;
  ASSERT_EQ(m->Compress(MakeSegment({Text("HELLO")}), out, header), Status::Ok());
  ASSERT_GT(out.size(), 2u);
  EXPECT_EQ(out[0], 0xDE);
  EXPECT_EQ(out[1], 0xAD);
  Segment back;
  ASSERT_EQ(m->Decompress(ByteSpan(out).subspan(2), header, back), Status::Ok());
  EXPECT_EQ(testing::Records(back), std::vector<Bytes>{Text("HELLO")});
}

TEST(MatrixMethod, CallerErrorsOfCompress) {
  auto m = Open(MethodCode::kCx8, Charset::kAscii);
  ASSERT_TRUE(m);
  Bytes out;
  SegmentHeader header;
  // A record longer than 32764 bytes.
  EXPECT_EQ(m->Compress(MakeSegment({Bytes(32765, 'x')}), out, header), Status::Msg(15));
  EXPECT_EQ(m->Compress(MakeSegment({Text("a"), Bytes(40000, 'x')}), out, header), Status::Msg(15));
  // More than 255 records.
  std::vector<Bytes> many(256, Text("r"));
  EXPECT_EQ(m->Compress(MakeSegment(many), out, header), Status::Internal());
  // The context stays usable.
  ASSERT_EQ(m->Compress(MakeSegment({Bytes(32764, 'x')}), out, header), Status::Ok());
  Segment back;
  ASSERT_EQ(m->Decompress(out, header, back), Status::Ok());
  EXPECT_EQ(testing::Records(back), std::vector<Bytes>{Bytes(32764, 'x')});
}

TEST(MatrixMethod, EmptySegment) {
  auto m = Open(MethodCode::kVr8, Charset::kEbcdic);
  ASSERT_TRUE(m);
  Bytes out;
  SegmentHeader header;
  header.count = 7;
  header.sorted = true;
  ASSERT_EQ(m->Compress(Segment(), out, header), Status::Ok());
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(header.count, 0u);
  EXPECT_FALSE(header.sorted);
  Segment back = MakeSegment({Text("stale")});
  ASSERT_EQ(m->Decompress(out, header, back), Status::Ok());
  EXPECT_TRUE(back.empty());
  EXPECT_TRUE(back.data().empty());
  // Count 0 with data behind it is damaged.
  EXPECT_EQ(m->Decompress(testing::Hex("00 01 00"), header, back), Status::Msg(60));
}

// A method context keeps its tables from one segment to the next and clears only what the
// last segment used. Whatever segments came before (the largest ones, tiny ones, random
// bytes), each segment must code to what a fresh context gives, and decode back through the
// reused context; the sizes alternate so that a small segment follows a large one and the
// other way round.
TEST(MethodContext, AReusedContextCodesEachSegmentAsAFreshOne) {
  std::mt19937 rng(41);
  auto text_records = [&rng](std::size_t count, std::size_t length) {
    static const char* const kWords[] = {"ACCOUNT ", "0001234 ", "PAYMENT ", "BALANCE ", "EUR ", "  ", "DUE ", "X"};
    std::vector<Bytes> records;
    for (std::size_t r = 0; r < count; ++r) {
      std::string rec;
      while (rec.size() < length) rec += kWords[rng() % 8];
      rec.resize(length);
      records.emplace_back(rec.begin(), rec.end());
    }
    return records;
  };
  auto random_records = [&rng](std::size_t count, std::size_t length) {
    std::vector<Bytes> records(count, Bytes(length));
    for (Bytes& r : records) {
      for (auto& b : r) b = static_cast<std::uint8_t>(rng());
    }
    return records;
  };
  // At most 255 records and 60000 bytes: within the limits of every family.
  const std::vector<std::vector<Bytes>> segments = {
      text_records(200, 300), text_records(3, 20),    random_records(150, 400), text_records(1, 2),
      text_records(255, 235), random_records(2, 9),   text_records(60, 1000),   text_records(7, 130),
      text_records(200, 300)};
  for (MethodCode code : {MethodCode::kCx8, MethodCode::kCx7, MethodCode::kVr8, MethodCode::kAdc,
                          MethodCode::kNdc, MethodCode::kDc8}) {
    SCOPED_TRACE(::testing::PrintToString(code));
    auto reused = Open(code, Charset::kEbcdic);
    ASSERT_TRUE(reused);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      SCOPED_TRACE(i);
      const Segment in = MakeSegment(segments[i]);
      auto fresh = Open(code, Charset::kEbcdic);
      ASSERT_TRUE(fresh);
      Bytes want;
      SegmentHeader want_header;
      ASSERT_EQ(fresh->Compress(in, want, want_header), Status::Ok());
      Bytes got;
      SegmentHeader got_header;
      ASSERT_EQ(reused->Compress(in, got, got_header), Status::Ok());
      ASSERT_EQ(got, want);
      EXPECT_EQ(got_header.count, want_header.count);
      EXPECT_EQ(got_header.sorted, want_header.sorted);
      EXPECT_EQ(got_header.data_length, want_header.data_length);
      EXPECT_EQ(got_header.plane_length, want_header.plane_length);
      Segment back;
      ASSERT_EQ(reused->Decompress(got, got_header, back), Status::Ok());
      EXPECT_EQ(back.data(), in.data());
      // The stream family gives its bytes back as one string; the handle cuts the records.
      if (reused->family() != MethodFamily::kStream) {
        EXPECT_EQ(back.ends(), in.ends());
      }
    }
  }
}

}  // namespace
}  // namespace vesk
