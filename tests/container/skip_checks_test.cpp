// What a reader that passes members over (SkipMember) still checks: everything that needs no
// record of the member. The trailers' original counts of a member passed over stand for its
// records, so that the file trailer's totals are still held to the records, and a member
// trailer that states fewer records than were handed out of its member is 352. And the cost
// of key derivation that a container names: a reader spends at most its limit (355 above).
#include <gtest/gtest.h>

#include "container_test_util.hpp"
#include "fixed_blocks.hpp"

namespace vesk::container {
namespace {

using testing::Layout;
using testing::Member;
using namespace testing::fixed_blocks;

constexpr std::size_t kBlock = 200;
constexpr std::uint8_t kAdcMarker = 2;
// Offsets in a trailer's stream record: lead byte and two length bytes, then the content.
constexpr std::size_t kTrailerRecords = 3 + 21;

std::uint64_t Be64(const Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | b[at + i];
  return v;
}
void SetBe64(Bytes& b, std::size_t at, std::uint64_t v) {
  for (std::size_t i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

// Reads the file: `first` records of member 0, then passes the rest of it over, then reads
// every record of the members after it. The status it ends with (2 at a clean end) and the
// records of the members read to their end.
struct Passed {
  Status status;
  std::vector<Member> read;
};
Passed ReadPassingOver(const std::string& path, std::size_t first, std::int32_t threads) {
  Passed out;
  auto reader = testing::OpenForReading(path, {}, threads);
  if (!reader.status.ok()) {
    out.status = reader.status;
    return out;
  }
  CompressedFile& h = *reader.handle;
  MemberDescription d;
  EXPECT_EQ(h.GetHeader(d), Status::Ok());
  ByteSpan r;
  for (std::size_t i = 0; i < first; ++i) EXPECT_EQ(h.Get(r), Status::Ok());
  SkipResult skipped;
  Status s = h.SkipMember(kSkipRestOfMember, skipped);
  while (s == kNextMember) {
    EXPECT_EQ(h.GetHeader(d), Status::Ok());
    out.read.emplace_back();
    while ((s = h.Get(r)).ok()) out.read.back().emplace_back(r.begin(), r.end());
  }
  out.status = s;
  CloseStatistics statistics;
  (void)h.Close(statistics);
  return out;
}

TEST(SkipChecksTest, TrailerCountsOfAMemberPassedOverStandForItsRecords) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("c");
  Layout l;
  l.mode = ModeWord(MethodCode::kAdc);
  l.record_format = 1;  // fixed blocks, so that the trailers can be rewritten in place
  l.max_block = static_cast<std::int32_t>(kBlock);
  l.extension = true;  // member numbers and trailers; their counts are all there is to check
  const std::vector<Member> members = {testing::MakeRecords(31, 300, 40), testing::MakeRecords(32, 30, 40)};
  ASSERT_EQ(testing::WriteContainer(path, l, members), Status::Ok());
  const Bytes good = vesk::testing::ReadFileBytes(path);
  auto records = Records(good, Lay(good, kBlock));
  ASSERT_EQ(records.back().kind, RecordKind::kTrailer);
  std::size_t first_trailer = 0;
  while (records[first_trailer].kind != RecordKind::kTrailer) ++first_trailer;

  struct Case {
    const char* name;
    Bytes file;
    std::size_t first;  // records of member 0 read before it is passed over
    Status status;
  };
  std::vector<Case> cases;
  cases.push_back({"untouched, passed over at once", good, 0, kEndOfData});
  cases.push_back({"untouched, passed over after 10 records", good, 10, kEndOfData});
  {
    // Anyone can rewrite counts that nothing authenticates: the file trailer's totals are
    // still held to the records, those of the member passed over as its trailer counts them.
    auto r = records;
    SetBe64(r.back().bytes, kTrailerRecords, Be64(r.back().bytes, kTrailerRecords) + 1);
    cases.push_back(
        {"file trailer's total of records raised", Reblock(r, kBlock, kAdcMarker), 0, kTrailerCountersMismatch});
  }
  {
    // Member 0's trailer states 5 records, the file trailer's total made to fit: 10 were
    // handed out of it.
    auto r = records;
    const std::uint64_t taken = Be64(r[first_trailer].bytes, kTrailerRecords) - 5;
    SetBe64(r[first_trailer].bytes, kTrailerRecords, 5);
    SetBe64(r.back().bytes, kTrailerRecords, Be64(r.back().bytes, kTrailerRecords) - taken);
    cases.push_back(
        {"member trailer states fewer than were read", Reblock(r, kBlock, kAdcMarker), 10, kTrailerCountersMismatch});
  }
  vesk::testing::TempDir work;
  for (const Case& c : cases) {
    for (const std::int32_t threads : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      const std::string file = work.File("f");
      vesk::testing::WriteFileBytes(file, c.file);
      const Passed got = ReadPassingOver(file, c.first, threads);
      EXPECT_EQ(got.status, c.status);
      if (c.status == kEndOfData) {
        EXPECT_TRUE(testing::SameMembers(got.read, {members[1]}));
      }
    }
  }
}

TEST(SkipChecksTest, AReaderSpendsOnKeyDerivationAtMostItsLimit) {
  // A container whose scrypt costs 4 times the cheap cost of the tests: refused (355) by a
  // reader that spends twice that, before anything is derived; read by one that spends 4 times.
  vesk::testing::TempDir dir;
  const std::string path = dir.File("c");
  const ScryptCost cheap = KdfSettings::Cheap().write_cost;
  ScryptCost asked = cheap;
  asked.log2_n = static_cast<std::uint8_t>(cheap.log2_n + 2);
  {
    Layout l;
    l.mode = ModeWord(MethodCode::kAdc) | 0x20;
    auto h = testing::OpenForWriting(path, l);
    ASSERT_TRUE(h.ok());
    KdfSettings writer = KdfSettings::Cheap();
    writer.write_cost = asked;
    writer.SetLimit(4, cheap);
    (*h)->SetKdfSettingsForTesting(writer);
    ASSERT_EQ((*h)->SetKey(AsBytes("key")), Status::Ok());
    ASSERT_EQ((*h)->PutHeader(testing::DescriptionOf("m"), Defer::kYes), Status::Ok());
    ASSERT_EQ((*h)->PutUserData({}), Status::Ok());
    ASSERT_EQ((*h)->Put(AsBytes("a record")), Status::Ok());
    CloseStatistics s;
    ASSERT_EQ((*h)->Close(s), Status::Ok());
  }
  for (const std::uint32_t limit : {2u, 4u}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    auto h = CompressedFile::Create(HandleDirection::kRead, path, 0, OpenNow::kYes);
    ASSERT_TRUE(h.ok());
    KdfSettings reader = KdfSettings::Cheap();
    reader.SetLimit(limit, cheap);
    (*h)->SetKdfSettingsForTesting(reader);
    const Status keyed = (*h)->SetKey(AsBytes("key"));
    ASSERT_TRUE((*h)->kdf_cost().has_value());
    EXPECT_EQ(*(*h)->kdf_cost(), asked);
    if (limit < 4) {
      EXPECT_EQ(keyed, kKdfCostTooHigh);
      continue;
    }
    ASSERT_EQ(keyed, Status::Ok());
    MemberDescription d;
    ASSERT_EQ((*h)->GetHeader(d), Status::Ok());
    ByteSpan r;
    ASSERT_EQ((*h)->Get(r), Status::Ok());
    EXPECT_EQ(std::string(r.begin(), r.end()), "a record");
    EXPECT_EQ((*h)->Get(r), kEndOfData);
  }
}

}  // namespace
}  // namespace vesk::container
