// The adc and ndc byte-plane method: segment layout, stored data, the reader's checks and
// the record transformations of other writers (hand-built segments).
#include "methods/plane_method.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "testing/test_util.hpp"

namespace vesk {
namespace {

Segment MakeSegment(const std::vector<std::string>& records) {
  Segment s;
  for (const std::string& r : records) s.Add(AsBytes(r));
  return s;
}

std::vector<std::string> Records(const Segment& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.count(); ++i) {
    const ByteSpan r = s.record(i);
    out.emplace_back(r.begin(), r.end());
  }
  return out;
}

struct Coded {
  Bytes bytes;
  SegmentHeader header;
};

Coded Compress(Method& method, const Segment& in) {
  Coded c;
  EXPECT_EQ(method.Compress(in, c.bytes, c.header), Status::Ok());
  return c;
}

class PlaneMethodTest : public ::testing::Test {
 protected:
  void ExpectRoundTrip(Method& method, const Segment& in) {
    const Coded c = Compress(method, in);
    EXPECT_EQ(c.header.count, in.count());
    EXPECT_EQ(c.header.data_length, in.data().size());
    Segment back;
    ASSERT_EQ(method.Decompress(c.bytes, c.header, back), Status::Ok());
    EXPECT_EQ(back.data(), in.data());
    EXPECT_EQ(back.ends(), in.ends());
    // Compressing again gives the same bytes.
    EXPECT_EQ(Compress(method, in).bytes, c.bytes);
  }

  PlaneMethod adc_{MethodCode::kAdc, Charset::kEbcdic};
  PlaneMethod ndc_{MethodCode::kNdc, Charset::kAscii};
};

TEST_F(PlaneMethodTest, FactoryMakesOnlyThePlaneMethods) {
  for (MethodCode code : {MethodCode::kAdc, MethodCode::kNdc}) {
    const auto m = MakePlaneMethod(code, Charset::kAscii);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->code(), code);
    EXPECT_EQ(m->family(), MethodFamily::kBytePlane);
    EXPECT_EQ(m->charset(), Charset::kAscii);
  }
  for (MethodCode code : {MethodCode::kCx8, MethodCode::kCx7, MethodCode::kVr8, MethodCode::kDc8}) {
    EXPECT_EQ(MakePlaneMethod(code, Charset::kEbcdic), nullptr);
  }
}

TEST_F(PlaneMethodTest, OneRecordKeepsItsLengthAsThePlanePart) {
  std::string rec;
  for (int i = 0; i < 30; ++i) rec += "ABCDEFGHIJ";  // 300 bytes
  const Segment in = MakeSegment({rec});
  for (Method* m : {static_cast<Method*>(&adc_), static_cast<Method*>(&ndc_)}) {
    const Coded c = Compress(*m, in);
    EXPECT_EQ(c.header.plane_length, 4);
    EXPECT_EQ(c.header.data_length, 300u);
    ASSERT_GE(c.bytes.size(), 4u);
    EXPECT_EQ(Bytes(c.bytes.begin(), c.bytes.begin() + 4), (Bytes{0x00, 0x00, 0x01, 0x2C}));
    ExpectRoundTrip(*m, in);
  }
  // adc codes the data; ndc stores it.
  EXPECT_LT(Compress(adc_, in).bytes.size(), 4u + 300u);
  EXPECT_EQ(Compress(ndc_, in).bytes.size(), 4u + 300u);
}

TEST_F(PlaneMethodTest, FourThousandNinetyFiveRecordsOfSixteenShrinkTheirPlanes) {
  Segment in;
  for (int i = 0; i < 4095; ++i) {
    std::string rec = "ITEM" + std::to_string(10000 + i);
    rec.resize(16, ' ');
    in.Add(AsBytes(rec));
  }
  const Coded c = Compress(adc_, in);
  // Planes 0..2 are 4095 zero bytes each, plane 3 is 4095 bytes 0x10.
  EXPECT_LE(c.header.plane_length, 16) << "16380 plane bytes coded in " << c.header.plane_length;
  ExpectRoundTrip(adc_, in);
  ExpectRoundTrip(ndc_, in);
}

TEST_F(PlaneMethodTest, NdcStoresTheDataAfterThePlanes) {
  std::mt19937 rng(8);
  std::vector<std::string> recs;
  for (int i = 0; i < 50; ++i) {
    std::string r(rng() % 200, ' ');
    for (char& ch : r) ch = static_cast<char>(rng());
    recs.push_back(r);
  }
  const Segment in = MakeSegment(recs);
  const Coded c = Compress(ndc_, in);
  ASSERT_EQ(c.bytes.size(), c.header.plane_length + in.data().size());
  EXPECT_TRUE(std::equal(in.data().begin(), in.data().end(), c.bytes.begin() + c.header.plane_length));
  ExpectRoundTrip(ndc_, in);
}

TEST_F(PlaneMethodTest, AdcStoresDataThatCodingDoesNotShrink) {
  std::mt19937 rng(9);
  Segment in;
  // 20000 random bytes: the coder stops and the data part is the data as it is.
  Bytes rec(1000);
  for (int i = 0; i < 20; ++i) {
    for (auto& b : rec) b = static_cast<std::uint8_t>(rng());
    in.Add(rec);
  }
  const Coded c = Compress(adc_, in);
  ASSERT_EQ(c.bytes.size(), c.header.plane_length + in.data().size());
  EXPECT_TRUE(std::equal(in.data().begin(), in.data().end(), c.bytes.begin() + c.header.plane_length));
  ExpectRoundTrip(adc_, in);
}

TEST_F(PlaneMethodTest, SegmentsOfEveryShapeRoundTrip) {
  std::mt19937 rng(10);
  struct Shape {
    const char* name;
    std::size_t count;
    std::size_t max_length;
    char fill;
  };
  const Shape shapes[] = {
      {"one empty record", 1, 0, ' '},
      {"two records", 2, 40, 'a'},
      {"empty records", 100, 0, ' '},
      {"EBCDIC blanks", 255, 120, '\x40'},
      {"ASCII blanks", 700, 90, ' '},
      {"most records", 4095, 16, '0'},
      {"largest data", 16, 4096, 'x'},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    Segment in;
    for (std::size_t i = 0; i < s.count; ++i) {
      std::string r(s.max_length == 0 ? 0 : rng() % (s.max_length + 1), s.fill);
      if (s.count == 16) r.assign(4096, s.fill);  // 65536 bytes in all
      for (std::size_t k = 0; k < r.size(); k += 7) r[k] = static_cast<char>('A' + (i + k) % 26);
      in.Add(AsBytes(r));
    }
    ExpectRoundTrip(adc_, in);
    ExpectRoundTrip(ndc_, in);
    // Every effort of the coder writes segments that the same reader takes.
    for (int effort = kLzMinEffort; effort <= kLzMaxEffort; ++effort) {
      SCOPED_TRACE(effort);
      PlaneMethod adc(MethodCode::kAdc, Charset::kAscii);
      adc.SetEffort(effort);
      const Coded c = Compress(adc, in);
      Segment back;
      ASSERT_EQ(adc_.Decompress(c.bytes, c.header, back), Status::Ok());
      EXPECT_EQ(back.data(), in.data());
      EXPECT_EQ(back.ends(), in.ends());
    }
  }
}

TEST_F(PlaneMethodTest, OversizedSegmentsAreRefused) {
  Segment empty;
  Coded c;
  EXPECT_EQ(adc_.Compress(empty, c.bytes, c.header), Status::Internal());
  Segment too_many;
  for (int i = 0; i < 4096; ++i) too_many.Add(AsBytes("x"));
  EXPECT_EQ(adc_.Compress(too_many, c.bytes, c.header), Status::Internal());
  Segment too_big;
  too_big.Add(Bytes(65537, 1));
  EXPECT_EQ(ndc_.Compress(too_big, c.bytes, c.header), Status::Internal());
}

TEST_F(PlaneMethodTest, ReaderChecksLengthsAndStreams) {
  std::vector<std::string> recs;
  for (int i = 0; i < 40; ++i) recs.push_back("RECORD " + std::to_string(i) + " OF THE SEGMENT, WITH TEXT");
  const Segment in = MakeSegment(recs);
  const Coded coded = Compress(adc_, in);
  const Coded stored = Compress(ndc_, in);
  ASSERT_LT(coded.bytes.size(), stored.bytes.size());

  struct Case {
    const char* name;
    const Coded* base;
    void (*mutate)(Bytes&, SegmentHeader&);
    Status expected;
  };
  const Case cases[] = {
      {"no records", &coded, [](Bytes&, SegmentHeader& h) { h.count = 0; }, kMalformedData},
      {"4096 records", &coded, [](Bytes&, SegmentHeader& h) { h.count = 4096; }, kMalformedData},
      {"one record fewer than the planes hold", &coded, [](Bytes&, SegmentHeader& h) { --h.count; },
       kDecodedLengthMismatch},
      {"coded data one byte longer than D", &coded, [](Bytes&, SegmentHeader& h) { --h.data_length; },
       kDecodedLengthMismatch},
      {"coded data one byte shorter than D", &coded, [](Bytes&, SegmentHeader& h) { ++h.data_length; },
       kDecodedLengthMismatch},
      {"D beyond any segment", &coded, [](Bytes&, SegmentHeader& h) { h.data_length = 0x10000 + 1; },
       kDecodedLengthMismatch},
      {"stored data with a smaller D", &stored, [](Bytes&, SegmentHeader& h) { --h.data_length; },
       kDecodedLengthMismatch},
      {"plane part beyond the input", &coded,
       [](Bytes& b, SegmentHeader& h) { h.plane_length = static_cast<std::uint16_t>(b.size() + 1); }, kMalformedData},
      {"plane part cut short", &coded, [](Bytes&, SegmentHeader& h) { --h.plane_length; }, kMalformedData},
      {"coded data cut short", &coded, [](Bytes& b, SegmentHeader&) { b.pop_back(); }, kMalformedData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.base->bytes;
    SegmentHeader header = c.base->header;
    c.mutate(bytes, header);
    Segment out;
    out.Add(AsBytes("stale"));
    EXPECT_EQ(adc_.Decompress(bytes, header, out), c.expected);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(out.data().empty());
  }
}

TEST_F(PlaneMethodTest, DamagedSegmentsNeverCrash) {
  std::vector<std::string> recs;
  for (int i = 0; i < 60; ++i) recs.push_back("LINE " + std::to_string(i * 7919 % 1000) + " ABCDEFGH");
  const Coded c = Compress(adc_, MakeSegment(recs));
  for (std::size_t bit = 0; bit < c.bytes.size() * 8; ++bit) {
    Bytes bad = c.bytes;
    bad[bit / 8] = static_cast<std::uint8_t>(bad[bit / 8] ^ (1u << (bit % 8)));
    Segment out;
    const Status s = adc_.Decompress(bad, c.header, out);
    if (s.ok()) {
      EXPECT_EQ(out.data().size(), c.header.data_length);
    } else {
      EXPECT_TRUE(s == kMalformedData || s == kDecodedLengthMismatch) << s.ToString();
    }
  }
}

// ---- Record transformations of other writers ---------------------------------------------

struct Transformed {
  std::vector<std::uint32_t> words;
  Bytes data;
  Status status;
};

Transformed Undo(std::vector<std::uint32_t> words, std::string data) {
  Transformed t{std::move(words), Bytes(data.begin(), data.end()), Status::Ok()};
  t.status = UndoRecordTransformations(t.words, t.data);
  return t;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(RecordTransformationTest, UnknownTypesAreRejected) {
  for (std::uint32_t top : {0x30u, 0x40u, 0x70u, 0xB0u, 0xF4u}) {
    SCOPED_TRACE(top);
    EXPECT_EQ(Undo({top << 24 | 5}, "ABCDE").status, kMalformedData);
  }
  // Through the method: one record whose length word has top byte 0x30.
  PlaneMethod ndc(MethodCode::kNdc, Charset::kEbcdic);
  Bytes in = {0x30, 0x00, 0x00, 0x05};
  AppendText(in, "ABCDE");
  SegmentHeader h;
  h.count = 1;
  h.data_length = 5;
  Segment out;
  EXPECT_EQ(ndc.Decompress(in, h, out), kMalformedData);
}

TEST(RecordTransformationTest, FlagsWithoutTransformationOnlyMaskTheFirstWord) {
  const Transformed t = Undo({0x03 << 24 | 1u << 17 | 5, 2}, "ABCDEFG");
  ASSERT_EQ(t.status, Status::Ok());
  EXPECT_EQ(t.words, (std::vector<std::uint32_t>{5, 2}));
  EXPECT_EQ(Text(t.data), "ABCDEFG");
}

TEST(RecordTransformationTest, DelimitedTextCopiesFromThePreviousLine) {
  // Lines end with LF (type 0x10); column K = 6: the fill bytes from column 6 take the
  // previous line's bytes.
  const std::string data = "HELLO WORLD\nHELLO \xAA\xAA\xAA\xAA\xAA\nBYE   \xAA\xAA\n";
  const Transformed t = Undo({0x10u << 24 | 6u << 17 | 12, 12, 9}, data);
  ASSERT_EQ(t.status, Status::Ok());
  EXPECT_EQ(Text(t.data), "HELLO WORLD\nHELLO WORLD\nBYE   WO\n");
  EXPECT_EQ(t.words, (std::vector<std::uint32_t>{12, 12, 9}));
  // EBCDIC new line (type 0x20 selects 0x25).
  const Transformed e = Undo({0x20u << 24 | 0u << 17 | 4, 4}, "ABC\x25\xAA\xAA\xAA\x25");
  ASSERT_EQ(e.status, Status::Ok());
  EXPECT_EQ(Text(e.data), "ABC\x25" "ABC\x25");
}

TEST(RecordTransformationTest, DelimitedTextBeyondTheWorkAreaIsRejected) {
  const std::string lines(16385, '\n');
  EXPECT_EQ(Undo({0x10u << 24 | 16385}, lines).status, kMalformedData);
  EXPECT_EQ(Undo({0x10u << 24 | 16384}, std::string(16384, '\n')).status, Status::Ok());
}

TEST(RecordTransformationTest, LeadingMarkersGiveBackFirstBytesAndLengths) {
  // Records "ABC", "", "DEF GH": each record's first byte was replaced by 0xEE and kept in
  // its word; an empty record has the word 0xEE.
  // clang-format off
  const Transformed t = Undo({0x50u << 24 | 'A', 0xEE, 'D'}, "\xEE" "BC\xEE" "EF GH");
  ASSERT_EQ(t.status, Status::Ok());
  EXPECT_EQ(Text(t.data), "ABCDEF GH");
  EXPECT_EQ(t.words, (std::vector<std::uint32_t>{3, 0, 6}));
  // Bytes left over after the last word, or a word with no byte left for it.
  EXPECT_EQ(Undo({0x50u << 24 | 'A'}, "\xEE" "BC\xEE" "EF").status, kMalformedData);
  EXPECT_EQ(Undo({0x50u << 24 | 'A', 'B'}, "\xEE" "BC").status, kMalformedData);
  // clang-format on
}

TEST(RecordTransformationTest, TrailingMarkersGiveBackLastBytesAndLengths) {
  // Records "ABC", "", "DE": each record's last byte was replaced by 0xEE.
  // clang-format off
  const Transformed t = Undo({0x60u << 24 | 'C', 0xEE, 'E'}, "AB\xEE" "D\xEE");
  ASSERT_EQ(t.status, Status::Ok());
  EXPECT_EQ(Text(t.data), "ABCDE");
  EXPECT_EQ(t.words, (std::vector<std::uint32_t>{3, 0, 2}));
  EXPECT_EQ(Undo({0x60u << 24 | 'C', 'E'}, "AB\xEE" "DX").status, kMalformedData);  // no marker
  EXPECT_EQ(Undo({0x60u << 24 | 'C'}, "AB\xEE" "D").status, kMalformedData);       // bytes left
  // clang-format on
}

TEST(RecordTransformationTest, PreviousRecordCopyIsBoundedByThePreviousRecord) {
  // K = 2. The second record's fill run takes columns 2.. of the first; the third record's
  // run is longer than the second record, so its last fill bytes stay.
  // clang-format off
  const Transformed t =
      Undo({0x80u << 24 | 2u << 17 | 6, 6, 8}, "XXABCD" "YY\xAA\xAA\xAA\xAA" "ZZ\xAA\xAA\xAA\xAA\xAA\xAA");
  ASSERT_EQ(t.status, Status::Ok());
  EXPECT_EQ(Text(t.data), "XXABCD" "YYABCD" "ZZABCD\xAA\xAA");
  EXPECT_EQ(t.words, (std::vector<std::uint32_t>{6, 6, 8}));
  // A record not longer than K, and the record after it, are left alone.
  const Transformed u = Undo({0x80u << 24 | 3u << 17 | 5, 3, 5}, "ABCDE" "\xAA\xAA\xAA" "QQQ\xAA" "R");
  ASSERT_EQ(u.status, Status::Ok());
  EXPECT_EQ(Text(u.data), "ABCDE" "\xAA\xAA\xAA" "QQQ\xAA" "R");
  // clang-format on
}

TEST(RecordTransformationTest, OneFieldRestoredFromTheUpperBytes) {
  struct Case {
    const char* name;
    std::uint32_t flags;  // F & 3 + 1 = field width
    std::uint32_t word;   // second record's word: field bytes above its length 8
    const char* restored;
  };
  const Case cases[] = {
      {"one byte", 0x04, 0x58000008, "abcXefgh"},
      {"two bytes", 0x05, 0x58590008, "abcXYfgh"},
      {"three bytes", 0x06, 0x58595A08, "abcXYZgh"},
      // Packed digits: both first bytes take the high nibble of bits 16..23.
      {"four bytes", 0x07, 0x12F3A108, "abc\xF1\xF2\xF3\xA1h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // K = 3: the field begins at column 3.
    const Transformed t = Undo({c.flags << 24 | 3u << 17 | 7, c.word}, std::string("ABCDEFG") + "abcdefgh");
    ASSERT_EQ(t.status, Status::Ok());
    EXPECT_EQ(Text(t.data).substr(7), c.restored);
    EXPECT_EQ(t.words, (std::vector<std::uint32_t>{7, 8}));
  }
}

TEST(RecordTransformationTest, UpToThreeOneByteFieldsRestored) {
  // F = 0x08: K1 = 1 (bits 20..26), K2 = 2 (bits 14..19), K3 = 3 (bits 8..13): fields at
  // columns 1, 3 and 6 take bits 24..31, 16..23 and 8..15 of each later word.
  const std::uint32_t first = 0x08u << 24 | 1u << 20 | 2u << 14 | 3u << 8 | 4;
  const Transformed t = Undo({first, 0x41424308, 0x44454605}, "head" "a?c?ef?h" "short");
  ASSERT_EQ(t.status, Status::Ok());
  EXPECT_EQ(Text(t.data), "head" "aAcBefCh" "short");
  // The short record keeps its word, which then fails the length check of the reader.
  EXPECT_EQ(t.words, (std::vector<std::uint32_t>{4, 8, 0x44454605}));
  // Two fields: K3 = 0; the last field takes bits 16..23, the first bits 24..31.
  const std::uint32_t two = 0x08u << 24 | 1u << 20 | 2u << 14 | 4;
  const Transformed u = Undo({two, 0x41420004}, "head" "w?y?");
  ASSERT_EQ(u.status, Status::Ok());
  EXPECT_EQ(Text(u.data), "head" "wAyB");
}

TEST(RecordTransformationTest, PreviousRecordCopyWithFieldsStartsAtColumnZero) {
  // F = 0x84: copy from column 0 (fields present), then the field at K = 1 (width 1).
  const Transformed t = Undo({0x84u << 24 | 1u << 17 | 4, 0x5A000004}, "WXYZ" "\xAA\xAA\xAA\xAA");
  ASSERT_EQ(t.status, Status::Ok());
  EXPECT_EQ(Text(t.data), "WXYZ" "WZYZ");
  EXPECT_EQ(t.words, (std::vector<std::uint32_t>{4, 4}));
}

// An ndc segment of hand-built length words (planes LZ-coded) and stored data.
Status DecodeHandBuilt(const std::vector<std::uint32_t>& words, const std::string& data, Segment& out) {
  Bytes planes;
  for (int shift = 24; shift >= 0; shift -= 8) {
    for (std::uint32_t w : words) planes.push_back(static_cast<std::uint8_t>(w >> shift));
  }
  Bytes in;
  LzOutcome outcome;
  RETURN_IF_ERROR(LzEncode(planes, in, outcome));
  SegmentHeader h;
  h.count = static_cast<std::uint32_t>(words.size());
  h.plane_length = static_cast<std::uint16_t>(in.size());
  h.data_length = static_cast<std::uint32_t>(data.size());
  AppendText(in, data);
  PlaneMethod ndc(MethodCode::kNdc, Charset::kAscii);
  return ndc.Decompress(in, h, out);
}

TEST(RecordTransformationTest, TransformedSegmentsDecodeThroughTheMethod) {
  Segment out;
  // clang-format off
  ASSERT_EQ(DecodeHandBuilt({0x50u << 24 | 'A', 0xEE, 'D'}, "\xEE" "BC\xEE" "EF GH", out), Status::Ok());
  EXPECT_EQ(Records(out), (std::vector<std::string>{"ABC", "", "DEF GH"}));
  // A record too short for its fields keeps the upper bytes of its word: the lengths no
  // longer add up to D.
  const std::uint32_t first = 0x08u << 24 | 1u << 20 | 2u << 14 | 3u << 8 | 4;
  EXPECT_EQ(DecodeHandBuilt({first, 0x41424308, 0x44454605}, "head" "a?c?ef?h" "short", out), kDecodedLengthMismatch);
  EXPECT_TRUE(out.empty());
  // Marker search failing inside the method: 60.
  EXPECT_EQ(DecodeHandBuilt({0x60u << 24 | 'C', 'E'}, "AB\xEE" "DX", out), kMalformedData);
  // clang-format on
}

}  // namespace
}  // namespace vesk
