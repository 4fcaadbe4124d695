// Trailers and counters: written with the security extension, switched on by option 2 = 1.
#include <gtest/gtest.h>

#include "container/trailer.hpp"
#include "container_test_util.hpp"
#include "support/checksum.hpp"

namespace vesk::container {
namespace {

using testing::Layout;
using testing::Member;
using testing::Text;

std::uint64_t Be64At(const Bytes& b, std::size_t at) {
  return (std::uint64_t{ReadBe32(&b[at])} << 32) | ReadBe32(&b[at + 4]);
}

// Recomputes the checksum of the fixed block of `length` bytes at `start`.
void FixChecksum(Bytes& file, std::size_t start, std::size_t length = 80) {
  const std::uint16_t sum = BlockChecksum(ByteSpan(file.data() + start, length));
  file[start + length - 2] = static_cast<std::uint8_t>(sum >> 8);
  file[start + length - 1] = static_cast<std::uint8_t>(sum);
}

class OneMemberTest : public ::testing::Test {
 protected:
  // cx8, fix records of 80 bytes, one member "AB" holding the record "A".
  void SetUp() override {
    path_ = dir_.File("one");
    Layout l;
    l.record_format = 1;
    l.max_block = 80;
    l.extension = true;
    auto h = testing::OpenForWriting(path_, l);
    ASSERT_TRUE(h.ok());
    ASSERT_EQ((*h)->PutHeader(testing::DescriptionOf("AB"), Defer::kYes), Status::Ok());
    ASSERT_EQ((*h)->PutUserData({}), Status::Ok());
    ASSERT_EQ((*h)->Put(Text("A")), Status::Ok());
    CloseStatistics s;
    ASSERT_EQ((*h)->CloseMember(s), Status::Ok());
    ASSERT_EQ((*h)->Close(s), Status::Ok());
    EXPECT_EQ(s.blocks, 3u);
    EXPECT_EQ(s.compressed_bytes, 240u);
    file_ = vesk::testing::ReadFileBytes(path_);
  }

  vesk::testing::TempDir dir_;
  std::string path_;
  Bytes file_;
};

// Block 1 (file bytes 0..79): the header record at 4 (00 33, 51 bytes: 32 fixed, the name,
// the user-data length 0 and the 15-byte extension), the segment record 00 02 8E 08 at 57,
// the pieces 05 03 00 05 00 00 and 02 00 41 at 61, and from 70 the member trailer 00 80 2D
// with 5 of its 45 bytes; block 2 (80..159) has no record beginning (80 00) and holds the
// other 40 bytes at 84..123, padded; block 3 (160..239) begins with the file trailer.
// The member counts 2 blocks of 80 bytes, the file 3.
TEST_F(OneMemberTest, TrailersByHand) {
  ASSERT_EQ(file_.size(), 240u);
  EXPECT_EQ(ReadBe16(&file_[2]), 0x8004);
  EXPECT_EQ(ReadBe16(&file_[82]), 0x8000);
  EXPECT_EQ(ReadBe16(&file_[162]), 0x8004);
  EXPECT_EQ(Bytes(file_.begin() + 4, file_.begin() + 7), testing::Hex("00 33 30"));
  // The extension: 00 0D, crypt code 0 + 1, member 1, 00, the time.
  EXPECT_EQ(Bytes(file_.begin() + 42, file_.begin() + 50), testing::Hex("00 0D 01 00 00 00 01 00"));
  const Bytes time(file_.begin() + 50, file_.begin() + 57);
  EXPECT_EQ(Bytes(file_.begin() + 57, file_.begin() + 73),
            testing::Hex("00 02 8E 08 05 03 00 05 00 00 02 00 41 00 80 2D"));

  Bytes member(file_.begin() + 73, file_.begin() + 78);
  member.insert(member.end(), file_.begin() + 84, file_.begin() + 124);
  Bytes file_trailer(file_.begin() + 167, file_.begin() + 212);
  EXPECT_EQ(Bytes(file_.begin() + 164, file_.begin() + 167), testing::Hex("00 80 2D"));

  EXPECT_EQ(member[0], 0x07);
  EXPECT_EQ(file_trailer[0], 0x0F);
  for (const Bytes* t : {&member, &file_trailer}) {
    EXPECT_EQ(ReadBe32(&(*t)[1]), 1u);  // member number
    EXPECT_EQ((*t)[5], 0x00);
    EXPECT_EQ(Bytes(t->begin() + 6, t->begin() + 13), time);
    EXPECT_EQ(Be64At(*t, 13), 1u);  // original bytes
    EXPECT_EQ(Be64At(*t, 21), 1u);  // original records
  }
  EXPECT_EQ(Be64At(member, 29), 160u);
  EXPECT_EQ(Be64At(member, 37), 2u);
  EXPECT_EQ(Be64At(file_trailer, 29), 240u);
  EXPECT_EQ(Be64At(file_trailer, 37), 3u);

  const auto back = testing::ReadContainer(path_);
  EXPECT_EQ(back.status, Status::Ok());
  EXPECT_TRUE(testing::SameMembers(back.members, std::vector<Member>{Member{Text("A")}}));
}

TEST_F(OneMemberTest, ReaderChecksTheTrailers) {
  struct Case {
    const char* what;
    std::size_t at;     // file byte changed
    std::size_t block;  // its block's start
    Status expected;
    std::int32_t info_level;  // 2 (hold) skips the counter checks
  };
  const Case cases[] = {
      {"member trailer: original records", 107, 80, kTrailerCountersMismatch, 0},
      {"member trailer: original bytes", 99, 80, kTrailerCountersMismatch, 0},
      {"member trailer: compressed bytes", 115, 80, kTrailerCountersMismatch, 0},
      {"member trailer: compressed blocks", 123, 80, kTrailerCountersMismatch, 0},
      {"member trailer: counters under hold", 107, 80, Status::Ok(), 2},
      {"member trailer: member number", 77, 0, kMemberOutOfOrder, 0},
      {"member trailer: kind", 73, 0, kContainerFormatError, 0},
      {"extension: member number", 48, 0, kMemberOutOfOrder, 0},
      {"file trailer: original records", 195, 160, kTrailerCountersMismatch, 0},
      {"file trailer: compressed blocks", 211, 160, kTrailerCountersMismatch, 0},
      {"file trailer: member number", 171, 160, kMemberOutOfOrder, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = file_;
    bad[c.at] ^= 0x02;
    FixChecksum(bad, c.block);
    vesk::testing::WriteFileBytes(path_, bad);
    EXPECT_EQ(testing::ReadContainer(path_, c.info_level).status, c.expected);
  }
}

TEST_F(OneMemberTest, MissingFileTrailerIsTruncation) {
  vesk::testing::WriteFileBytes(path_, Bytes(file_.begin(), file_.begin() + 160));
  EXPECT_EQ(testing::ReadContainer(path_).status, kContainerTruncated);
}

TEST_F(OneMemberTest, SplitToleranceSkipsTheFileTrailersOriginalCounts) {
  Bytes bad = file_;
  bad[195] ^= 0x04;  // file trailer: original records
  FixChecksum(bad, 160);
  vesk::testing::WriteFileBytes(path_, bad);
  EXPECT_EQ(testing::ReadContainer(path_).status, kTrailerCountersMismatch);
  auto h = CompressedFile::Create(HandleDirection::kRead, path_, 0);
  ASSERT_TRUE(h.ok());
  ASSERT_EQ((*h)->SetOption(2, 3), Status::Ok());
  CompressedFileSpec fs;
  fs.file_name = path_;
  ASSERT_EQ((*h)->OpenFile(fs), Status::Ok());
  ASSERT_EQ((*h)->OpenContainer(ContainerSpec()), Status::Ok());
  ByteSpan r;
  ASSERT_EQ((*h)->Get(r), Status::Ok());
  EXPECT_EQ((*h)->Get(r), kEndOfData);
}

TEST(TrailerTest, MemberTrailerCutOffIsRejectedAtTheFileTrailer) {
  MemoryBlocks blocks;
  WriteSettings ws;
  ws.security_extension = true;
  ws.max_block_length = 200;
  auto c = Container::OpenForWriting(blocks, ws);
  ASSERT_TRUE(c.ok());
  ASSERT_EQ((*c)->PutFileHeader(testing::DescriptionOf("x"), true), Status::Ok());
  ASSERT_EQ((*c)->PutUserData({}), Status::Ok());
  SegmentRecord empty;
  Bytes none;
  ASSERT_EQ((*c)->WriteSegment(empty, none), Status::Ok());
  ASSERT_EQ((*c)->CloseFile(), Status::Ok());  // no CloseMember: no member trailer
  auto r = Container::OpenForReading(blocks, ReadSettings());
  ASSERT_TRUE(r.ok());
  ReadEvent event;
  ASSERT_EQ((*r)->Next(event), Status::Ok());
  EXPECT_EQ(event, ReadEvent::kFileHeader);
  ASSERT_EQ((*r)->Next(event), Status::Ok());
  EXPECT_EQ(event, ReadEvent::kSegment);
  EXPECT_EQ((*r)->Next(event), kContainerFormatError);
  EXPECT_EQ((*r)->Next(event), kContainerFormatError);  // the error stays
}

TEST(TrailerTest, CountsOfSeveralMembersInCutBlocks) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("several");
  Layout l;
  l.max_block = 200;
  l.extension = true;
  const std::vector<Member> members = {testing::MakeRecords(5, 40, 100), testing::MakeRecords(6, 1, 10), Member{},
                                       testing::MakeRecords(7, 300, 30)};
  CloseStatistics stats;
  ASSERT_EQ(testing::WriteContainer(path, l, members, &stats), Status::Ok());
  // The file trailer stands alone in the last block, at offset 4: its counts are the file's.
  const Bytes file = vesk::testing::ReadFileBytes(path);
  std::uint64_t bytes = 0;
  std::uint64_t blocks = 0;
  std::size_t last = 0;
  for (std::size_t at = 0; at < file.size(); at += ReadBe16(&file[at])) {
    last = at + 2;
    bytes += ReadBe16(&file[at]) - 2u;
    ++blocks;
  }
  EXPECT_EQ(blocks, stats.blocks);
  EXPECT_EQ(bytes, stats.compressed_bytes);
  Trailer t;
  ASSERT_EQ(DecodeTrailer(ByteSpan(&file[last + 7], 45), t), Status::Ok());
  EXPECT_EQ(t.kind, TrailerKind::kFile);
  EXPECT_EQ(t.member_number, 4u);
  EXPECT_EQ(t.compressed_bytes, bytes);
  EXPECT_EQ(t.compressed_blocks, blocks);
  EXPECT_EQ(t.original_records, 341u);
  const auto back = testing::ReadContainer(path);
  ASSERT_EQ(back.status, Status::Ok());
  EXPECT_TRUE(testing::SameMembers(back.members, members));
}

TEST(TrailerTest, EveryMethodWithTheExtension) {
  vesk::testing::TempDir dir;
  for (std::uint32_t mode : {ModeWord(MethodCode::kCx8), ModeWord(MethodCode::kCx7), ModeWord(MethodCode::kVr8),
                             ModeWord(MethodCode::kAdc), ModeWord(MethodCode::kNdc), ModeWord(MethodCode::kDc8)}) {
    for (std::int32_t block : {80, 333}) {
      Layout l;
      l.mode = mode;
      l.max_block = block;
      l.extension = true;
      l.record_format = mode == ModeWord(MethodCode::kCx7) ? 3 : 0;
      SCOPED_TRACE(testing::Describe(l));
      const std::vector<Member> members = {testing::MakeRecords(mode, 30, 60), Member{},
                                           testing::MakeRecords(mode + 9, 5, 200)};
      ASSERT_EQ(testing::WriteContainer(dir.File("x"), l, members), Status::Ok());
      const auto back = testing::ReadContainer(dir.File("x"));
      ASSERT_EQ(back.status, Status::Ok());
      EXPECT_TRUE(testing::SameMembers(back.members, members));
    }
  }
}

TEST(TrailerTest, WithoutFileHeadersNoTrailers) {
  // The extension numbers members in their headers; a container closed without any header
  // gets no trailers and reads as one without the extension.
  vesk::testing::TempDir dir;
  Layout l;
  l.extension = true;
  l.header_option = 0;
  ASSERT_EQ(testing::WriteContainer(dir.File("x"), l, {testing::MakeRecords(3, 5, 5)}), Status::Ok());
  const auto back = testing::ReadContainer(dir.File("x"));
  ASSERT_EQ(back.status, Status::Ok());
  EXPECT_TRUE(testing::SameMembers(back.members, {testing::MakeRecords(3, 5, 5)}));
}

TEST(TrailerTest, Layout) {
  Trailer t;
  t.kind = TrailerKind::kFile;
  t.crypt_code = 2;
  t.member_number = 0x01020304;
  t.time = {0xA2, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44};
  t.original_bytes = 0x1122334455667788ull;
  t.original_records = 5;
  t.compressed_bytes = 6;
  t.compressed_blocks = 7;
  const Bytes body = EncodeTrailerBody(t);
  EXPECT_EQ(body, testing::Hex("2F 01 02 03 04 00 A2 01 00 11 22 33 44"
                               "11 22 33 44 55 66 77 88 00 00 00 00 00 00 00 05"
                               "00 00 00 00 00 00 00 06 00 00 00 00 00 00 00 07"));
  Bytes with_auth = body;
  with_auth.resize(57, 0xEE);
  Trailer back;
  ASSERT_EQ(DecodeTrailer(with_auth, back), Status::Ok());
  EXPECT_EQ(back.authentication, Bytes(12, 0xEE));
  EXPECT_EQ(back.original_bytes, t.original_bytes);
  // The length must be the one of the crypt code: 45, 49 or 57.
  EXPECT_EQ(DecodeTrailer(body, back), kContainerFormatError);
  Bytes plain = body;
  plain[0] = 0x07;
  EXPECT_EQ(DecodeTrailer(plain, back), Status::Ok());
  plain[5] = 1;
  EXPECT_EQ(DecodeTrailer(plain, back), kContainerFormatError);
}

}  // namespace
}  // namespace vesk::container
