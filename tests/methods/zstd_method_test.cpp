// The zstd method: round trips of segment shapes in each way of bounding records, the
// independence of segments, the segment size of each level, and the reader's refusals of
// segments it did not write (hand-built with libzstd), in both coded layouts, decompression
// bombs included.
#include "methods/zstd_method.hpp"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getCParams: the window log of a level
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

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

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

// A frame header that states `size` bytes of content, followed by one raw block of `block`
// bytes: what a bomb looks like to a reader before it decodes.
Bytes Claiming(std::uint64_t size, const Bytes& block) {
  // Frame header descriptor 0xE0: an 8-byte content size, single segment, no checksum, no
  // dictionary.
  Bytes f = {0x28, 0xB5, 0x2F, 0xFD, 0xE0};
  for (int i = 0; i < 8; ++i) f.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  const std::uint32_t head = (static_cast<std::uint32_t>(block.size()) << 3) | 1u;
  f.push_back(static_cast<std::uint8_t>(head));
  f.push_back(static_cast<std::uint8_t>(head >> 8));
  f.push_back(static_cast<std::uint8_t>(head >> 16));
  AppendBytes(f, block);
  return f;
}

// The lengths, each in LEB128, then the records: the content of layout 1 and of K = 3.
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

// Layout 2 segments built by hand: K = 1 with L, K = 2 with X, K = 3.
Bytes Fixed(std::uint32_t length, const Bytes& frame) {
  Bytes b = {1};
  AppendBe32(b, length);
  AppendBytes(b, frame);
  return b;
}
Bytes Delimited(std::uint8_t x, const Bytes& frame) {
  Bytes b = {2, x};
  AppendBytes(b, frame);
  return b;
}
Bytes Lengths(const Bytes& frame) {
  Bytes b = {3};
  AppendBytes(b, frame);
  return b;
}

SegmentHeader Header(std::uint32_t count, std::uint32_t data, std::uint8_t layout = kZstdLayout2) {
  SegmentHeader h;
  h.count = count;
  h.data_length = data;
  h.layout = layout;
  return h;
}

TEST(ZstdMethod, SegmentsOfEveryShapeRoundTripBoundedTheCheapestWay) {
  std::mt19937 rng(7);
  struct Case {
    const char* name;
    Segment in;
    ZstdBoundaries k;
  };
  std::vector<Case> cases;
  cases.push_back({"one record", MakeSegment({"a single record"}), ZstdBoundaries::kFixed});
  cases.push_back({"one empty record", MakeSegment({""}), ZstdBoundaries::kFixed});
  cases.push_back({"empty records only", MakeSegment({"", "", ""}), ZstdBoundaries::kFixed});
  cases.push_back({"fixed records", MakeSegment({"ABCD", "EFGH", "IJKL"}), ZstdBoundaries::kFixed});
  cases.push_back({"fixed records, the last shorter", MakeSegment({"ABCD", "EFGH", "IJ"}), ZstdBoundaries::kFixed});
  cases.push_back({"fixed records, the last empty", MakeSegment({"ABCD", "EFGH", ""}), ZstdBoundaries::kFixed});
  cases.push_back({"fixed records, a line feed inside", MakeSegment({"AB\nD", "\n\n\n\n"}), ZstdBoundaries::kFixed});
  cases.push_back({"the last longer", MakeSegment({"ABCD", "EFGH", "IJKLM"}), ZstdBoundaries::kDelimited});
  cases.push_back({"empty records among others", MakeSegment({"", "", "x", ""}), ZstdBoundaries::kDelimited});
  cases.push_back({"a line feed in a record", MakeSegment({"ab", "c\nd", ""}), ZstdBoundaries::kLengths});
  cases.push_back({"a record of a line feed", MakeSegment({"ab", "\n", "cde"}), ZstdBoundaries::kLengths});
  {
    Segment s;
    for (int i = 0; i < 5000; ++i)
      s.Add(AsBytes("RECORD " + std::to_string(i % 97) + std::string(static_cast<std::size_t>(i % 50), ' ')));
    cases.push_back({"text lines", s, ZstdBoundaries::kDelimited});
  }
  {
    // Records whose lengths take one to three length bytes, random data.
    Segment s;
    for (std::size_t n : {0u, 127u, 128u, 16383u, 16384u, 40000u}) {
      Bytes r(n);
      for (auto& b : r) b = static_cast<std::uint8_t>(rng());
      s.Add(r);
    }
    cases.push_back({"long random records", s, ZstdBoundaries::kLengths});
  }
  {
    Segment s;
    for (int i = 0; i < 600; ++i) {
      Bytes r(static_cast<std::size_t>(i % 300));
      for (auto& b : r) b = static_cast<std::uint8_t>(rng() % 16);  // a line feed in some
      s.Add(r);
    }
    cases.push_back({"many records of every length below 300", s, ZstdBoundaries::kLengths});
  }
  for (auto& [name, in, k] : cases) {
    SCOPED_TRACE(name);
    for (int level : {1, 3, 19}) {
      if (level == 19 && in.data().size() > 50000) continue;  // slow, and says nothing more
      const Coded c = Code(in, level);
      ASSERT_FALSE(c.bytes.empty());
      EXPECT_EQ(c.bytes[0], static_cast<std::uint8_t>(k));
      EXPECT_EQ(c.header.layout, kZstdLayout2);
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

// The largest segments the bound allows: one record and the most records. Level 1 only: the
// others say nothing more about the bound and take far longer.
TEST(ZstdMethod, TheLargestSegmentsRoundTrip) {
  std::vector<std::pair<const char*, Segment>> cases;
  {
    Segment s;
    s.Add(Bytes(kZstdMaxSegmentBytes - 4, 0x40));
    cases.emplace_back("the largest record", std::move(s));
  }
  {
    // Records of 1 to 4 bytes (delimited): the most records that fit besides their bytes.
    Segment s;
    std::size_t held = 0;
    for (std::uint32_t i = 0; held + 4 + 1 + i % 4 <= kZstdMaxSegmentBytes / 8; ++i) {
      s.Add(Bytes(1 + i % 4, static_cast<std::uint8_t>('a' + i % 26)));
      held += 4 + 1 + i % 4;
    }
    cases.emplace_back("many short records", std::move(s));
  }
  for (const auto& [name, in] : cases) {
    SCOPED_TRACE(name);
    const Coded c = Code(in, 1);
    Segment back;
    ASSERT_EQ(ZstdDecodeSegment(c.bytes, c.header, back), Status::Ok());
    EXPECT_TRUE(back.data() == in.data());
    EXPECT_TRUE(back.ends() == in.ends());
  }
  // One byte more than the bound is not coded.
  Segment over;
  over.Add(Bytes(kZstdMaxSegmentBytes - 3, 0x40));
  Bytes out;
  SegmentHeader h;
  EXPECT_EQ(ZstdCodeSegment(over, 1, out, h), Status::Internal());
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

// A segment holds eight windows of its level, as libzstd sizes the window for large inputs,
// and never more than a reader takes; a level out of range is the default's.
TEST(ZstdMethod, SegmentsGrowWithTheWindowOfTheLevel) {
  for (int level = kZstdMinLevel; level <= kZstdMaxLevel; ++level) {
    SCOPED_TRACE(level);
    const unsigned window_log = ZSTD_getCParams(level, 0, 0).windowLog;
    EXPECT_EQ(ZstdWindowLog(level), static_cast<int>(window_log));
    EXPECT_EQ(ZstdSegmentBytes(level), std::min(std::size_t{8} << window_log, kZstdMaxSegmentBytes));
  }
  EXPECT_EQ(ZstdSegmentBytes(1), std::size_t{4} << 20);
  EXPECT_EQ(ZstdSegmentBytes(3), std::size_t{16} << 20);
  EXPECT_EQ(ZstdSegmentBytes(19), kZstdMaxSegmentBytes);
  EXPECT_EQ(ZstdSegmentBytes(0), ZstdSegmentBytes(kZstdDefaultLevel));
  EXPECT_EQ(ZstdSegmentBytes(20), ZstdSegmentBytes(kZstdDefaultLevel));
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

// Segments of layout 1, as earlier builds wrote them, still decode.
TEST(ZstdMethod, SegmentsOfLayout1StillDecode) {
  const std::string text = "abcdefghij";
  const Bytes data(text.begin(), text.end());
  Segment out;
  ASSERT_EQ(ZstdDecodeSegment(Frame(Plain({4, 0, 6}, data)), Header(3, 10, kZstdLayout1), out), Status::Ok());
  EXPECT_EQ(out.data(), data);
  EXPECT_EQ(out.ends(), (std::vector<std::uint32_t>{4, 4, 10}));
  // The largest segment of layout 1: 4 MiB in one record.
  const Bytes large(kZstdLayout1MaxBytes, 'z');
  ASSERT_EQ(ZstdDecodeSegment(Frame(Plain({static_cast<std::uint32_t>(large.size())}, large)),
                              Header(1, static_cast<std::uint32_t>(large.size()), kZstdLayout1), out),
            Status::Ok());
  EXPECT_TRUE(out.data() == large);
}

TEST(ZstdMethod, TheReaderRefusesWhatItsWriterNeverMakes) {
  const std::string text = "abcdefghij";
  const Bytes data(text.begin(), text.end());
  const Bytes good1 = Frame(Plain({4, 6}, data));
  const Bytes good3 = Lengths(good1);
  const Bytes fixed = Fixed(5, Frame(data));
  const Bytes delimited = Delimited('|', Frame(Text("abcd|efghij|")));
  Segment out;
  ASSERT_EQ(ZstdDecodeSegment(good1, Header(2, 10, kZstdLayout1), out), Status::Ok());
  ASSERT_EQ(ZstdDecodeSegment(good3, Header(2, 10), out), Status::Ok());
  ASSERT_EQ(ZstdDecodeSegment(fixed, Header(2, 10), out), Status::Ok());
  ASSERT_EQ(ZstdDecodeSegment(delimited, Header(2, 10), out), Status::Ok());
  EXPECT_EQ(out.ends(), (std::vector<std::uint32_t>{4, 10}));

  struct Case {
    const char* name;
    Bytes coded;
    SegmentHeader header;
  };
  // The frame faults, in each layout: the bytes around one good frame.
  auto frame_faults = [&](const Bytes& good, std::size_t head, SegmentHeader header) {
    const Bytes before(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(head));
    const Bytes frame(good.begin() + static_cast<std::ptrdiff_t>(head), good.end());
    auto with = [&](const Bytes& f) {
      Bytes b = before;
      AppendBytes(b, f);
      return b;
    };
    Bytes two_frames = frame;
    AppendBytes(two_frames, frame);
    Bytes trailing = frame;
    trailing.push_back(0);
    Bytes skippable = {0x50, 0x2A, 0x4D, 0x18, 4, 0, 0, 0, 1, 2, 3, 4};
    AppendBytes(skippable, frame);
    Bytes magic = frame;
    magic[0] ^= 1;
    return std::vector<Case>{
        {"nothing", before, header},
        {"cut", with(Bytes(frame.begin(), frame.end() - 1)), header},
        {"two frames", with(two_frames), header},
        {"a byte behind the frame", with(trailing), header},
        {"a skippable frame first", with(skippable), header},
        {"another magic", with(magic), header},
        {"no content size", with(Frame(data, false)), header},
        {"a dictionary", with(Frame(data, true, 7)), header},
    };
  };
  std::vector<Case> cases = {
      // Layout 1 and K = 3: the lengths.
      {"layout 1: count too small", good1, Header(1, 10, kZstdLayout1)},
      {"layout 1: count too large", good1, Header(3, 10, kZstdLayout1)},
      {"layout 1: data length too small", good1, Header(2, 9, kZstdLayout1)},
      {"layout 1: data length too large", good1, Header(2, 11, kZstdLayout1)},
      {"layout 1: lengths add up to less", Frame(Plain({4, 5}, data)), Header(2, 10, kZstdLayout1)},
      {"layout 1: lengths add up to more", Frame(Plain({4, 7}, data)), Header(2, 10, kZstdLayout1)},
      {"layout 1: a length not in its shortest form",
       Frame(Bytes{0x84, 0x00, 6, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}), Header(2, 10, kZstdLayout1)},
      {"layout 1: a length of four bytes not in its shortest form", Frame(Bytes{0x80, 0x80, 0x80, 0x00}),
       Header(1, 0, kZstdLayout1)},
      {"layout 1: a length of five bytes", Frame(Bytes{0x80, 0x80, 0x80, 0x80, 0x01}), Header(1, 0, kZstdLayout1)},
      {"layout 1: no records", good1, Header(0, 10, kZstdLayout1)},
      {"layout 1: more records than a segment holds", good1, Header(kZstdLayout1MaxRecords + 1, 10, kZstdLayout1)},
      {"layout 1: more bytes than a segment holds",
       Frame(Plain({static_cast<std::uint32_t>(kZstdLayout1MaxBytes + 1)}, Bytes(kZstdLayout1MaxBytes + 1, 'x'))),
       Header(1, kZstdLayout1MaxBytes + 1, kZstdLayout1)},
      {"layout 1 given K = 3 bytes", good3, Header(2, 10, kZstdLayout1)},
      {"K = 3: lengths add up to less", Lengths(Frame(Plain({4, 5}, data))), Header(2, 10)},
      {"K = 3: count too large", good3, Header(3, 10)},
      {"K = 3: data length too small", good3, Header(2, 9)},
      // K = 1.
      {"K = 1: the last record longer than L", Fixed(4, Frame(data)), Header(2, 10)},
      {"K = 1: fewer bytes than count - 1 records of L", Fixed(6, Frame(data)), Header(3, 10)},
      {"K = 1: one record, L not D", Fixed(9, Frame(data)), Header(1, 10)},
      {"K = 1: content shorter than D", Fixed(5, Frame(Bytes(data.begin(), data.end() - 1))), Header(2, 10)},
      {"K = 1: content longer than D", Fixed(5, Frame(Text("abcdefghijk"))), Header(2, 10)},
      {"K = 1: no L", Bytes{1, 0, 0, 5}, Header(2, 10)},
      // K = 2.
      {"K = 2: a delimiter too few", Delimited('|', Frame(Text("abcdefghij||"))), Header(3, 10)},
      {"K = 2: a delimiter too many", Delimited('|', Frame(Text("ab|cd|efghij"))), Header(2, 10)},
      {"K = 2: the content does not end with it", Delimited('|', Frame(Text("abcd|efghi|j"))), Header(2, 10)},
      {"K = 2: content of another size", Delimited('|', Frame(Text("abcd|efghij|"))), Header(2, 11)},
      {"K = 2: another delimiter", Delimited('#', Frame(Text("abcd|efghij|"))), Header(2, 10)},
      {"K = 2: no X", Bytes{2}, Header(2, 10)},
      // The segment header and K.
      {"no records", good3, Header(0, 10)},
      {"more than a segment holds", good3, Header(2, kZstdMaxSegmentBytes)},
      {"K = 0", Bytes{0, 0x28, 0xB5, 0x2F, 0xFD}, Header(2, 10)},
      {"K = 4",
       [&] {
         Bytes b = good3;
         b[0] = 4;
         return b;
       }(),
       Header(2, 10)},
      {"layout 0", good3, Header(2, 10, 0)},
      {"layout 3", good3, Header(2, 10, 3)},
  };
  for (auto [good, head, header, name] : {std::tuple{good1, std::size_t{0}, Header(2, 10, kZstdLayout1), "layout 1"},
                                          std::tuple{good3, std::size_t{1}, Header(2, 10), "K = 3"},
                                          std::tuple{fixed, std::size_t{5}, Header(2, 10), "K = 1"},
                                          std::tuple{delimited, std::size_t{2}, Header(2, 10), "K = 2"}}) {
    for (const Case& c : frame_faults(good, head, header)) {
      SCOPED_TRACE(std::string(name) + ": " + c.name);
      EXPECT_EQ(ZstdDecodeSegment(c.coded, c.header, out), kMalformed);
      EXPECT_TRUE(out.empty() && out.data().empty());
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZstdDecodeSegment(c.coded, c.header, out), kMalformed);
    EXPECT_TRUE(out.empty() && out.data().empty());
  }
}

TEST(ZstdMethod, DecompressionBombsAreRefusedBeforeDecoding) {
  // A frame that states a content of 1 TiB: a reader that sized its buffer by it before
  // checking it against the segment header would fail to allocate.
  const Bytes block(16, 'x');
  const Bytes huge = Claiming(std::uint64_t{1} << 40, block);
  Segment out;
  EXPECT_EQ(ZstdDecodeSegment(huge, Header(1, kZstdLayout1MaxBytes, kZstdLayout1), out), kMalformed);
  EXPECT_EQ(ZstdDecodeSegment(Lengths(huge), Header(1, kZstdMaxSegmentBytes - 4), out), kMalformed);
  EXPECT_EQ(ZstdDecodeSegment(Fixed(16, huge), Header(1, 16), out), kMalformed);
  EXPECT_EQ(ZstdDecodeSegment(Delimited('|', huge), Header(1, 15), out), kMalformed);

  // 64 MiB of zeros code to a few KiB; the frame states its size, and the reader refuses
  // anything above what the segment header allows.
  const Bytes zeros(64u << 20, 0);
  const Bytes bomb = Frame(Plain({static_cast<std::uint32_t>(zeros.size())}, zeros));
  ASSERT_LT(bomb.size(), 64u << 10);
  EXPECT_EQ(ZstdDecodeSegment(bomb, Header(1, kZstdLayout1MaxBytes, kZstdLayout1), out), kMalformed);
  EXPECT_EQ(ZstdDecodeSegment(Lengths(bomb), Header(1, 1u << 20), out), kMalformed);
  // A frame just past the bound of its header: one byte more than D + 4 x count.
  const Bytes over = Frame(Plain({10}, Bytes(10 + 4, 'x')));
  EXPECT_EQ(ZstdDecodeSegment(over, Header(1, 10, kZstdLayout1), out), kMalformed);
  EXPECT_EQ(ZstdDecodeSegment(Lengths(over), Header(1, 10), out), kMalformed);
  // A segment header beyond what any segment holds is refused too.
  EXPECT_EQ(ZstdDecodeSegment(bomb, Header(1, kZstdLayout1MaxBytes + 1, kZstdLayout1), out), kMalformed);
  EXPECT_EQ(ZstdDecodeSegment(Fixed(64u << 20, Frame(zeros)), Header(1, 64u << 20), out), kMalformed);
  // The coded bytes a segment header allows: the worst case of libzstd for its content.
  EXPECT_LT(ZstdMaxCodedBytes(Header(1, 10)), 1000u);
  EXPECT_GE(ZstdMaxCodedBytes(Header(1, 10)), Lengths(over).size());
  EXPECT_EQ(ZstdMaxCodedBytes(Header(0xFFFFFFFF, 0xFFFFFFFF)), ZstdMaxCodedBytes(Header(1, kZstdMaxSegmentBytes)));
}

TEST(ZstdMethod, ArbitraryBytesNeverCrash) {
  std::mt19937 rng(11);
  std::vector<Segment> shapes;
  shapes.push_back(MakeSegment({"fixed", "recds", "of 5 "}));
  {
    Segment s;
    for (int i = 0; i < 300; ++i) s.Add(AsBytes("record number " + std::to_string(i)));
    shapes.push_back(s);
  }
  shapes.push_back(MakeSegment({"with a\nline feed", "", "x"}));
  std::vector<Coded> coded;
  for (const Segment& s : shapes) coded.push_back(Code(s));
  coded.push_back({Frame(Plain({4, 6}, Text("abcdefghij"))), Header(2, 10, kZstdLayout1)});
  Segment out;
  for (int round = 0; round < 2000; ++round) {
    const Coded& c = coded[static_cast<std::size_t>(round) % coded.size()];
    Bytes b = c.bytes;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < flips; ++k) b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    if (rng() % 4 == 0) b.resize(rng() % b.size());
    const Status st = ZstdDecodeSegment(b, c.header, out);
    if (st.ok()) {
      EXPECT_EQ(out.count(), c.header.count);
      EXPECT_EQ(out.data().size(), c.header.data_length);
    } else {
      EXPECT_EQ(st, kMalformed);
    }
  }
}

}  // namespace
}  // namespace vesk
