// Encryption through the compressed-file handle: round trips with the own cipher and AES,
// wrong and missing keys, and with AES the defence against tampering: any changed byte,
// segments swapped within and between members, members dropped or swapped, a changed file
// header; never wrong output, and a member's end reported only after its trailer passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "container_test_util.hpp"
#include "fixed_blocks.hpp"
#include "support/checksum.hpp"

namespace vesk::container {
namespace {

using testing::Layout;
using testing::Member;
using namespace testing::fixed_blocks;

const std::string kKey = "correct horse";

Layout Encrypted(std::uint32_t mode, std::int32_t block = 200) {
  Layout l;
  l.mode = mode;
  l.record_format = 1;  // fixed blocks: a block is a whole number of bytes of the file
  l.max_block = block;
  l.key = kKey;
  return l;
}

// Records of random bytes, all of one length: ndc stores them, so that every segment of
// the same record count has a frame of the same length.
Member RandomRecords(std::uint32_t seed, std::size_t count, std::size_t length) {
  std::mt19937 rng(seed);
  Member out(count, Bytes(length));
  for (Bytes& r : out) {
    for (std::uint8_t& b : r) b = static_cast<std::uint8_t>(rng());
  }
  return out;
}

std::vector<std::string> NamesOf(std::size_t members) {
  std::vector<std::string> names;
  for (std::size_t m = 0; m < members; ++m) names.push_back(std::string("m").append(std::to_string(m)));
  return names;
}

TEST(EncryptionTest, RoundTrips) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("c");
  struct Case {
    const char* name;
    std::uint32_t mode;
    std::int32_t record_format;
    std::int32_t header_option;
  };
  const Case cases[] = {
      {"adc, own cipher", ModeWord(MethodCode::kAdc) | 0x10, 1, 1},
      {"adc, a key without a crypt mode: own cipher", ModeWord(MethodCode::kAdc), 1, 1},
      {"ndc, own cipher, cut blocks", ModeWord(MethodCode::kNdc) | 0x10, 0, 1},
      {"adc, AES", ModeWord(MethodCode::kAdc) | 0x20, 1, 1},
      {"ndc, AES, cut blocks", ModeWord(MethodCode::kNdc) | 0x20, 0, 1},
      // AES numbers every member: a member whose header was not asked for gets one.
      {"adc, AES, no headers asked for", ModeWord(MethodCode::kAdc) | 0x20, 1, 0},
  };
  const std::vector<std::vector<Member>> contents = {
      {testing::MakeRecords(1, 700, 120)},
      {testing::MakeRecords(2, 300, 90), {}, testing::MakeRecords(3, 5000, 12), RandomRecords(4, 3, 1000)},
  };
  for (const Case& c : cases) {
    for (const auto& members : contents) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(members.size()) + " members");
      Layout l = Encrypted(c.mode, 1000);
      l.record_format = c.record_format;
      l.header_option = c.header_option;
      ASSERT_EQ(testing::WriteContainer(path, l, members), Status::Ok());
      const auto back = testing::ReadContainer(path, 0, kKey);
      ASSERT_EQ(back.status, Status::Ok());
      if (c.header_option == 0) {
        // Without headers asked for, the members read as one; with AES each still has one.
        Member joined;
        for (const Member& m : members) joined.insert(joined.end(), m.begin(), m.end());
        Member got;
        for (const Member& m : back.members) got.insert(got.end(), m.begin(), m.end());
        EXPECT_TRUE(testing::SameMembers({got}, {joined}));
        // A member without records has no segment, and so no header either.
        EXPECT_EQ(back.names, std::vector<std::string>(back.members.size(), ""));
        EXPECT_GE(back.members.size(), members.size() - 1);
        continue;
      }
      EXPECT_TRUE(testing::SameMembers(back.members, members));
      EXPECT_EQ(back.names, NamesOf(members.size()));
      // Without the key the first encrypted segment answers 7.
      EXPECT_EQ(testing::ReadContainer(path).status, kEncryptionMismatch);
    }
  }
}

TEST(EncryptionTest, WrongOrMissingKeys) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("c");
  const std::vector<Member> members = {testing::MakeRecords(5, 400, 60), testing::MakeRecords(6, 40, 60)};
  for (std::uint32_t crypt : {0x10u, 0x20u}) {
    SCOPED_TRACE(crypt == 0x10 ? "own cipher" : "AES");
    ASSERT_EQ(testing::WriteContainer(path, Encrypted(ModeWord(MethodCode::kAdc) | crypt), members), Status::Ok());
    struct Case {
      std::string key;
      Status expected;
    };
    const Case cases[] = {
        {"correct horsf", kKeyCheckFailed},  // a wrong key: 29 at the first segment
        {"correct hors", kKeyCheckFailed},
        {"c", kKeyCheckFailed},
        {"", kEncryptionMismatch},  // no key: the driver is told with 7
    };
    for (const Case& c : cases) {
      SCOPED_TRACE("key \"" + c.key + "\"");
      const auto back = testing::ReadContainer(path, 0, c.key);
      EXPECT_EQ(back.status, c.expected);
      // Nothing was handed out: the error came with the key (AES: the first header's key
      // check value) or with the first segment (the own cipher, and no key).
      const bool at_key = crypt == 0x20 && !c.key.empty();
      ASSERT_EQ(back.members.size(), at_key ? 0u : 1u);
      if (!at_key) {
        EXPECT_TRUE(back.members[0].empty());
      }
    }
  }
  // AES takes keys of at most 64 bytes, the own cipher of at most 255.
  const std::string long_key(65, 'k');
  Layout aes = Encrypted(ModeWord(MethodCode::kAdc) | 0x20);
  aes.key = long_key;
  EXPECT_EQ(testing::WriteContainer(path, aes, members), kKeyCheckFailed);
  Layout own = Encrypted(ModeWord(MethodCode::kAdc) | 0x10);
  own.key = long_key;
  ASSERT_EQ(testing::WriteContainer(path, own, members), Status::Ok());
  EXPECT_TRUE(testing::SameMembers(testing::ReadContainer(path, 0, long_key).members, members));
  ASSERT_EQ(testing::WriteContainer(path, Encrypted(ModeWord(MethodCode::kAdc) | 0x20), members), Status::Ok());
  EXPECT_EQ(testing::ReadContainer(path, 0, long_key).status, kKeyCheckFailed);
  // A key for a plain container: 7 at its first segment.
  Layout plain = Encrypted(ModeWord(MethodCode::kAdc));
  plain.key.clear();
  ASSERT_EQ(testing::WriteContainer(path, plain, members), Status::Ok());
  EXPECT_EQ(testing::ReadContainer(path, 0, kKey).status, kEncryptionMismatch);
}

TEST(EncryptionTest, TwoContainersOfTheSameDataDiffer) {
  vesk::testing::TempDir dir;
  const std::vector<Member> members = {testing::MakeRecords(7, 2000, 30)};
  for (std::uint32_t crypt : {0x10u, 0x20u}) {
    SCOPED_TRACE(crypt == 0x10 ? "own cipher" : "AES");
    const Layout l = Encrypted(ModeWord(MethodCode::kAdc) | crypt, 2000);
    ASSERT_EQ(testing::WriteContainer(dir.File("a"), l, members), Status::Ok());
    ASSERT_EQ(testing::WriteContainer(dir.File("b"), l, members), Status::Ok());
    const Bytes a = vesk::testing::ReadFileBytes(dir.File("a"));
    const Bytes b = vesk::testing::ReadFileBytes(dir.File("b"));
    const Layouted la = Lay(a, 2000);
    const Layouted lb = Lay(b, 2000);
    ASSERT_EQ(la.segments.size(), lb.segments.size());
    ASSERT_FALSE(la.segments.empty());
    // The segments are unrelated beyond their record headers: equal bytes by chance only.
    for (std::size_t i = 0; i < la.segments.size(); ++i) {
      const Bytes sa = RecordBytes(a, la, la.segments[i]);
      const Bytes sb = RecordBytes(b, lb, lb.segments[i]);
      ASSERT_EQ(sa.size(), sb.size());
      std::size_t equal = 0;
      for (std::size_t j = 0; j < sa.size(); ++j) equal += sa[j] == sb[j];
      EXPECT_LT(equal, sa.size() / 20) << "segment " << i << ": " << equal << " of " << sa.size() << " bytes equal";
    }
    EXPECT_TRUE(testing::SameMembers(testing::ReadContainer(dir.File("a"), 0, kKey).members, members));
    EXPECT_TRUE(testing::SameMembers(testing::ReadContainer(dir.File("b"), 0, kKey).members, members));
  }
}

// The statuses a damaged AES container may answer: structure (10, 11, 13, 14, 70), member
// numbers and counters (351, 352), the frame (63, 64, 356, 357), the key and the tags (29),
// the trailers' authentication (354), and the method's own checks of what it decodes (60).
// 355: a key derivation cost raised above what the reader spends.
const std::set<std::uint32_t> kTamperStatuses = {10, 11, 13, 14, 29, 60, 63, 64, 70, 351, 352, 354, 355, 356, 357};

TEST(EncryptionTest, EveryChangedByteIsAnErrorOrHarmless) {
  // Each byte of an AES container changed, with the block checksum made right again so that
  // the structural checks and the cryptography must find it: the reader answers an error, or
  // gives back exactly what was written (the checksum flag of a block, which only says
  // whether a checksum is there).
  vesk::testing::TempDir dir;
  const std::string path = dir.File("c");
  testing::MemoryFile memory;
  ASSERT_TRUE(memory.ok());
  const std::vector<Member> members = {testing::MakeRecords(8, 30, 30), {}, testing::MakeRecords(9, 9, 20)};
  Layout l = Encrypted(ModeWord(MethodCode::kAdc) | 0x20, 160);
  l.max_records = 12;
  ASSERT_EQ(testing::WriteContainer(path, l, members), Status::Ok());
  const Bytes good = vesk::testing::ReadFileBytes(path);
  const std::size_t block = static_cast<std::size_t>(l.max_block);
  std::map<std::uint32_t, int> seen;
  for (std::size_t at = 0; at < good.size(); ++at) {
    if (at % block >= block - 2) continue;  // the checksum itself
    for (std::uint8_t change : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
#ifdef VESK_SANITIZED
      if (change == 0x80 || at % 3 != 0) continue;  // fewer reads under the sanitizers
#endif
      Bytes bad = good;
      bad[at] ^= change;
      FixChecksums(bad, block);
      memory.Set(bad);
      const auto back = testing::ReadContainer(memory.path(), 0, kKey);
      if (back.status.ok()) {
        const bool checksum_flag = at % block == 2 && change == 0x80;
        EXPECT_TRUE(checksum_flag) << "byte " << at << " ^ " << int{change} << " accepted";
        EXPECT_TRUE(testing::SameMembers(back.members, members)) << "byte " << at;
        EXPECT_EQ(back.names, NamesOf(members.size())) << "byte " << at;
        continue;
      }
      ++seen[back.status.raw()];
      EXPECT_EQ(kTamperStatuses.count(back.status.raw()), 1u) << "byte " << at << ": " << back.status.raw();
    }
  }
  // The cryptography has its share: tags, trailer values.
  EXPECT_GT(seen[29], 0);
  EXPECT_GT(seen[354], 0);
}

class TamperTest : public ::testing::Test {
 protected:
  // Three members of three segments each, every segment of 8 records of 40 random bytes,
  // so that all segment records have the same length.
  void Write(const std::vector<Member>& members) {
    members_ = members;
    Layout l = Encrypted(ModeWord(MethodCode::kNdc) | 0x20, 256);
    l.max_records = 8;
    ASSERT_EQ(testing::WriteContainer(path_, l, members_), Status::Ok());
    file_ = vesk::testing::ReadFileBytes(path_);
    layout_ = Lay(file_, 256);
    ASSERT_EQ(layout_.headers.size(), members_.size());
    ASSERT_EQ(layout_.segments.size(), 3 * members_.size());
    for (const Place& s : layout_.segments) ASSERT_EQ(s.length, layout_.segments[0].length);
    ASSERT_EQ(layout_.trailers.size(), members_.size() + 1);
    ASSERT_EQ(testing::ReadContainer(path_, 0, kKey).status, Status::Ok());
  }
  static Member Records(std::uint32_t seed) { return RandomRecords(seed, 24, 40); }

  testing::ReadBack Read(const Bytes& file) {
    memory_.Set(file);
    return testing::ReadContainer(memory_.path(), 0, kKey);
  }
  // The first block of member m (its header's block), or the file trailer's for m = count.
  std::size_t MemberBlock(std::size_t m) const {
    return m < layout_.headers.size() ? layout_.headers[m].block : layout_.trailers.back().block;
  }

  vesk::testing::TempDir dir_;
  std::string path_ = dir_.File("c");
  testing::MemoryFile memory_;
  std::vector<Member> members_;
  Bytes file_;
  Layouted layout_;
};

TEST_F(TamperTest, SegmentsSwappedOrDoubledFail) {
  Write({Records(1), Records(2), Records(3)});
  const auto& s = layout_.segments;
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"two segments of a member swapped", SwapRecords(file_, layout_, s[0], s[1])},
      {"the first and last segment of a member swapped", SwapRecords(file_, layout_, s[3], s[5])},
      {"segments of two members swapped", SwapRecords(file_, layout_, s[1], s[4])},
      {"first segments of two members swapped", SwapRecords(file_, layout_, s[3], s[6])},
      {"a segment doubled over the next", CopyRecord(file_, layout_, s[4], s[5])},
      {"a segment doubled over the one before", CopyRecord(file_, layout_, s[2], s[1])},
      {"a segment of another member copied in", CopyRecord(file_, layout_, s[8], s[2])},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.file).status, kKeyCheckFailed);
  }
}

TEST_F(TamperTest, TheSameDataUnderAnotherMemberNumberDoesNotDecrypt) {
  // Two members of the same records: their segments are of the same length and the same
  // plain data, encrypted for members 1 and 2. Put in each other's place they fail.
  const Member same = Records(4);
  Write({same, same, Records(5)});
  const auto& s = layout_.segments;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("segment " + std::to_string(i));
    const Bytes a = RecordBytes(file_, layout_, s[i]);
    const Bytes b = RecordBytes(file_, layout_, s[3 + i]);
    std::size_t equal = 0;
    for (std::size_t j = 0; j < a.size(); ++j) equal += a[j] == b[j];
    EXPECT_LT(equal, a.size() / 4);  // the record header and a few bytes by chance
    EXPECT_EQ(Read(SwapRecords(file_, layout_, s[i], s[3 + i])).status, kKeyCheckFailed);
  }
}

TEST_F(TamperTest, MembersDroppedOrSwappedFail) {
  Write({Records(6), Records(7), Records(8)});
  // Members begin in a fresh block and end with their trailer's block written out, so a
  // member is a range of whole blocks.
  auto member = [&](std::size_t m) { return BlockRange(file_, layout_, MemberBlock(m), MemberBlock(m + 1)); };
  const Bytes file_trailer = BlockRange(file_, layout_, MemberBlock(3), layout_.blocks);
  struct Case {
    const char* name;
    Bytes file;
    Status expected;
  };
  const Case cases[] = {
      {"first member dropped", testing::Concat({member(1), member(2), file_trailer}), kMemberOutOfOrder},
      {"middle member dropped", testing::Concat({member(0), member(2), file_trailer}), kMemberOutOfOrder},
      {"last member dropped", testing::Concat({member(0), member(1), file_trailer}), kMemberOutOfOrder},
      {"two members swapped", testing::Concat({member(1), member(0), member(2), file_trailer}), kMemberOutOfOrder},
      {"a member doubled", testing::Concat({member(0), member(1), member(1), member(2), file_trailer}),
       kMemberOutOfOrder},
      {"the file trailer dropped", testing::Concat({member(0), member(1), member(2)}), kContainerTruncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.file).status, c.expected);
  }
  // A member of another container with the same key, in its place: the container's time of
  // compression, which every member carries, tells it apart (or, when both were written in
  // the same second, its segments do not follow those before it).
  const std::vector<Member> others = {Records(6), Records(9), Records(8)};
  Layout l = Encrypted(ModeWord(MethodCode::kNdc) | 0x20, 256);
  l.max_records = 8;
  ASSERT_EQ(testing::WriteContainer(dir_.File("other"), l, others), Status::Ok());
  const Bytes other = vesk::testing::ReadFileBytes(dir_.File("other"));
  const Layouted other_layout = Lay(other, 256);
  ASSERT_EQ(other_layout.headers.size(), 3u);
  const Bytes other_member =
      BlockRange(other, other_layout, other_layout.headers[1].block, other_layout.headers[2].block);
  const auto back = Read(testing::Concat({member(0), other_member, member(2), file_trailer}));
  EXPECT_TRUE(back.status == kMemberOutOfOrder || back.status == kKeyCheckFailed) << back.status.raw();
}

TEST_F(TamperTest, ChangedHeaderFailsAtItsFirstSegment) {
  // Every segment is bound to its member's file header (and the trailer authenticates it as
  // well): a changed name fails at the member's first segment, before any of its records is
  // handed out.
  Write({Records(10), Records(11), Records(12)});
  const Place& header = layout_.headers[1];
  Bytes bad = file_;
  bad[FileOffset(layout_, header.start + header.prefix + 32)] ^= 0x01;  // "m1" becomes "l1"
  FixChecksums(bad, layout_.block_length);
  memory_.Set(bad);
  auto created = CompressedFile::Create(HandleDirection::kRead, memory_.path(), 0, OpenNow::kYes);
  ASSERT_TRUE(created.ok());
  CompressedFile& h = **created;
  h.SetKdfSettingsForTesting(KdfSettings::Cheap());
  ASSERT_EQ(h.SetKey(AsBytes(kKey)), Status::Ok());
  MemberDescription d;
  ASSERT_EQ(h.GetHeader(d), Status::Ok());
  ByteSpan r;
  for (std::size_t i = 0; i < members_[0].size(); ++i) ASSERT_EQ(h.Get(r), Status::Ok());
  EXPECT_EQ(h.Get(r), kNextMember);  // member 1 is sound
  ASSERT_EQ(h.GetHeader(d), Status::Ok());
  EXPECT_EQ(d.name, "l1");
  EXPECT_EQ(h.Get(r), kKeyCheckFailed);
  EXPECT_EQ(h.key_failure(), KeyFailure::kChanged);
  EXPECT_EQ(h.Get(r), kKeyCheckFailed);  // and it stays
}

TEST_F(TamperTest, ChangedTrailersFailInPlaceOfTheEnd) {
  // The checks come in their order: member number and time (351), counters (352), the
  // authentication value (354); a changed counter also fails the value, but 352 comes first,
  // and with the information level hold, which compares no counters, the value still fails.
  Write({Records(13), Records(14), Records(15)});
  constexpr std::int32_t kHold = 2;
  struct Case {
    const char* name;
    std::size_t trailer;
    std::size_t offset;  // in the trailer's content
    std::int32_t info_level;
    Status expected;
  };
  const Case cases[] = {
      {"member trailer, original records", 0, 21 + 7, 0, kTrailerCountersMismatch},
      {"member trailer, original records, hold", 0, 21 + 7, kHold, kTrailerAuthenticationFailed},
      {"member trailer, authentication value", 1, 50, 0, kTrailerAuthenticationFailed},
      {"last member trailer, time of compression", 2, 12, 0, kMemberOutOfOrder},
      {"last member trailer, member number", 2, 4, kHold, kMemberOutOfOrder},
      {"file trailer, authentication value", 3, 45, 0, kTrailerAuthenticationFailed},
      {"file trailer, compressed blocks", 3, 44, 0, kTrailerCountersMismatch},
      {"file trailer, compressed blocks, hold", 3, 44, kHold, kTrailerAuthenticationFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = file_;
    const Place& t = layout_.trailers[c.trailer];
    bad[FileOffset(layout_, t.start + t.prefix + c.offset)] ^= 0x01;
    FixChecksums(bad, layout_.block_length);
    memory_.Set(bad);
    const auto back = testing::ReadContainer(memory_.path(), c.info_level, kKey);
    EXPECT_EQ(back.status, c.expected);
    // Every record of the member the trailer closes was handed out before the error: the
    // error took the place of the end of the member.
    const std::size_t complete = std::min<std::size_t>(c.trailer + 1, members_.size());
    ASSERT_EQ(back.members.size(), complete);
    EXPECT_EQ(back.members.back().size(), members_[complete - 1].size());
  }
}

TEST(EncryptionTest, AnEmptyMemberIsVouchedForByItsTrailer) {
  // A member without records has no segment: only its trailer, checked with the key, vouches
  // for it. Without a key there is nothing to check it with: 29.
  vesk::testing::TempDir dir;
  const std::string path = dir.File("c");
  const std::vector<Member> members = {{}, testing::MakeRecords(16, 10, 10)};
  ASSERT_EQ(testing::WriteContainer(path, Encrypted(ModeWord(MethodCode::kAdc) | 0x20), members), Status::Ok());
  const auto with_key = testing::ReadContainer(path, 0, kKey);
  ASSERT_EQ(with_key.status, Status::Ok());
  EXPECT_TRUE(testing::SameMembers(with_key.members, members));
  const auto without = testing::ReadContainer(path);
  EXPECT_EQ(without.status, kKeyCheckFailed);
  EXPECT_EQ(without.members.size(), 1u);
}

TEST(EncryptionTest, SkippedMemberIsCheckedWithoutItsRecords) {
  // Skipping a member leaves out only what needs its records: its trailer's authentication is
  // checked with the key, its original counts stand for the records not got, and the next
  // member is read and checked as usual.
  vesk::testing::TempDir dir;
  const std::string path = dir.File("c");
  const std::vector<Member> members = {testing::MakeRecords(17, 300, 50), testing::MakeRecords(18, 30, 50)};
  ASSERT_EQ(testing::WriteContainer(path, Encrypted(ModeWord(MethodCode::kAdc) | 0x20), members), Status::Ok());
  auto h = CompressedFile::Create(HandleDirection::kRead, path, 0, OpenNow::kYes);
  ASSERT_TRUE(h.ok());
  (*h)->SetKdfSettingsForTesting(KdfSettings::Cheap());
  ASSERT_EQ((*h)->SetKey(AsBytes(kKey)), Status::Ok());
  MemberDescription d;
  ASSERT_EQ((*h)->GetHeader(d), Status::Ok());
  SkipResult skipped;
  ASSERT_EQ((*h)->SkipMember(kSkipRestOfMember, skipped), kNextMember);
  EXPECT_EQ(skipped.crypt, CryptMode::kAes);
  ASSERT_EQ((*h)->GetHeader(d), Status::Ok());
  EXPECT_EQ(d.name, "m1");
  Member got;
  ByteSpan r;
  Status s;
  while ((s = (*h)->Get(r)).ok()) got.emplace_back(r.begin(), r.end());
  EXPECT_EQ(s, kEndOfData);
  EXPECT_TRUE(testing::SameMembers({got}, {members[1]}));
}

TEST(EncryptionTest, OwnCipherTrailersCarryNoValue) {
  // With the security extension asked for, the own cipher's trailers have their 49-byte
  // form; the own cipher authenticates nothing, so their four value bytes stay zero.
  vesk::testing::TempDir dir;
  const std::string path = dir.File("c");
  Layout l = Encrypted(ModeWord(MethodCode::kAdc) | 0x10);
  l.extension = true;
  const std::vector<Member> members = {testing::MakeRecords(19, 50, 20), testing::MakeRecords(20, 5, 20)};
  ASSERT_EQ(testing::WriteContainer(path, l, members), Status::Ok());
  const Bytes file = vesk::testing::ReadFileBytes(path);
  const Layouted layout = Lay(file, static_cast<std::size_t>(l.max_block));
  ASSERT_EQ(layout.trailers.size(), 3u);
  for (const Place& t : layout.trailers) {
    ASSERT_EQ(t.length, 3u + 49);
    EXPECT_EQ(file[FileOffset(layout, t.start + 2)], 49);
    EXPECT_EQ(file[FileOffset(layout, t.start + 3)] >> 4, 1);  // crypt code 1
    for (std::size_t i = 45; i < 49; ++i) EXPECT_EQ(file[FileOffset(layout, t.start + 3 + i)], 0);
  }
  const auto back = testing::ReadContainer(path, 0, kKey);
  ASSERT_EQ(back.status, Status::Ok());
  EXPECT_TRUE(testing::SameMembers(back.members, members));
}

}  // namespace
}  // namespace vesk::container
