// Round trips through container files: records put into a handle come back identical, for
// every method, both codes, fixed and cut blocks, var_2b, fix and text records, block sizes
// from 80 to 32760, one and several members, and members of different methods.
#include <gtest/gtest.h>

#include "container_test_util.hpp"

namespace vesk::container {
namespace {

using testing::Layout;
using testing::Member;

struct FileLayout {
  const char* name;
  std::int32_t record_format;
  bool fixed_blocks;
};

constexpr FileLayout kFileLayouts[] = {
    {"var_2b cut", 0, false},
    {"var_2b fixed", 0, true},
    {"fix", 1, true},
};

constexpr std::uint32_t kModes[] = {ModeWord(MethodCode::kCx8), ModeWord(MethodCode::kCx7), ModeWord(MethodCode::kVr8),
                                    ModeWord(MethodCode::kAdc), ModeWord(MethodCode::kNdc), ModeWord(MethodCode::kDc8),
                                    ModeWord(MethodCode::kZstd)};
constexpr std::int32_t kBlockSizes[] = {80, 97, 512, 4095, 32760};

// Records with EBCDIC blanks and digits for an EBCDIC container.
std::vector<Member> Members(std::uint32_t seed, Charset code) {
#ifdef VESK_SANITIZED
  constexpr std::size_t kRecords = 120;  // fewer segments keep the sanitizer builds quick
#else
  constexpr std::size_t kRecords = 400;
#endif
  std::vector<Member> members = {testing::MakeRecords(seed, kRecords, 300), testing::MakeRecords(seed + 1, 3, 20000),
                                 Member{}, testing::MakeRecords(seed + 2, 20, 0)};
  if (code == Charset::kEbcdic) {
    for (Member& m : members) {
      for (Bytes& r : m) {
        for (std::uint8_t& b : r) {
          if (b == ' ') b = 0x40;
          if (b >= '0' && b <= '9') b = static_cast<std::uint8_t>(b - '0' + 0xF0);
        }
      }
    }
  }
  return members;
}

TEST(RoundTripTest, EveryMethodCodeLayoutAndBlockSize) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("c");
  std::size_t turn = 0;
  for (std::uint32_t mode : kModes) {
    for (Charset code : {Charset::kAscii, Charset::kEbcdic}) {
      for (const FileLayout& fl : kFileLayouts) {
#ifdef VESK_SANITIZED
        constexpr int kSizesEach = 1;
#else
        constexpr int kSizesEach = 2;
#endif
        for (int k = 0; k < kSizesEach; ++k) {
          Layout l;
          l.mode = mode;
          l.code = code;
          l.record_format = fl.record_format;
          l.fixed_blocks = fl.fixed_blocks;
          l.max_block = kBlockSizes[turn++ % std::size(kBlockSizes)];
          if (mode == ModeWord(MethodCode::kCx7)) {
            // Characters: at most 4095 per block, in text lines or fixed records.
            l.max_block = std::min(l.max_block, 4095);
            if (l.record_format == 0) l.record_format = 3;
          }
          SCOPED_TRACE(testing::Describe(l));
          const auto members = Members(static_cast<std::uint32_t>(turn), code);
          ASSERT_EQ(testing::WriteContainer(path, l, members), Status::Ok());
          const auto back = testing::ReadContainer(path);
          ASSERT_EQ(back.status, Status::Ok());
          EXPECT_TRUE(testing::SameMembers(back.members, members));
          EXPECT_EQ(back.names, (std::vector<std::string>{"m0", "m1", "m2", "m3"}));
          EXPECT_EQ(back.next_member_signals, 3);
        }
      }
    }
  }
}

TEST(RoundTripTest, WritingTwiceGivesTheSameBytes) {
  vesk::testing::TempDir dir;
  for (std::uint32_t mode : kModes) {
    SCOPED_TRACE(mode);
    Layout l;
    l.mode = mode;
    l.record_format = mode == ModeWord(MethodCode::kCx7) ? 3 : 0;
    l.max_block = 4000;
    l.header_option = 0;  // a header carries the time of day
    const std::vector<Member> members = {testing::MakeRecords(7, 300, 100)};
    ASSERT_EQ(testing::WriteContainer(dir.File("a"), l, members), Status::Ok());
    ASSERT_EQ(testing::WriteContainer(dir.File("b"), l, members), Status::Ok());
    if (IsFramedMethod(MethodOfModeWord(mode))) continue;  // the adc frame carries a timer reading
    EXPECT_EQ(vesk::testing::ReadFileBytes(dir.File("a")), vesk::testing::ReadFileBytes(dir.File("b")));
  }
}

TEST(RoundTripTest, HeaderlessContainers) {
  vesk::testing::TempDir dir;
  for (std::uint32_t mode : kModes) {
    Layout l;
    l.mode = mode;
    l.header_option = 0;
    l.record_format = mode == ModeWord(MethodCode::kCx7) ? 3 : 0;
    l.max_block = 1000;
    SCOPED_TRACE(testing::Describe(l));
    // Without headers the members run together: one member comes back.
    const std::vector<Member> members = {testing::MakeRecords(11, 100, 200), testing::MakeRecords(12, 50, 90)};
    ASSERT_EQ(testing::WriteContainer(dir.File("c"), l, members), Status::Ok());
    const auto back = testing::ReadContainer(dir.File("c"));
    ASSERT_EQ(back.status, Status::Ok());
    if (mode == ModeWord(MethodCode::kZstd)) {
      // Every zstd member gets a header, an empty one here: the members stay apart.
      EXPECT_TRUE(testing::SameMembers(back.members, members));
      EXPECT_EQ(back.names, (std::vector<std::string>{"", ""}));
      continue;
    }
    Member all = members[0];
    all.insert(all.end(), members[1].begin(), members[1].end());
    EXPECT_TRUE(testing::SameMembers(back.members, std::vector<Member>{all}));
  }
}

TEST(RoundTripTest, MembersOfDifferentMethodsInOneContainer) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("mixed");
  const std::uint32_t modes[] = {ModeWord(MethodCode::kCx8), ModeWord(MethodCode::kAdc), ModeWord(MethodCode::kZstd),
                                 ModeWord(MethodCode::kDc8), ModeWord(MethodCode::kVr8), ModeWord(MethodCode::kZstd),
                                 ModeWord(MethodCode::kNdc), ModeWord(MethodCode::kCx8)};
  std::vector<Member> written;
  for (std::size_t i = 0; i < std::size(modes); ++i) {
    Layout l;
    l.mode = modes[i];
    l.max_block = 2000;
    l.direction = i == 0 ? HandleDirection::kWrite : HandleDirection::kAppend;
    const Member m = testing::MakeRecords(static_cast<std::uint32_t>(40 + i), 300, 150);
    ASSERT_EQ(testing::WriteContainer(path, l, {m}), Status::Ok());
    written.push_back(m);
  }
  const auto walk = testing::WalkSegments(path);
  ASSERT_EQ(walk.status, Status::Ok());
  EXPECT_EQ(walk.headers, 8);
  const auto back = testing::ReadContainer(path);
  ASSERT_EQ(back.status, Status::Ok());
  EXPECT_TRUE(testing::SameMembers(back.members, written));
  EXPECT_EQ(back.next_member_signals, 7);
}

TEST(RoundTripTest, PartsOfDifferentMethodsWithoutHeaders) {
  // A part added behind a container without file headers: an adc part (its first block
  // marked), then cx8 (no marker), then dc8.
  vesk::testing::TempDir dir;
  const std::string path = dir.File("parts");
  Member all;
  std::size_t part = 0;
  for (std::uint32_t mode : {ModeWord(MethodCode::kAdc), ModeWord(MethodCode::kCx8), ModeWord(MethodCode::kDc8)}) {
    Layout l;
    l.mode = mode;
    l.max_block = 300;
    l.header_option = 0;
    l.direction = part == 0 ? HandleDirection::kWrite : HandleDirection::kAppend;
    const Member m = testing::MakeRecords(static_cast<std::uint32_t>(60 + part++), 50, 40);
    ASSERT_EQ(testing::WriteContainer(path, l, {m}), Status::Ok());
    all.insert(all.end(), m.begin(), m.end());
  }
  const auto back = testing::ReadContainer(path);
  ASSERT_EQ(back.status, Status::Ok());
  // The method changes between the parts answer 6 once each.
  EXPECT_EQ(back.next_member_signals, 2);
  Member joined;
  for (const Member& m : back.members) joined.insert(joined.end(), m.begin(), m.end());
  EXPECT_TRUE(testing::SameMembers({joined}, {all}));
}

TEST(RoundTripTest, LongRecords) {
  vesk::testing::TempDir dir;
  struct Case {
    std::uint32_t mode;
    std::int32_t buffer_size;
    std::size_t longest;
    Status one_more = kRecordTooLongForSegment;
  };
  const Case cases[] = {
      {ModeWord(MethodCode::kCx8), 0, 32768 - 7 - 7},                       // buffer 32 KiB: capacity - 7
      {ModeWord(MethodCode::kVr8), 65536, 32764, kRecordTooLongForMatrix},  // the matrix methods' own limit
      {ModeWord(MethodCode::kAdc), 0, 65536},                               // a whole segment
      {ModeWord(MethodCode::kNdc), 0, 65536},
      {ModeWord(MethodCode::kDc8), 65536, 65521 - 4 - 4},  // the stream cap less the count and one length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Layout l;
    l.mode = c.mode;
    l.buffer_size = c.buffer_size;
    Bytes longest(c.longest);
    for (std::size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<std::uint8_t>(i * 31 / 7);
    const std::vector<Member> members = {{longest, Bytes(3, 'x'), longest}};
    ASSERT_EQ(testing::WriteContainer(dir.File("long"), l, members), Status::Ok());
    const auto back = testing::ReadContainer(dir.File("long"));
    ASSERT_EQ(back.status, Status::Ok());
    EXPECT_TRUE(testing::SameMembers(back.members, members));
    // One byte more does not fit.
    auto h = testing::OpenForWriting(dir.File("long"), l);
    ASSERT_TRUE(h.ok());
    longest.push_back(0);
    EXPECT_EQ((*h)->Put(longest), c.one_more);
  }
  // cx8 with a larger buffer: 32764 bytes is the most, 32765 is error 15.
  Layout l;
  l.buffer_size = 65536;
  auto h = testing::OpenForWriting(dir.File("long"), l);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ((*h)->Put(Bytes(32764, 1)), Status::Ok());
  EXPECT_EQ((*h)->Put(Bytes(32765, 1)), kRecordTooLongForMatrix);
}

}  // namespace
}  // namespace vesk::container
