// Damage that the block checksum does not see: bytes changed inside blocks whose checksum is
// then made right again, and character containers (which have none). The reader must end
// with success or a documented status (DocumentedReadStatus), never crash or read out of
// bounds (the sanitizer builds watch it); the undamaged file reads back as written.
#include <gtest/gtest.h>

#include <random>

#include "container_test_util.hpp"
#include "support/checksum.hpp"

namespace vesk::container {
namespace {

using testing::Layout;
using testing::Member;

struct Sample {
  Layout layout;
  Bytes file;
};

// Splits a var_2b container file into its blocks and joins them again.
std::vector<Bytes> SplitBlocks(const Bytes& file) {
  std::vector<Bytes> blocks;
  // Each block is a two-byte big-endian length that counts itself, then the block. A word of 162
  // thus yields 160 block bytes and moves on 162 bytes.
  for (std::size_t at = 0; at + 2 <= file.size(); at += ReadBe16(&file[at])) {
    blocks.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at + 2),
                        file.begin() + static_cast<std::ptrdiff_t>(at + ReadBe16(&file[at])));
  }
  return blocks;
}

Bytes JoinBlocks(const std::vector<Bytes>& blocks) {
  Bytes file;
  for (const Bytes& b : blocks) {
    // Writes the length back as the block size plus the two bytes of the word itself, the inverse
    // of SplitBlocks.
    AppendBe16(file, static_cast<std::uint32_t>(b.size() + 2));
    AppendBytes(file, b);
  }
  return file;
}

TEST(RobustnessTest, ChangedBytesUnderGoodChecksums) {
  vesk::testing::TempDir dir;
  testing::MemoryFile memory;
  ASSERT_TRUE(memory.ok());
#ifdef VESK_SANITIZED
  // Fewer rounds in sanitizer builds. The fixed seed makes every failing round reproducible by its
  // number.
  constexpr int kRounds = 80;
#else
  constexpr int kRounds = 600;
#endif
  std::mt19937 rng(20240601);
  for (std::uint32_t mode : {ModeWord(MethodCode::kCx8), ModeWord(MethodCode::kVr8), ModeWord(MethodCode::kAdc),
                             ModeWord(MethodCode::kNdc), ModeWord(MethodCode::kDc8)}) {
    for (bool extension : {false, true}) {
      SCOPED_TRACE(mode * 10 + (extension ? 1 : 0));
      Layout l;
      l.mode = mode;
      // Small blocks give many blocks per file, so the random changes reach block words as well as
      // content.
      l.max_block = 160;
      l.extension = extension;
      const std::vector<Member> members = {testing::MakeRecords(mode, 30, 70), testing::MakeRecords(mode + 3, 4, 300)};
      ASSERT_EQ(testing::WriteContainer(dir.File("c"), l, members), Status::Ok());
      const std::vector<Bytes> good = SplitBlocks(vesk::testing::ReadFileBytes(dir.File("c")));
      // Reading back the re-joined intact file first shows that splitting and joining alone leave
      // it readable.
      memory.Set(JoinBlocks(good));
      const auto intact = testing::ReadContainer(memory.path());
      ASSERT_EQ(intact.status, Status::Ok());
      ASSERT_TRUE(testing::SameMembers(intact.members, members));
      for (int round = 0; round < kRounds; ++round) {
        std::vector<Bytes> bad = good;
        const int changes = 1 + static_cast<int>(rng() % 3);
        for (int c = 0; c < changes; ++c) {
          Bytes& block = bad[rng() % bad.size()];
          // Bytes 2 .. L-3: the first-record word and the content.
          const std::size_t at = 2 + rng() % (block.size() - 4);
          // One time in three a single bit is flipped; otherwise the byte is replaced by a random
          // value.
          block[at] = static_cast<std::uint8_t>(rng() % 3 == 0 ? block[at] ^ (1u << (rng() % 8)) : rng());
          // The checksum is recomputed after each change and stored big-endian in the last two
          // bytes, so the block check passes and only the deeper checks can catch the damage.
          const std::uint16_t sum = BlockChecksum(block);
          block[block.size() - 2] = static_cast<std::uint8_t>(sum >> 8);
          block[block.size() - 1] = static_cast<std::uint8_t>(sum);
        }
        memory.Set(JoinBlocks(bad));
        const auto back = testing::ReadContainer(memory.path());
        if (back.status.ok()) {
          // A read that succeeds despite the damage must still report every member.
          EXPECT_EQ(back.members.size(), members.size()) << "round " << round;
        } else {
          EXPECT_TRUE(testing::DocumentedReadStatus(back.status))
              << "round " << round << ": " << back.status.ToString();
        }
      }
    }
  }
}

TEST(RobustnessTest, ChangedCharacters) {
  vesk::testing::TempDir dir;
  testing::MemoryFile memory;
  ASSERT_TRUE(memory.ok());
#ifdef VESK_SANITIZED
  constexpr int kRounds = 300;
#else
  constexpr int kRounds = 1500;
#endif
  std::mt19937 rng(77);
  for (Charset code : {Charset::kAscii, Charset::kEbcdic}) {
    Layout l;
    l.mode = ModeWord(MethodCode::kCx7);
    l.code = code;
    // cx7 text lines with record format 3, as in the character layout of the parallel tests.
    l.record_format = 3;
    l.max_block = 300;
    // Only EBCDIC containers carry the extension, so the record counts of a successful read are
    // checked only for them.
    l.extension = code == Charset::kEbcdic;
    const std::vector<Member> members = {testing::MakeRecords(9, 40, 90), testing::MakeRecords(8, 3, 9)};
    ASSERT_EQ(testing::WriteContainer(dir.File("c"), l, members), Status::Ok());
    const Bytes good = vesk::testing::ReadFileBytes(dir.File("c"));
    memory.Set(good);
    const auto intact = testing::ReadContainer(memory.path());
    ASSERT_EQ(intact.status, Status::Ok());
    ASSERT_TRUE(testing::SameMembers(intact.members, members));
    const CharacterSet& cs = CharacterSet::For(code);
    for (int round = 0; round < kRounds; ++round) {
      Bytes bad = good;
      const int changes = 1 + static_cast<int>(rng() % 3);
      for (int c = 0; c < changes; ++c) {
        const std::size_t at = rng() % bad.size();
        // Mostly characters of the representation itself, which its checks must sort out.
        switch (rng() % 4) {
          case 0: bad[at] = cs.digits[rng() % 16]; break;
          case 1: bad[at] = rng() % 2 ? cs.pad : cs.segment_type; break;
          case 2: bad[at] = static_cast<std::uint8_t>(rng()); break;
          // Truncates the file at the chosen position, which can cut it to nothing.
          default: bad.resize(at); break;
        }
        // Stops once the file is empty, since the next position would be taken modulo a size of
        // zero.
        if (bad.empty()) break;
      }
      memory.Set(bad);
      const auto back = testing::ReadContainer(memory.path());
      if (!back.status.ok()) {
        EXPECT_TRUE(testing::DocumentedReadStatus(back.status)) << "round " << round << ": " << back.status.ToString();
      } else if (l.extension) {
        // The trailers count each member's records and bytes: what passes them has as many.
        ASSERT_EQ(back.members.size(), members.size()) << "round " << round;
        for (std::size_t m = 0; m < members.size(); ++m) {
          EXPECT_EQ(back.members[m].size(), members[m].size()) << "round " << round << ", member " << m;
        }
      }
    }
  }
}

TEST(RobustnessTest, BlocksOfAnyShape) {
  // Blocks straight from memory, without the record layer in front: lengths that do not fit,
  // words that point anywhere, markers, padding.
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; ++round) {
    std::vector<Bytes> blocks;
    const int count = 1 + static_cast<int>(rng() % 4);
    for (int b = 0; b < count; ++b) {
      // Blocks of 0..39 bytes, with about a quarter of the bytes zero, so short, empty and
      // zero-filled blocks all occur.
      Bytes block(rng() % 40);
      for (std::uint8_t& x : block) x = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
      if (block.size() >= 4) {
        // A third of the blocks get a random first word; the rest get one matching the block's
        // length.
        WriteBe16(block.data(), static_cast<std::uint32_t>(rng() % 3 == 0 ? rng() : block.size() - 2));
        // The second word is either 0x0004 or random.
        WriteBe16(block.data() + 2, rng() % 2 ? 0x0004u : static_cast<std::uint32_t>(rng()));
        // Half of the blocks of at least six bytes get a valid checksum, so the reader is also
        // driven past its checksum check.
        if (rng() % 2 && block.size() >= 6) {
          const std::uint16_t sum = BlockChecksum(block);
          block[block.size() - 2] = static_cast<std::uint8_t>(sum >> 8);
          block[block.size() - 1] = static_cast<std::uint8_t>(sum);
        }
      }
      blocks.push_back(std::move(block));
    }
    SCOPED_TRACE(round);
    MemoryBlocks source(blocks);
    auto opened = Container::OpenForReading(source, ReadSettings());
    if (!opened.ok()) {
      EXPECT_TRUE(testing::DocumentedReadStatus(opened.status())) << opened.status().ToString();
      continue;
    }
    Container& c = **opened;
    // At most 50 events per round, so a container that keeps returning events cannot hold the
    // test.
    for (int step = 0; step < 50; ++step) {
      ReadEvent event = ReadEvent::kEnd;
      const Status next = c.Next(event);
      if (!next.ok()) {
        EXPECT_TRUE(testing::DocumentedReadStatus(next)) << "Next: " << next.ToString();
        // Errors stay: the next call gives the same status.
        EXPECT_EQ(c.Next(event), next);
        break;
      }
      if (event == ReadEvent::kEnd) break;
      if (event == ReadEvent::kSegment) {
        ByteSpan coded;
        SegmentHeader header;
        // Each segment event reads its coded data, so malformed segment headers and lengths are
        // reached as well.
        const Status data = c.ReadSegmentData(coded, header);
        if (!data.ok()) {
          EXPECT_TRUE(testing::DocumentedReadStatus(data)) << "ReadSegmentData: " << data.ToString();
          break;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk::container
