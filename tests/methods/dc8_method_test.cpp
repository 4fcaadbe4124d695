// The stream family through the Method interface: the segment layout, round trips of random
// and record-like segments of every size, and the corpus cut into segments.
#include "methods/dc8_method.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <random>
#include <string>

#include "testing/test_util.hpp"

namespace vesk {
namespace {

// Copies the characters of s byte for byte, so Text("ABCDE") can be compared with a segment's
// data.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Builds a record segment with one Add per string, in order; an empty string still adds a record
// of length 0.
Segment Records(const std::vector<std::string>& records) {
  Segment s;
  for (const auto& r : records) s.Add(AsBytes(r));
  return s;
}

// A stream segment as the handle builds it, wrapped for Method::Compress.
Segment StreamOf(const Segment& records) {
  Segment stream;
  LayOutStreamRecords(records, stream.mutable_data());
  return stream;
}

// Each byte is the low 8 bits of one generator draw, so a fixed seed gives the same bytes on every
// run.
Bytes RandomBytes(std::size_t n, std::mt19937& rng) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Records as mainframe files hold them: fixed fields of text from a small vocabulary, a
// counter, a packed amount, blank padding (0x20 or 0x40), and now and then a repeat.
Segment RecordLike(std::size_t count, std::size_t length, std::uint8_t space, std::mt19937& rng) {
  static const char* const kNames[] = {"MUELLER", "SCHMIDT", "SCHNEIDER", "FISCHER", "WEBER", "MEYER", "WAGNER"};
  static const char* const kCities[] = {"FRANKFURT", "HAMBURG", "MUENCHEN", "KOELN", "BERLIN"};
  Segment s;
  Bytes last;
  for (std::size_t i = 0; i < count; ++i) {
    // The record starts as all padding and the fields overwrite its front, so the tail stays
    // blank.
    Bytes rec(length, space);
    // After the first record, about one draw in eight copies the previous record whole, giving the
    // exact repeats the coder can exploit.
    if (!last.empty() && rng() % 8 == 0) {
      rec = last;
    } else {
      // For i = 0 this reads "K100000 " followed by a name, a space and a city; the counter keeps
      // non-repeated records distinct.
      const std::string fields =
          std::string("K").append(std::to_string(100000 + i)) + " " + kNames[rng() % 7] + " " + kCities[rng() % 5];
      // Fields longer than the record are cut: with length 2 only "K1" survives.
      std::copy_n(fields.begin(), std::min(fields.size(), length), rec.begin());
      // Only records of 48 bytes or more get the amount: its low byte first in bytes 40 to 43,
      // then the sign byte at 44. The 45-, 10- and 2-byte cases carry text only.
      if (length >= 48) {
        const std::uint32_t amount = static_cast<std::uint32_t>(rng() % 100000);
        for (int k = 0; k < 4; ++k)
          rec[40 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(amount >> (8 * k));
        rec[44] = 0x0C;  // packed sign
      }
    }
    s.Add(rec);
    // Keeping the record just added means a repeat may itself be copied again.
    last = rec;
  }
  return s;
}

class Dc8MethodTest : public ::testing::Test {
 protected:
  // Compresses a stream segment and decompresses it again; checks the bytes and the bound.
  void RoundTrip(const Segment& stream, Method& method, Bytes* coded_out = nullptr) {
    Bytes coded;
    SegmentHeader header;
    // Non-zero starting values show which fields Compress resets (sorted and both lengths) and
    // which it leaves to the caller (count).
    header.count = 7;
    header.sorted = true;
    header.data_length = 99;
    header.plane_length = 5;
    ASSERT_EQ(method.Compress(stream, coded, header), Status::Ok());
    EXPECT_EQ(header.count, 7u);  // the caller's
    EXPECT_FALSE(header.sorted);
    EXPECT_EQ(header.data_length, 0u);
    EXPECT_EQ(header.plane_length, 0u);
    // 16 bytes over the input is the most allowed; random input hits exactly that.
    ASSERT_LE(coded.size(), stream.data().size() + 16);
    Segment back;
    ASSERT_EQ(method.Decompress(coded, header, back), Status::Ok());
    ASSERT_EQ(back.data(), stream.data());
    // The stream comes back as a single record holding the whole layout, not split into the
    // original records.
    ASSERT_EQ(back.count(), 1u);
    // The same input gives the same bytes, whatever the codec did in between.
    Bytes again;
    // The header was reset by the first Compress, so this run sees different header values and
    // must still give equal bytes.
    ASSERT_EQ(method.Compress(stream, again, header), Status::Ok());
    EXPECT_EQ(again, coded);
    if (coded_out != nullptr) *coded_out = coded;
  }
};

TEST_F(Dc8MethodTest, MakeStreamMethodKnowsCodes8And9Only) {
  for (MethodCode code : {MethodCode::kDc8, MethodCode::kDc8Alt}) {
    for (Charset charset : {Charset::kAscii, Charset::kEbcdic}) {
      auto m = MakeStreamMethod(code, charset);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->code(), code);
      EXPECT_EQ(m->family(), MethodFamily::kStream);
      EXPECT_EQ(m->charset(), charset);
    }
  }
  // Every other method code yields no stream method.
  for (MethodCode code : {MethodCode::kCx8, MethodCode::kCx7, MethodCode::kVr8, MethodCode::kAdc, MethodCode::kNdc}) {
    EXPECT_EQ(MakeStreamMethod(code, Charset::kAscii), nullptr);
  }
  // Codes 8 and 9 write the same bytes.
  const Segment stream = StreamOf(Records({"ABCABCABCABC", "ABCABCABCABC", "XYZ"}));
  Bytes a, b;
  // One default header serves both calls; only the coded bytes are compared.
  SegmentHeader h;
  ASSERT_EQ(MakeStreamMethod(MethodCode::kDc8, Charset::kAscii)->Compress(stream, a, h), Status::Ok());
  ASSERT_EQ(MakeStreamMethod(MethodCode::kDc8Alt, Charset::kAscii)->Compress(stream, b, h), Status::Ok());
  EXPECT_EQ(a, b);
}

// The layout is the record bytes, then each length as 4 big-endian bytes with the last record
// first, then the count. For AB, "" and CDE that is ABCDE, then 3, 0, 2, then 3. The leading 0xEE
// stays, so the layout is appended.
TEST_F(Dc8MethodTest, TheLayoutHasLengthsBackwardsAndTheCount) {
  const Segment records = Records({"AB", "", "CDE"});
  Bytes out = {0xEE};
  LayOutStreamRecords(records, out);
  const Bytes expected = {0xEE, 0x41, 0x42, 0x43, 0x44, 0x45,                    // A B C D E
                          0,    0,    0,    3,    0,    0,    0, 0, 0, 0, 0, 2,  // 3, 0, 2: last record first
                          0,    0,    0,    3};                                  // the count
  EXPECT_EQ(out, expected);
  Segment back;
  // subspan(1) skips the 0xEE so the split sees only the layout.
  ASSERT_EQ(SplitStreamRecords(ByteSpan(out).subspan(1), back), Status::Ok());
  ASSERT_EQ(back.count(), 3u);
  EXPECT_EQ(back.record_length(0), 2u);
  EXPECT_EQ(back.record_length(1), 0u);
  EXPECT_EQ(back.record_length(2), 3u);
  EXPECT_EQ(back.data(), Text("ABCDE"));

  // An empty segment lays out as the count alone, zero.
  Bytes empty;
  LayOutStreamRecords(Segment(), empty);
  EXPECT_EQ(empty, (Bytes{0, 0, 0, 0}));
  // back still holds three records; a successful split must replace them.
  ASSERT_EQ(SplitStreamRecords(empty, back), Status::Ok());
  EXPECT_EQ(back.count(), 0u);
}

TEST_F(Dc8MethodTest, SplittingABadLayoutFails) {
  struct Case {
    const char* name;
    Bytes stream;
    Status status;
  };
  // The last four bytes are the count, big-endian: {0,1,0,0} reads 65536, one past the limit. A
  // length of 0x80000001 has its top bit set and gets message 25 instead of 60.
  const Case cases[] = {
      {"shorter than a count", {0, 0, 1}, Status::Msg(60)},
      {"count beyond the lengths", {0x41, 0, 0, 0, 1, 0, 0, 0, 2}, Status::Msg(60)},
      {"lengths beyond the data", {0x41, 0, 0, 0, 2, 0, 0, 0, 1}, Status::Msg(60)},
      {"lengths short of the data", {0x41, 0x42, 0, 0, 0, 1, 0, 0, 0, 1}, Status::Msg(60)},
      {"negative length", {0x41, 0x80, 0, 0, 1, 0, 0, 0, 1}, Status::Msg(25)},
      {"count above 65535", {0, 1, 0, 0}, Status::Msg(60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Segment out;
    // The stale record checks that a failed split leaves the output empty rather than untouched.
    out.Add(AsBytes("old"));
    EXPECT_EQ(SplitStreamRecords(c.stream, out), c.status);
    EXPECT_TRUE(out.empty());
  }
}

TEST_F(Dc8MethodTest, CompressAppendsAndRefusesAnOversizedSegment) {
  auto m = MakeStreamMethod(MethodCode::kDc8, Charset::kEbcdic);
  Segment big;
  big.mutable_data().assign(kStreamSegmentLimit + 1, 0x40);
  Bytes out = {1, 2};
  SegmentHeader h;
  // One byte over the limit is refused and leaves the two existing bytes as they were.
  EXPECT_EQ(m->Compress(big, out, h), Status::Internal());
  EXPECT_EQ(out, (Bytes{1, 2}));
  big.mutable_data().pop_back();
  ASSERT_EQ(m->Compress(big, out, h), Status::Ok());
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  // With the two prefix bytes, out[5] is coded byte 3, the same signature position the record-like
  // test checks.
  EXPECT_EQ(out[5], 0xC4);  // coded, in EBCDIC
  Segment back;
  back.Add(AsBytes("stale"));
  // Skipping the two prefix bytes gives exactly what Compress appended.
  ASSERT_EQ(m->Decompress(ByteSpan(out).subspan(2), h, back), Status::Ok());
  EXPECT_EQ(back.data(), big.data());
}

TEST_F(Dc8MethodTest, RandomBytesOfManyLengthsRoundTrip) {
  std::mt19937 rng(42);
  auto m = MakeStreamMethod(MethodCode::kDc8, Charset::kAscii);
  // The lengths sit just around 16, 256 and 4096 and reach up to the limit itself.
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 15u, 16u, 17u, 255u, 256u, 4095u, 4096u, 65000u,
                        static_cast<unsigned>(kStreamSegmentLimit)}) {
    SCOPED_TRACE(n);
    Segment s;
    s.mutable_data() = RandomBytes(n, rng);
    Bytes coded;
    RoundTrip(s, *m, &coded);
    // Random bytes do not compress, so they are stored at the full 16-byte overhead.
    EXPECT_EQ(coded.size(), n + 16);  // random bytes are stored
  }
}

TEST_F(Dc8MethodTest, RecordLikeSegmentsRoundTripAndShrink) {
  std::mt19937 rng(7);
  struct Case {
    std::size_t count, length;
    Charset charset;
    std::uint8_t space;
  };
  const Case cases[] = {
      {1, 80, Charset::kAscii, 0x20},    {2, 80, Charset::kEbcdic, 0x40},   {50, 60, Charset::kEbcdic, 0x40},
      {300, 45, Charset::kAscii, 0x20},  {700, 80, Charset::kEbcdic, 0x40}, {60, 1000, Charset::kAscii, 0x20},
      {4000, 10, Charset::kAscii, 0x20}, {6000, 2, Charset::kEbcdic, 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.length));
    const Segment stream = StreamOf(RecordLike(c.count, c.length, c.space, rng));
    // The layout adds 4 bytes per record plus 4 for the count. For 6000 records of 2 bytes that is
    // 12000 + 24000 + 4 = 36004 bytes.
    ASSERT_LE(stream.data().size(), kStreamSegmentLimit);
    auto m = MakeStreamMethod(MethodCode::kDc8, c.charset);
    Bytes coded;
    RoundTrip(stream, *m, &coded);
    // Segments of 50 records or more must come out coded, with the charset's signature, and at
    // under 40 percent of the stream's size.
    if (c.count >= 50) {
      EXPECT_EQ(coded[3], dc8::SignatureOf(c.charset).coded);
      EXPECT_LT(coded.size() * 100, stream.data().size() * 40) << "records should at least halve";
    }
  }
}

TEST_F(Dc8MethodTest, RepeatedRecordsCostAlmostNothing) {
  // The dc8 case: the same record over and over becomes a few phrase tokens.
  for (std::size_t length : {1u, 7u, 80u, 905u}) {
    SCOPED_TRACE(length);
    std::string record;
    // The record cycles through the 23 letters A to W.
    for (std::size_t i = 0; i < length; ++i) record += static_cast<char>('A' + i % 23);
    Segment records;
    // Records, their lengths and the count within 60000 bytes.
    while (records.data().size() + length + 4 * (records.count() + 1) + 4 <= 60000) records.Add(AsBytes(record));
    const Segment stream = StreamOf(records);
    Bytes coded;
    auto m = MakeStreamMethod(MethodCode::kDc8, Charset::kAscii);
    RoundTrip(stream, *m, &coded);
    // At length 80 the bound is 200 + 80 + 599 = 879 bytes.
    EXPECT_LT(coded.size(), 200u + length + stream.data().size() / 100);
  }
}

TEST_F(Dc8MethodTest, SegmentsOfEverySizeRoundTrip) {
  // Lengths all the way to the limit, in record-like and in skewed random data.
  std::mt19937 rng(99);
  auto m = MakeStreamMethod(MethodCode::kDc8, Charset::kAscii);
  // The layout of 1200 records of 54 bytes is 1200 * 58 + 4 = 69604 bytes.
  const Segment records = StreamOf(RecordLike(1200, 54, 0x20, rng));
  Bytes skewed(kStreamSegmentLimit);
  for (auto& b : skewed) {
    const auto r = static_cast<std::uint32_t>(rng());
    // One byte in 16 takes any value; the rest are one of the digits 0 to 3.
    b = static_cast<std::uint8_t>(r % 16 == 0 ? r >> 8 : 0x30 + (r >> 8) % 4);
  }
  // n grows about 1.5 times per step (1, 2, 4, 7, 11, 17, ...), so every scale is covered without
  // trying each length.
  for (std::size_t n = 1; n <= kStreamSegmentLimit; n = n * 3 / 2 + 1) {
    for (const Bytes* source : {&records.data(), static_cast<const Bytes*>(&skewed)}) {
      // The record source is skipped once n passes its size.
      if (n > source->size()) continue;
      SCOPED_TRACE(n);
      Segment s;
      s.mutable_data().assign(source->begin(), source->begin() + static_cast<std::ptrdiff_t>(n));
      RoundTrip(s, *m);
    }
  }
  // The loop need not land on the limit, so the full-size skewed buffer is tried on its own.
  Segment s;
  s.mutable_data() = skewed;
  RoundTrip(s, *m);
}

TEST_F(Dc8MethodTest, EveryCorpusFileRoundTripsInSegments) {
  VESK_REQUIRE_CORPUS(corpus);
#ifdef VESK_SANITIZED
  // Sanitized builds run unoptimised: the first segment of each file keeps this short.
  constexpr std::size_t kMaxBytesPerFile = kStreamSegmentLimit;
#else
  constexpr std::size_t kMaxBytesPerFile = std::numeric_limits<std::size_t>::max();
#endif
  auto ascii = MakeStreamMethod(MethodCode::kDc8, Charset::kAscii);
  auto ebcdic = MakeStreamMethod(MethodCode::kDc8, Charset::kEbcdic);
  std::size_t files = 0, in_bytes = 0, out_bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    const Bytes data = testing::ReadFileBytes(entry.path().string());
    const std::string name = entry.path().filename().string();
    // Files whose name contains ".ebc" go through the EBCDIC method and all others through ASCII.
    Method& m = name.find(".ebc") != std::string::npos ? *ebcdic : *ascii;
    ++files;
    // Each file is cut into limit-sized segments with a shorter last one; sanitized builds stop
    // after the first segment.
    for (std::size_t off = 0; off < std::min(data.size(), kMaxBytesPerFile); off += kStreamSegmentLimit) {
      SCOPED_TRACE(name + " at " + std::to_string(off));
      Segment s;
      const std::size_t n = std::min(kStreamSegmentLimit, data.size() - off);
      s.mutable_data().assign(data.begin() + static_cast<std::ptrdiff_t>(off),
                              data.begin() + static_cast<std::ptrdiff_t>(off + n));
      Bytes coded;
      RoundTrip(s, m, &coded);
      in_bytes += n;
      out_bytes += coded.size();
    }
  }
  EXPECT_GT(files, 0u);
  // The ratio is coded bytes per hundred input bytes. The max with 1 avoids a division by zero
  // when every file is empty.
  RecordProperty("ratio_percent", static_cast<int>(out_bytes * 100 / std::max<std::size_t>(in_bytes, 1)));
}

}  // namespace
}  // namespace vesk
