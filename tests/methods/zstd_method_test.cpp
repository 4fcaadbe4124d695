// The zstd method: round trips of segment shapes, the independence of segments, and the
// reader's refusals of frames it did not write (hand-built with libzstd), decompression
// bombs included.
#include "methods/zstd_method.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <random>
#include <string>
#include <thread>

#include "testing/test_util.hpp"

namespace vesk {
namespace {

constexpr Status kMalformed = Status::Msg(60);

Segment MakeSegment(const std::vector<std::string>& records) {
  Segment s;
  for (const std::string& r : records) s.Add(AsBytes(r));
  return s;
}

struct Coded {
  Bytes bytes;
  SegmentHeader header;
};

Coded Code(const Segment& in, int level = kZstdDefaultLevel) {
  Coded c;
  EXPECT_EQ(ZstdCodeSegment(in, level, c.bytes, c.header), Status::Ok());
  return c;
}

// A zstd frame of `plain`, with or without the content size.
Bytes Frame(const Bytes& plain, bool content_size = true, unsigned dict_id = 0) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, content_size ? 1 : 0);
  Bytes out(ZSTD_compressBound(plain.size()));
  const std::size_t n = ZSTD_compress2(c, out.data(), out.size(), plain.data(), plain.size());
  ZSTD_freeCCtx(c);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  if (dict_id != 0) {
    // Rebuilt by hand: a frame header with a 1-byte dictionary ID (a reader must refuse it
    // before looking for the dictionary).
    Bytes f = {
        0x28, 0xB5, 0x2F, 0xFD, 0x21, static_cast<std::uint8_t>(dict_id), static_cast<std::uint8_t>(plain.size())};
    // One raw block, last.
    const std::uint32_t block = (static_cast<std::uint32_t>(plain.size()) << 3) | 1u;
    f.push_back(static_cast<std::uint8_t>(block));
    f.push_back(static_cast<std::uint8_t>(block >> 8));
    f.push_back(static_cast<std::uint8_t>(block >> 16));
    AppendBytes(f, plain);
    return f;
  }
  return out;
}

// The content of a segment as the method lays it out: the lengths, then the records.
Bytes Plain(const std::vector<std::uint32_t>& lengths, const Bytes& data) {
  Bytes p;
  for (std::uint32_t l : lengths) {
    while (l >= 0x80) {
      p.push_back(static_cast<std::uint8_t>(l | 0x80));
      l >>= 7;
    }
    p.push_back(static_cast<std::uint8_t>(l));
  }
  AppendBytes(p, data);
  return p;
}

SegmentHeader Header(std::uint32_t count, std::uint32_t data) {
  SegmentHeader h;
  h.count = count;
  h.data_length = data;
  return h;
}

TEST(ZstdMethod, SegmentsOfEveryShapeRoundTrip) {
  std::mt19937 rng(7);
  std::vector<std::pair<const char*, Segment>> cases;
  cases.emplace_back("one record", MakeSegment({"a single record"}));
  cases.emplace_back("empty records", MakeSegment({"", "", "x", ""}));
  cases.emplace_back("one empty record", MakeSegment({""}));
  {
    Segment s;
    for (int i = 0; i < 5000; ++i)
      s.Add(AsBytes("RECORD " + std::to_string(i % 97) + std::string(static_cast<std::size_t>(i % 50), ' ')));
    cases.emplace_back("text lines", s);
  }
  {
    // Records whose lengths take two and three length bytes, random data.
    Segment s;
    for (std::size_t n : {127u, 128u, 16383u, 16384u, 40000u}) {
      Bytes r(n);
      for (auto& b : r) b = static_cast<std::uint8_t>(rng());
      s.Add(r);
    }
    cases.emplace_back("long random records", s);
  }
  {
    // The largest segment: kZstdMaxSegmentBytes of data in one record.
    Segment s;
    s.Add(Bytes(kZstdMaxSegmentBytes, 0x40));
    cases.emplace_back("the largest record", s);
  }
  {
    Segment s;
    for (std::uint32_t i = 0; i < kZstdMaxSegmentRecords; ++i) s.Add(Bytes(i % 5, static_cast<std::uint8_t>(i)));
    cases.emplace_back("the most records", s);
  }
  for (const auto& [name, in] : cases) {
    SCOPED_TRACE(name);
    for (int level : {1, 3, 19}) {
      if (level == 19 && in.data().size() > 100000) continue;  // slow, and says nothing more
      const Coded c = Code(in, level);
      EXPECT_EQ(c.header.count, in.count());
      EXPECT_EQ(c.header.data_length, in.data().size());
      Segment back;
      ASSERT_EQ(ZstdDecodeSegment(c.bytes, c.header, back), Status::Ok());
      EXPECT_EQ(back.data(), in.data());
      EXPECT_EQ(back.ends(), in.ends());
      // Coding again gives the same bytes: nothing carries from segment to segment.
      EXPECT_EQ(Code(in, level).bytes, c.bytes);
    }
  }
}

TEST(ZstdMethod, TheLevelChangesTheCodeAndOutOfRangeIsTheDefault) {
  Segment s;
  for (int i = 0; i < 3000; ++i) s.Add(AsBytes("0001234 MUELLER GMBH " + std::to_string(i * 7919 % 10007)));
  const Bytes l1 = Code(s, 1).bytes;
  const Bytes l19 = Code(s, 19).bytes;
  EXPECT_NE(l19, l1);  // the level reaches libzstd
  EXPECT_EQ(Code(s, 0).bytes, Code(s, kZstdDefaultLevel).bytes);
  EXPECT_EQ(Code(s, 22).bytes, Code(s, kZstdDefaultLevel).bytes);
}

TEST(ZstdMethod, SegmentsCodedOnOtherThreadsAreTheSame) {
  Segment s;
  for (int i = 0; i < 2000; ++i) s.Add(AsBytes("line " + std::to_string(i)));
  const Bytes here = Code(s).bytes;
  std::vector<Bytes> there(4);
  std::vector<std::thread> threads;
  for (auto& out : there) {
    threads.emplace_back([&s, &out] {
      SegmentHeader h;
      for (int k = 0; k < 3; ++k) {
        out.clear();
        (void)ZstdCodeSegment(s, kZstdDefaultLevel, out, h);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const Bytes& b : there) EXPECT_EQ(b, here);
}

TEST(ZstdMethod, TheReaderRefusesWhatItsWriterNeverMakes) {
  const std::string text = "abcdefghij";
  const Bytes data(text.begin(), text.end());
  const Bytes good = Frame(Plain({4, 6}, data));
  Segment out;
  ASSERT_EQ(ZstdDecodeSegment(good, Header(2, 10), out), Status::Ok());

  struct Case {
    const char* name;
    Bytes coded;
    SegmentHeader header;
  };
  Bytes two_frames = good;
  AppendBytes(two_frames, good);
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes skippable = {0x50, 0x2A, 0x4D, 0x18, 4, 0, 0, 0, 1, 2, 3, 4};
  AppendBytes(skippable, good);
  Bytes magic = {static_cast<std::uint8_t>(good.at(0) ^ 1)};
  magic.insert(magic.end(), good.begin() + 1, good.end());
  const std::vector<Case> cases = {
      {"empty", {}, Header(2, 10)},
      {"cut", Bytes(good.begin(), good.end() - 1), Header(2, 10)},
      {"two frames", two_frames, Header(2, 10)},
      {"a byte behind the frame", trailing, Header(2, 10)},
      {"a skippable frame first", skippable, Header(2, 10)},
      {"another magic", magic, Header(2, 10)},
      {"no content size", Frame(Plain({4, 6}, data), false), Header(2, 10)},
      {"a dictionary", Frame(Plain({4, 6}, data), true, 7), Header(2, 10)},
      {"count too small", good, Header(1, 10)},
      {"count too large", good, Header(3, 10)},
      {"data length too small", good, Header(2, 9)},
      {"data length too large", good, Header(2, 11)},
      {"lengths add up to less", Frame(Plain({4, 5}, data)), Header(2, 10)},
      {"lengths add up to more", Frame(Plain({4, 7}, data)), Header(2, 10)},
      {"a length not in its shortest form",
       Frame(Bytes{0x84, 0x00, 6, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}), Header(2, 10)},
      {"a length of four bytes not in its shortest form", Frame(Bytes{0x80, 0x80, 0x80, 0x00}), Header(1, 0)},
      {"a length of five bytes", Frame(Bytes{0x80, 0x80, 0x80, 0x80, 0x01}), Header(1, 0)},
      {"no records", good, Header(0, 10)},
      {"more records than a segment holds", good, Header(kZstdMaxSegmentRecords + 1, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZstdDecodeSegment(c.coded, c.header, out), kMalformed);
  }
}

TEST(ZstdMethod, DecompressionBombsAreRefusedBeforeDecoding) {
  // 64 MiB of zeros code to a few KiB; the frame states its size, and the reader refuses
  // anything above D + 4 x count for the segment's count and D.
  const Bytes zeros(64u << 20, 0);
  const Bytes bomb = Frame(Plain({static_cast<std::uint32_t>(zeros.size())}, zeros));
  ASSERT_LT(bomb.size(), 64u << 10);
  Segment out;
  EXPECT_EQ(ZstdDecodeSegment(bomb, Header(1, kZstdMaxSegmentBytes), out), kMalformed);
  // A frame just past the bound of its header: one byte more than D + 4 x count.
  const Bytes over = Frame(Plain({10}, Bytes(10 + 4, 'x')));
  EXPECT_EQ(ZstdDecodeSegment(over, Header(1, 10), out), kMalformed);
  // A segment header beyond what any segment holds is refused too.
  EXPECT_EQ(ZstdDecodeSegment(bomb, Header(1, kZstdMaxSegmentBytes + 1), out), kMalformed);
}

TEST(ZstdMethod, ArbitraryBytesNeverCrash) {
  std::mt19937 rng(11);
  Segment s;
  for (int i = 0; i < 300; ++i) s.Add(AsBytes("record number " + std::to_string(i)));
  const Coded c = Code(s);
  Segment out;
  for (int round = 0; round < 2000; ++round) {
    Bytes b = c.bytes;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < flips; ++k) b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    if (rng() % 4 == 0) b.resize(rng() % b.size());
    const Status st = ZstdDecodeSegment(b, c.header, out);
    if (st.ok()) {
      EXPECT_EQ(out.count(), s.count());
      EXPECT_EQ(out.data().size(), s.data().size());
    } else {
      EXPECT_EQ(st, kMalformed);
    }
  }
}

}  // namespace
}  // namespace vesk
