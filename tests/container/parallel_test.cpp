// Segments coded and decoded by workers: the compressed file and the records handed out are
// the same for every number of threads, and so are the statuses and the records released
// before a damaged segment.
//
// This program is linked with bench/fixed_clock.cpp, which stops the clocks and fixes the
// machine word and the random generator: the container's time, segment sequence, machine
// word and AES salt are then the same in every write, so that two writes can be compared
// byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "container/compressed_file.hpp"
#include "container_test_util.hpp"
#include "testing/test_util.hpp"

namespace vesk::container::testing {
namespace {

using vesk::testing::ReadFileBytes;
using vesk::testing::TempDir;
using vesk::testing::WriteFileBytes;

constexpr std::int32_t kThreadCounts[] = {1, 2, 3, 8};

struct Case {
  const char* name;
  std::uint32_t mode;
  Charset code;
  const char* key;
  bool extension;
  std::int32_t effort = 0;  // every worker codes with the handle's settings
};

// Every method in both character sets; adc and ndc with each cipher; the security extension
// (trailers whose counts are compared with the records handed out) with and without AES.
constexpr Case kCases[] = {
    {"cx8", ModeWord(MethodCode::kCx8), Charset::kAscii, "", false},
    {"cx8_ebcdic_extension", ModeWord(MethodCode::kCx8), Charset::kEbcdic, "", true},
    {"cx7", ModeWord(MethodCode::kCx7), Charset::kAscii, "", false},
    {"cx7_ebcdic", ModeWord(MethodCode::kCx7), Charset::kEbcdic, "", false},
    {"vr8", ModeWord(MethodCode::kVr8), Charset::kAscii, "", false},
    {"vr8_ebcdic", ModeWord(MethodCode::kVr8), Charset::kEbcdic, "", false},
    {"adc", ModeWord(MethodCode::kAdc), Charset::kAscii, "", false},
    {"adc_ebcdic_extension", ModeWord(MethodCode::kAdc), Charset::kEbcdic, "", true},
    {"adc_own", ModeWord(MethodCode::kAdc) | 0x10, Charset::kAscii, "own key", false},
    {"adc_aes", ModeWord(MethodCode::kAdc) | 0x20, Charset::kAscii, "aes key", false},
    {"adc_effort1", ModeWord(MethodCode::kAdc), Charset::kAscii, "", false, 1},
    {"adc_effort3_aes", ModeWord(MethodCode::kAdc) | 0x20, Charset::kAscii, "aes key", false, 3},
    {"ndc", ModeWord(MethodCode::kNdc), Charset::kAscii, "", false},
    {"ndc_aes_ebcdic", ModeWord(MethodCode::kNdc) | 0x20, Charset::kEbcdic, "aes key", false},
    {"dc8", ModeWord(MethodCode::kDc8), Charset::kAscii, "", false},
    {"dc8_ebcdic", ModeWord(MethodCode::kDc8), Charset::kEbcdic, "", false},
};

// Three members of different sizes, the middle one small; enough data for several batches
// of segments in flight.
std::vector<Member> Members() {
  return {MakeRecords(11, 1800, 240), MakeRecords(12, 7, 40), MakeRecords(13, 1200, 160)};
}

Layout LayoutOf(const Case& c, std::int32_t threads) {
  Layout l;
  l.mode = c.mode;
  l.code = c.code;
  l.key = c.key;
  l.extension = c.extension;
  l.effort = c.effort;
  if (c.mode == ModeWord(MethodCode::kCx7)) {
    l.max_block = 4000;  // characters in text lines
    l.record_format = 3;
  }
  l.threads = threads;
  return l;
}

class ThreadsTest : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadsTest, SameBytesAndRecordsForEveryThreadCount) {
  const Case& c = GetParam();
  const std::vector<Member> members = Members();
  TempDir dir;
  Bytes reference;
  for (const std::int32_t threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    const std::string path = dir.File("c" + std::to_string(threads));
    ASSERT_EQ(WriteContainer(path, LayoutOf(c, threads), members), Status::Ok());
    const Bytes written = ReadFileBytes(path);
    if (threads == 1) {
      reference = written;
    } else {
      EXPECT_TRUE(written == reference) << "the compressed file differs from the one of threads=1";
    }
    const ReadBack back = ReadContainer(path, 0, c.key, 9 - threads);
    ASSERT_EQ(back.status, Status::Ok());
    EXPECT_TRUE(SameMembers(back.members, members));
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, ThreadsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Records handed out until the first status other than 0, 3 and 6, and that status.
struct Released {
  Status status;
  std::vector<Bytes> records;
};

Released ReadUntilError(const std::string& path, const std::string& key, std::int32_t threads) {
  Released out;
  Reader reader = OpenForReading(path, key, threads);
  if (reader.handle == nullptr) {
    out.status = reader.status;
    return out;
  }
  CompressedFile& h = *reader.handle;
  Status s = reader.status;
  while (s.ok() || s == kNextMember || s == kMarkedEmptyRecord) {
    ByteSpan r;
    s = h.Get(r);
    if (s.ok() || s == kMarkedEmptyRecord) out.records.emplace_back(r.begin(), r.end());
  }
  out.status = s;
  CloseStatistics statistics;
  (void)h.Close(statistics);
  return out;
}

TEST(ThreadsDamageTest, SameStatusAndPrefixForEveryThreadCount) {
  // A byte changed in the middle of the file: every thread count reports the same status
  // and hands out the same records before it, none of the damaged segment or after it.
  struct Damage {
    const char* name;
    std::uint32_t mode;
    const char* key;
  };
  const Damage kDamages[] = {{"adc", ModeWord(MethodCode::kAdc), ""},
                             {"adc_aes", ModeWord(MethodCode::kAdc) | 0x20, "aes key"},
                             {"cx8", ModeWord(MethodCode::kCx8), ""},
                             {"dc8", ModeWord(MethodCode::kDc8), ""}};
  const Member records = MakeRecords(21, 3000, 200);
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    TempDir dir;
    const std::string path = dir.File("damaged");
    Layout l;
    l.mode = d.mode;
    l.key = d.key;
    ASSERT_EQ(WriteContainer(path, l, {records}), Status::Ok());
    Bytes bytes = ReadFileBytes(path);
    for (const std::size_t at : {bytes.size() / 2, bytes.size() / 3}) {
      SCOPED_TRACE(at);
      Bytes changed = bytes;
      changed[at] ^= 0x10;
      WriteFileBytes(path, changed);
      const Released one = ReadUntilError(path, d.key, 1);
      EXPECT_FALSE(one.status.ok());
      EXPECT_LT(one.records.size(), records.size());
      for (std::size_t i = 0; i < one.records.size(); ++i) ASSERT_EQ(one.records[i], records[i]) << i;
      for (const std::int32_t threads : {2, 3, 8}) {
        const Released many = ReadUntilError(path, d.key, threads);
        EXPECT_EQ(many.status, one.status) << threads;
        EXPECT_EQ(many.records.size(), one.records.size()) << threads;
        EXPECT_TRUE(many.records == one.records) << threads;
      }
    }
  }
}

TEST(ThreadsAppendTest, AddedMembersAreTheSameForEveryThreadCount) {
  const Member first = MakeRecords(31, 900, 200);
  const Member added = MakeRecords(32, 1500, 200);
  for (const std::uint32_t mode : {ModeWord(MethodCode::kCx8), ModeWord(MethodCode::kAdc)}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    Bytes reference;
    for (const std::int32_t threads : kThreadCounts) {
      const std::string path = dir.File("a" + std::to_string(threads));
      Layout l;
      l.mode = mode;
      ASSERT_EQ(WriteContainer(path, l, {first}), Status::Ok());
      l.direction = HandleDirection::kAppend;
      l.threads = threads;
      ASSERT_EQ(WriteContainer(path, l, {added}), Status::Ok());
      const Bytes written = ReadFileBytes(path);
      if (threads == 1) reference = written;
      EXPECT_TRUE(written == reference) << threads;
      const ReadBack back = ReadContainer(path, 0, {}, threads);
      ASSERT_EQ(back.status, Status::Ok());
      EXPECT_TRUE(SameMembers(back.members, {first, added}));
    }
  }
}

// What a reader meets, call by call: the members skipped at their start (every second one),
// the statuses of Get and NextRecord, and the records.
std::vector<std::string> Trace(const std::string& path, std::int32_t threads) {
  std::vector<std::string> log;
  Reader reader = OpenForReading(path, {}, threads);
  if (reader.handle == nullptr) return {"create " + std::to_string(reader.status.raw())};
  CompressedFile& h = *reader.handle;
  Status s = reader.status;
  int member = 0;
  int gets = 0;
  std::uint32_t headers = h.container() != nullptr ? h.container()->member_count() : 0;
  while (s.ok() || s == kNextMember || s == kMarkedEmptyRecord) {
    if (s == kNextMember && h.container()->member_count() != headers) {
      headers = h.container()->member_count();
      MemberDescription d;
      log.push_back("header " + std::to_string(h.GetHeader(d).raw()) + " " + d.name);
      if (++member % 2 == 1) {
        SkipResult skipped;
        s = h.SkipMember(kSkipRestOfMember, skipped);
        log.push_back("skip " + std::to_string(s.raw()) + " method " + std::to_string(skipped.method));
        continue;
      }
    }
    if (s == kNextMember) log.push_back("method " + std::to_string(h.QueryMethod(0)));
    ByteSpan r;
    // Now and then the rest of a segment is passed over.
    s = ++gets % 97 == 0 ? h.NextRecord() : h.Get(r);
    log.push_back(std::to_string(s.raw()) + " " + std::string(r.begin(), r.end()));
  }
  CloseStatistics statistics;
  log.push_back("close " + std::to_string(h.Close(statistics).raw()) + " " +
                std::to_string(statistics.original_records));
  return log;
}

TEST(ThreadsCallsTest, SkipNextRecordAndMethodChangesAsWithOneThread) {
  // Five members with headers, then members added without a header in other methods (read
  // as a method change within the last member), then one more with a header.
  TempDir dir;
  const std::string path = dir.File("mixed");
  Layout l;
  l.mode = ModeWord(MethodCode::kAdc);
  std::vector<Member> members;
  for (std::uint32_t m = 0; m < 5; ++m) members.push_back(MakeRecords(40 + m, 300 + 250 * m, 120));
  ASSERT_EQ(WriteContainer(path, l, members), Status::Ok());
  l.direction = HandleDirection::kAppend;
  l.header_option = 0;
  for (const std::uint32_t mode :
       {ModeWord(MethodCode::kCx8), ModeWord(MethodCode::kDc8), ModeWord(MethodCode::kVr8)}) {
    l.mode = mode;
    ASSERT_EQ(WriteContainer(path, l, {MakeRecords(50 + mode, 700, 90)}), Status::Ok());
  }
  l.header_option = 1;
  l.mode = ModeWord(MethodCode::kNdc);
  ASSERT_EQ(WriteContainer(path, l, {MakeRecords(60, 500, 100)}), Status::Ok());

  const std::vector<std::string> one = Trace(path, 1);
  ASSERT_GT(one.size(), 100u);
  for (const std::int32_t threads : {2, 3, 8}) {
    const std::vector<std::string> many = Trace(path, threads);
    ASSERT_EQ(many.size(), one.size()) << threads;
    for (std::size_t i = 0; i < one.size(); ++i) ASSERT_EQ(many[i], one[i]) << threads << " call " << i;
  }
}

}  // namespace
}  // namespace vesk::container::testing
