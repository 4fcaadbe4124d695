// How a zstd container is marked, and who refuses it.
//
// The family bits of the data segment header are all in use, and a reader passes over control
// records of kinds it does not know; so a zstd member carries two marks that a reader of the
// described format refuses: its file header's format level byte is 0xF3 (the format knows
// only 0xF2: 70), and its segment header records have bit 5 of byte A set (70 as well).
// DescribedReader below walks the first block of a container by the described rules only,
// independently of this build's reader, and says which status such a reader gives. This
// build reads zstd members, and refuses a zstd segment outside a zstd member, a zstd-marked
// member with segments of another method, and format levels and header bits it does not
// know, each with 70.
#include <gtest/gtest.h>

#include "container/fixed_blocks.hpp"
#include "container_test_util.hpp"
#include "support/checksum.hpp"

namespace vesk::container {
namespace {

using testing::Layout;
using testing::Member;

constexpr std::int32_t kBlock = 4096;

// The statuses a reader of the described format gives on the first block.
enum class Described { kHeaderRefused70, kSegmentRefused70, kReadsSegment, kOtherError };

// Walks the first block of a fixed-block container by the described rules: the block framing
// and checksum, the member start marker, then control records (lead byte 0x00, a one- or
// two-byte length, the content) until the first data segment header: a file header whose
// byte 2 is not 0xF2 is 70; a segment header whose byte A has bit 5 or 6 set is 70; any
// other segment header is read (the reader would go on to decode its data); records of
// other kinds are passed over.
Described DescribedReader(const Bytes& file) {
  if (file.size() < static_cast<std::size_t>(kBlock)) return Described::kOtherError;
  Bytes block(file.begin(), file.begin() + kBlock);
  const std::size_t length = ReadBe16(&block[0]) + 2u;
  const std::uint16_t first = ReadBe16(&block[2]);
  if (length > block.size() || (first & 0x7FFF) != 4) return Described::kOtherError;
  // The member start marker stands in for the first record's lead byte, which the checksum
  // covers.
  if (block[4] == 1 || block[4] == 2) block[4] = 0;
  if ((first & 0x8000) != 0 && BlockChecksum(ByteSpan(block.data(), length)) != ReadBe16(&block[length - 2])) {
    return Described::kOtherError;  // 14
  }
  std::size_t p = 4;
  const std::size_t end = length - 2;
  while (p + 2 <= end) {
    if (block[p] != 0x00) return Described::kOtherError;  // 11
    std::size_t n = block[p + 1];
    std::size_t at = p + 2;
    if ((n & 0x80) != 0) {
      n = ((n & 0x7F) << 8) | block[p + 2];
      at = p + 3;
    }
    if (n == 0 || at + n > end) return Described::kOtherError;
    const std::uint8_t kind = block[at];
    if (kind == 0x30) {
      if (block[at + 2] != 0xF2) return Described::kHeaderRefused70;
    } else if ((kind & 0x80) != 0) {
      return (kind & 0x60) != 0 ? Described::kSegmentRefused70 : Described::kReadsSegment;
    }
    p = at + n;  // header, trailer or a record of another kind: passed over
  }
  return Described::kOtherError;
}

std::string Name(Described d) {
  switch (d) {
    case Described::kHeaderRefused70: return "70 at the file header";
    case Described::kSegmentRefused70: return "70 at the segment header";
    case Described::kReadsSegment: return "reads the segment";
    case Described::kOtherError: return "another error";
  }
  return "?";
}

Layout ZstdLayout() {
  Layout l;
  l.mode = ModeWord(MethodCode::kZstd);
  l.record_format = 1;  // fixed blocks of kBlock bytes
  l.max_block = kBlock;
  l.fixed_blocks = true;
  return l;
}

// Rewrites one byte and the block checksums.
void Patch(Bytes& file, std::size_t offset, std::uint8_t value) {
  file[offset] = value;
  testing::fixed_blocks::FixChecksums(file, kBlock);
}

// The offset in the file of the first segment header record's byte A, and of the file
// header's format level byte.
struct Marks {
  std::size_t level = 0;
  std::size_t byte_a = 0;
};
Marks FindMarks(const Bytes& file) {
  const auto l = testing::fixed_blocks::Lay(file, kBlock);
  Marks m;
  m.level = testing::fixed_blocks::FileOffset(l, l.headers.at(0).start + l.headers.at(0).prefix + 2);
  m.byte_a = testing::fixed_blocks::FileOffset(l, l.segments.at(0).start + l.segments.at(0).prefix);
  return m;
}

TEST(ZstdMarking, AReaderOfTheDescribedFormatRefusesAZstdContainer) {
  vesk::testing::TempDir dir;
  const std::vector<Member> members = {testing::MakeRecords(3, 50, 60)};
  for (const bool aes : {false, true}) {
    SCOPED_TRACE(aes ? "AES" : "plain");
    Layout l = ZstdLayout();
    if (aes) {
      l.mode |= 0x20;
      l.key = "marking";
    }
    ASSERT_EQ(testing::WriteContainer(dir.File("z"), l, members), Status::Ok());
    Bytes file = vesk::testing::ReadFileBytes(dir.File("z"));
    // The marker of the first block announces the adc frame, as for adc.
    EXPECT_EQ(file[4], 2);
    const Marks m = FindMarks(file);
    EXPECT_EQ(file[m.level], 0xF3);
    EXPECT_EQ(file[m.byte_a] & 0xE0, 0xA0);
    EXPECT_EQ(Name(DescribedReader(file)), Name(Described::kHeaderRefused70));

    // Without the header's mark (a reader that took any level) the segment is still refused.
    Bytes unmarked = file;
    Patch(unmarked, m.level, 0xF2);
    EXPECT_EQ(Name(DescribedReader(unmarked)), Name(Described::kSegmentRefused70));
    // This build refuses that too: a zstd segment in a member not marked as zstd.
    const std::string path = dir.File("u");
    vesk::testing::WriteFileBytes(path, unmarked);
    EXPECT_EQ(testing::ReadContainer(path, 0, l.key).status, kUnsupportedFormatBits);

    // And it reads the container as written.
    const auto back = testing::ReadContainer(dir.File("z"), 0, l.key);
    ASSERT_EQ(back.status, Status::Ok());
    EXPECT_TRUE(testing::SameMembers(back.members, members));
  }
}

TEST(ZstdMarking, TheWalkReadsAnAdcContainerSoItTellsTheDifference) {
  vesk::testing::TempDir dir;
  Layout l = ZstdLayout();
  l.mode = ModeWord(MethodCode::kAdc);
  ASSERT_EQ(testing::WriteContainer(dir.File("a"), l, {testing::MakeRecords(3, 50, 60)}), Status::Ok());
  const Bytes file = vesk::testing::ReadFileBytes(dir.File("a"));
  EXPECT_EQ(Name(DescribedReader(file)), Name(Described::kReadsSegment));
  // An adc member marked as zstd: this build refuses its segments.
  Bytes marked = file;
  Patch(marked, FindMarks(file).level, 0xF3);
  vesk::testing::WriteFileBytes(dir.File("m"), marked);
  EXPECT_EQ(testing::ReadContainer(dir.File("m")).status, kUnsupportedFormatBits);
}

TEST(ZstdMarking, FormatLevelsAndHeaderBitsThisBuildDoesNotKnowAre70) {
  vesk::testing::TempDir dir;
  ASSERT_EQ(testing::WriteContainer(dir.File("z"), ZstdLayout(), {testing::MakeRecords(4, 30, 60)}), Status::Ok());
  const Bytes file = vesk::testing::ReadFileBytes(dir.File("z"));
  const Marks m = FindMarks(file);
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"format level 0xF4", m.level, 0xF4},
      {"format level 0x00", m.level, 0x00},
      {"A bit 6 beside bit 5", m.byte_a, static_cast<std::uint8_t>(file[m.byte_a] | 0x40)},
      {"A bit 5 with the one-record bit", m.byte_a, static_cast<std::uint8_t>(file[m.byte_a] | 0x04)},
      {"A bit 5 with the vr8 bit", m.byte_a, static_cast<std::uint8_t>(file[m.byte_a] | 0x10)},
      {"B of the own cipher", m.byte_a + 1, 0x30},
      {"B of the dc8 family", m.byte_a + 1, 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = file;
    Patch(bad, c.offset, c.value);
    vesk::testing::WriteFileBytes(dir.File("bad"), bad);
    EXPECT_EQ(testing::ReadContainer(dir.File("bad")).status, kUnsupportedFormatBits);
  }
}

}  // namespace
}  // namespace vesk::container
