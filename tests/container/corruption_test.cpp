// Damaged containers: every single-bit flip inside a binary container's blocks is reported
// (a non-zero status), and a container cut at any byte gives an error, never a crash.
#include <gtest/gtest.h>

#include "container_test_util.hpp"

namespace vesk::container {
namespace {

using testing::Layout;
using testing::Member;

struct Sample {
  const char* name;
  Layout layout;
  std::vector<Member> members;
};

std::vector<Sample> Samples() {
  std::vector<Sample> samples;
  auto add = [&](const char* name, std::uint32_t mode, std::int32_t format, std::int32_t block, bool extension,
                 std::int32_t header = 1) {
    Layout l;
    l.mode = mode;
    l.record_format = format;
    l.max_block = block;
    l.extension = extension;
    l.header_option = header;
    samples.push_back({name, l, {testing::MakeRecords(mode + 1, 12, 40), testing::MakeRecords(mode + 2, 5, 25)}});
  };
  add("cx8, var_2b, cut blocks", ModeWord(MethodCode::kCx8), 0, 100, false);
  add("vr8, fix, trailers", ModeWord(MethodCode::kVr8), 1, 80, true);
  add("adc, var_2b, cut blocks", ModeWord(MethodCode::kAdc), 0, 120, false);
  add("ndc, fix, no headers", ModeWord(MethodCode::kNdc), 1, 90, false, 0);
  add("dc8, var_2b, trailers", ModeWord(MethodCode::kDc8), 0, 150, true);
  return samples;
}

Member Joined(const std::vector<Member>& members) {
  Member all;
  for (const Member& m : members) all.insert(all.end(), m.begin(), m.end());
  return all;
}

// Where the blocks of a container file begin, and their lengths.
struct BlockPlace {
  std::size_t start;
  std::size_t length;
};

std::vector<BlockPlace> Blocks(const Bytes& file, const Layout& l) {
  std::vector<BlockPlace> places;
  if (l.record_format == 1) {
    for (std::size_t at = 0; at < file.size(); at += static_cast<std::size_t>(l.max_block)) {
      places.push_back({at, static_cast<std::size_t>(l.max_block)});
    }
  } else {
    for (std::size_t at = 0; at + 2 <= file.size(); at += ReadBe16(&file[at])) {
      places.push_back({at + 2, ReadBe16(&file[at]) - 2u});
    }
  }
  return places;
}

TEST(CorruptionTest, EverySingleBitFlipIsReported) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("c");
  testing::MemoryFile memory;
  ASSERT_TRUE(memory.ok());
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    ASSERT_EQ(testing::WriteContainer(path, sample.layout, sample.members), Status::Ok());
    const Bytes good = vesk::testing::ReadFileBytes(path);
    const auto blocks = Blocks(good, sample.layout);
    std::vector<bool> checksum_bit(good.size(), false);
    std::vector<bool> inside(good.size(), false);
    for (const BlockPlace& b : blocks) {
      checksum_bit[b.start + 2] = true;
      for (std::size_t i = b.start; i < b.start + b.length; ++i) inside[i] = true;
    }
    // Without file headers a member may begin in any block, and the member start marker
    // (byte 4 of a block whose first record begins there, taken out before the checksum is
    // compared) tells nothing the reader could check: setting it to 1 or 2 there, or clearing
    // it, leaves the data unchanged.
    std::vector<bool> marker_place(good.size(), false);
    if (sample.layout.header_option == 0) {
      for (const BlockPlace& b : blocks) {
        if ((ReadBe16(&good[b.start + 2]) & 0x7FFF) == 4) marker_place[b.start + 4] = true;
      }
    }
    for (std::size_t at = 0; at < good.size(); ++at) {
      for (int bit = 0; bit < 8; ++bit) {
#ifdef VESK_SANITIZED
        // The sanitizer builds look for crashes, not for the claim: one bit of every other
        // byte keeps them quick. The plain build flips every bit.
        if (at % 2 != 0 || static_cast<std::size_t>(bit) != at / 2 % 8) continue;
#endif
        Bytes bad = good;
        bad[at] ^= static_cast<std::uint8_t>(1u << bit);
        memory.Set(bad);
        const auto back = testing::ReadContainer(memory.path());
        if (!back.status.ok()) continue;
        // Clearing the checksum bit makes the block one without a checksum, which a reader
        // accepts; its data are unchanged.
        const bool checksum_flag = checksum_bit[at] && bit == 7;
        const bool member_marker = marker_place[at] && good[at] <= 2 && bad[at] <= 2;
        if (checksum_flag || member_marker) {
          const std::vector<Member> expected =
              sample.layout.header_option == 0 ? std::vector<Member>{Joined(sample.members)} : sample.members;
          EXPECT_TRUE(testing::SameMembers(back.members, expected)) << "byte " << at;
          continue;
        }
        ADD_FAILURE() << "flip of bit " << bit << " in byte " << at << (inside[at] ? " (block)" : " (record prefix)")
                      << " was accepted";
      }
    }
  }
}

TEST(CorruptionTest, CutAtEveryByte) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("c");
  testing::MemoryFile memory;
  ASSERT_TRUE(memory.ok());
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    ASSERT_EQ(testing::WriteContainer(path, sample.layout, sample.members), Status::Ok());
    const Bytes good = vesk::testing::ReadFileBytes(path);
    const auto blocks = Blocks(good, sample.layout);
    for (std::size_t length = 0; length < good.size(); ++length) {
#ifdef VESK_SANITIZED
      // Every third length and the block ends with their neighbours, for speed.
      bool near_end = false;
      for (const BlockPlace& b : blocks) {
        const std::size_t end = b.start + b.length;
        near_end = near_end || (length + 2 >= end && length <= end + 2);
      }
      if (length % 3 != 0 && !near_end) continue;
#endif
      memory.Set(ByteSpan(good.data(), length));
      const auto back = testing::ReadContainer(memory.path());
      if (!back.status.ok()) continue;
      if (sample.layout.extension) {
        ADD_FAILURE() << "cut at " << length << " of " << good.size() << " was accepted";
        continue;
      }
      // Without trailers nothing marks the end of a container: a cut where a block ends
      // (the record layer passes over up to three bytes after it as filler of a transfer)
      // reads as a shorter container. What comes back is then a prefix of what was written.
      bool at_block_end = false;
      for (const BlockPlace& b : blocks) {
        const std::size_t end = b.start + b.length;
        at_block_end = at_block_end || (length >= end && length - end < 4);
      }
      EXPECT_TRUE(at_block_end) << "cut at " << length << " of " << good.size() << " was accepted";
      const std::vector<Member> expected =
          sample.layout.header_option == 0 ? std::vector<Member>{Joined(sample.members)} : sample.members;
      ASSERT_LE(back.members.size(), expected.size());
      for (std::size_t m = 0; m < back.members.size(); ++m) {
        const Member& got = back.members[m];
        const Member& want = expected[m];
        ASSERT_LE(got.size(), want.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << "cut at " << length << ", member " << m;
        if (m + 1 < back.members.size()) {
          EXPECT_EQ(got.size(), want.size());
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk::container
