// The compressed-file handle: segment building, member changes, the order of calls, options,
// the checks of the compressed file's description, and the same-file check.
#include <gtest/gtest.h>
#include <unistd.h>

#include "container_test_util.hpp"
#include "support/system.hpp"

namespace vesk::container {
namespace {

using testing::Layout;
using testing::Member;
using testing::Text;

// Builds n one-byte records that cycle through 'a' to 'z', so record 26 repeats record 0. Records
// this small mean the record limit, not the byte budget, is what ends each segment.
Member OneByteRecords(std::size_t n) {
  Member m;
  for (std::size_t i = 0; i < n; ++i) m.push_back(Bytes{static_cast<std::uint8_t>('a' + i % 26)});
  return m;
}

// Each case writes one member and checks the record count of every segment that WalkSegments
// finds. It then reads the file back to prove that the records on each side of a segment boundary
// are neither lost nor repeated.
TEST(SegmentTest, RecordsPerSegment) {
  vesk::testing::TempDir dir;
  struct Case {
    const char* what;
    Layout layout;
    Member records;
    std::vector<std::uint32_t> counts;
  };
  Layout cx8;
  Layout adc;
  adc.mode = ModeWord(MethodCode::kAdc);
  // adc_all asks for 100000 records per segment, so its cases show the method's own limits: 4095
  // records, or 65536 bytes.
  Layout adc_all = adc;
  adc_all.max_records = 100000;
  Layout dc8;
  dc8.mode = ModeWord(MethodCode::kDc8);
  // dc8 asks for 70000 records, more than a stream segment's limit of 65535, so only that limit
  // and the 65521-byte budget end its segments: three records of 20000 fit with their lengths, and
  // a fourth would pass 65521.
  dc8.buffer_size = 65536;
  dc8.max_records = 70000;
  Layout dc8_ten = dc8;
  dc8_ten.max_records = 10;
  Layout cx8_many = cx8;
  cx8_many.max_records = 1000;  // clamped to 255
  Layout cx8_ten = cx8;
  cx8_ten.max_records = 10;
  // Worked splits: 600 records at a clamp of 255 give 255, 255 and 90. 5000 adc records give 4095
  // and 905. Five adc records of 20000 bytes give 3 (60000 bytes) and 2, because four would need
  // 80000.
  const Case cases[] = {
      {"255 one-byte records: one segment", cx8, OneByteRecords(255), {255}},
      {"the 256th starts a second", cx8, OneByteRecords(256), {255, 1}},
      {"more than 255 asked for", cx8_many, OneByteRecords(600), {255, 255, 90}},
      {"ten per segment", cx8_ten, OneByteRecords(25), {10, 10, 5}},
      {"adc by default 255", adc, OneByteRecords(300), {255, 45}},
      {"adc at most 4095", adc_all, OneByteRecords(5000), {4095, 905}},
      {"adc at most 65536 bytes", adc_all, Member(5, Bytes(20000, 'x')), {3, 2}},
      {"dc8: records, lengths and count within 65521 bytes", dc8, Member(4, Bytes(20000, 'y')), {3, 1}},
      // Each record takes 4 bytes of lengths, so 16379 empty records fill the 65521 bytes
      // of a stream segment long before its limit of 65535 records.
      {"dc8 empty records", dc8, Member(16380, Bytes()), {16379, 1}},
      {"dc8 ten per segment", dc8_ten, OneByteRecords(25), {10, 10, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout l = c.layout;
    // With no member headers, the walk finds only segment records, so counts lists segments alone.
    l.header_option = 0;
    ASSERT_EQ(testing::WriteContainer(dir.File("s"), l, {c.records}), Status::Ok());
    const auto walk = testing::WalkSegments(dir.File("s"));
    ASSERT_EQ(walk.status, Status::Ok());
    EXPECT_EQ(walk.counts, c.counts);
    const auto back = testing::ReadContainer(dir.File("s"));
    ASSERT_EQ(back.status, Status::Ok());
    EXPECT_TRUE(testing::SameMembers(back.members, std::vector<Member>{c.records}));
  }
}

// A close with no Put must still leave exactly one segment, with a count of 0, for every method.
// That segment reads back as one empty member rather than as no member.
TEST(SegmentTest, CloseWithoutRecords) {
  vesk::testing::TempDir dir;
  for (std::uint32_t mode : {ModeWord(MethodCode::kCx8), ModeWord(MethodCode::kCx7), ModeWord(MethodCode::kVr8),
                             ModeWord(MethodCode::kAdc), ModeWord(MethodCode::kNdc), ModeWord(MethodCode::kDc8)}) {
    SCOPED_TRACE(mode);
    Layout l;
    l.mode = mode;
    l.header_option = 0;
    // cx7 gets record format 3, as in the golden cx7 test. The other methods get record format 1
    // with blocks of 200 bytes.
    l.record_format = mode == ModeWord(MethodCode::kCx7) ? 3 : 1;
    l.max_block = 200;
    ASSERT_EQ(testing::WriteContainer(dir.File("e"), l, {}), Status::Ok());
    const auto walk = testing::WalkSegments(dir.File("e"));
    ASSERT_EQ(walk.status, Status::Ok());
    EXPECT_EQ(walk.counts, std::vector<std::uint32_t>{0});
    const auto back = testing::ReadContainer(dir.File("e"));
    EXPECT_EQ(back.status, Status::Ok());
    EXPECT_TRUE(testing::SameMembers(back.members, std::vector<Member>{Member{}}));
  }
  // A member with a header and no records is only its header: the event word is not 0.
  Layout l;
  // The default Layout writes member headers, so an empty member here yields a header and no
  // segment record at all. This differs from the headerless case above.
  ASSERT_EQ(testing::WriteContainer(dir.File("h"), l, {Member{}}), Status::Ok());
  const auto walk = testing::WalkSegments(dir.File("h"));
  EXPECT_EQ(walk.status, Status::Ok());
  EXPECT_EQ(walk.headers, 1);
  EXPECT_TRUE(walk.counts.empty());
}

// A change of member shows up in Get as kNextMember. Get keeps returning it until GetHeader takes
// the new header, and only then do that member's user data and records follow.
TEST(MemberTest, SixBetweenMembers) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("two");
  ASSERT_EQ(testing::WriteContainer(path, Layout(), {{Text("one"), Text("two")}, {Text("three")}}), Status::Ok());
  auto h = CompressedFile::Create(HandleDirection::kRead, path, 0, OpenNow::kYes);
  ASSERT_TRUE(h.ok());
  CompressedFile& f = **h;
  MemberDescription d;
  ASSERT_EQ(f.GetHeader(d), Status::Ok());
  EXPECT_EQ(d.name, "m0");
  ByteSpan r;
  ASSERT_EQ(f.Get(r), Status::Ok());
  EXPECT_EQ(Bytes(r.begin(), r.end()), Text("one"));
  ASSERT_EQ(f.Get(r), Status::Ok());
  EXPECT_EQ(f.Get(r), kNextMember);
  EXPECT_EQ(f.event(), HandleEvent::kNextMember);
  EXPECT_EQ(f.Get(r), kNextMember);  // again, until the header is taken
  ASSERT_EQ(f.GetHeader(d), Status::Ok());
  EXPECT_EQ(d.name, "m1");
  Bytes user;
  ASSERT_EQ(f.GetUserData(user), Status::Ok());
  EXPECT_EQ(user, Text("user data"));
  ASSERT_EQ(f.Get(r), Status::Ok());
  EXPECT_EQ(Bytes(r.begin(), r.end()), Text("three"));
  EXPECT_EQ(f.Get(r), kEndOfData);
  EXPECT_EQ(f.Get(r), kEndOfData);
  EXPECT_EQ(f.Query(351).value(), 2u);
  CloseStatistics s;
  EXPECT_EQ(f.Close(s), Status::Ok());
  // The totals cover both members: three records, and 3 + 3 + 5 = 11 bytes.
  EXPECT_EQ(s.original_records, 3u);
  EXPECT_EQ(s.original_bytes, 11u);
}

// SkipMember rejects the keys -1, 99999999 and 2147483647 as unsupported, and 12 as Internal.
// After one record, kSkipRestOfMember jumps to the next member, answering kNextMember and
// reporting the skipped member's method.
TEST(MemberTest, SkipMember) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("three");
  Layout l;
  // The extension adds trailers to each member. Reading the second member to its end shows that
  // they pass the checks even after a skip.
  l.extension = true;
  const std::vector<Member> members = {testing::MakeRecords(1, 500, 100), testing::MakeRecords(2, 5, 10),
                                       testing::MakeRecords(3, 7, 10)};
  ASSERT_EQ(testing::WriteContainer(path, l, members), Status::Ok());
  auto h = CompressedFile::Create(HandleDirection::kRead, path, 0, OpenNow::kYes);
  ASSERT_TRUE(h.ok());
  CompressedFile& f = **h;
  SkipResult skipped;
  EXPECT_EQ(f.SkipMember(-1, skipped), kPositionKeyNotSupported);
  EXPECT_EQ(f.SkipMember(99999999, skipped), kPositionKeyNotSupported);
  EXPECT_EQ(f.SkipMember(2147483647, skipped), kPositionKeyNotSupported);
  EXPECT_EQ(f.SkipMember(12, skipped), Status::Internal());
  MemberDescription d;
  ASSERT_EQ(f.GetHeader(d), Status::Ok());
  ByteSpan r;
  ASSERT_EQ(f.Get(r), Status::Ok());  // one record of the first member, then the rest skipped
  // The skip answers like a Get at a member boundary, so GetHeader must be called next before any
  // record of m1.
  EXPECT_EQ(f.SkipMember(kSkipRestOfMember, skipped), kNextMember);
  EXPECT_EQ(skipped.method, ModeWord(MethodCode::kCx8));
  ASSERT_EQ(f.GetHeader(d), Status::Ok());
  EXPECT_EQ(d.name, "m1");
  Member second;
  Status s;
  while ((s = f.Get(r)).ok()) second.emplace_back(r.begin(), r.end());
  EXPECT_EQ(s, kNextMember);  // the trailers passed the checks under split tolerance
  EXPECT_EQ(second, members[1]);
  ASSERT_EQ(f.GetHeader(d), Status::Ok());
  // From the header of the last member there is no next member, so the skip runs to the end of the
  // data.
  EXPECT_EQ(f.SkipMember(kSkipRestOfMember, skipped), kEndOfData);
  CloseStatistics stats;
  EXPECT_EQ(f.Close(stats), Status::Ok());
}

// NextRecord drops whatever is left of the current segment, so the next Get yields the first
// record of the following segment: records 0, 3 and 6 here. At the member's last segment it
// answers kNextMember, and at the file's last it answers kEndOfData.
TEST(MemberTest, NextRecordPassesOverTheRestOfASegment) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("next");
  Layout l;
  l.max_records = 3;
  const Member first = testing::MakeRecords(21, 7, 30);  // segments of 3, 3 and 1 records
  ASSERT_EQ(testing::WriteContainer(path, l, {first, {testing::Text("last")}}), Status::Ok());
  auto h = CompressedFile::Create(HandleDirection::kRead, path, 0, OpenNow::kYes);
  ASSERT_TRUE(h.ok());
  ByteSpan r;
  ASSERT_EQ((*h)->Get(r), Status::Ok());
  EXPECT_EQ(Bytes(r.begin(), r.end()), first[0]);
  ASSERT_EQ((*h)->NextRecord(), Status::Ok());  // the second segment
  ASSERT_EQ((*h)->Get(r), Status::Ok());
  EXPECT_EQ(Bytes(r.begin(), r.end()), first[3]);
  ASSERT_EQ((*h)->NextRecord(), Status::Ok());
  ASSERT_EQ((*h)->Get(r), Status::Ok());
  EXPECT_EQ(Bytes(r.begin(), r.end()), first[6]);
  EXPECT_EQ((*h)->NextRecord(), kNextMember);
  MemberDescription d;
  ASSERT_EQ((*h)->GetHeader(d), Status::Ok());
  ASSERT_EQ((*h)->Get(r), Status::Ok());
  EXPECT_EQ(Bytes(r.begin(), r.end()), testing::Text("last"));
  EXPECT_EQ((*h)->NextRecord(), kEndOfData);
}

TEST(MemberTest, MethodChangeWithinAMember) {
  // Segments of two methods in one member (as another writer may produce them): Get answers
  // 6 once, QueryMethod names the new method, and the records go on.
  MemoryBlocks blocks;
  {
    // Without member headers, only the change of method between the two segments can produce the
    // kNextMember that Get answers below.
    WriteSettings ws;
    ws.header_option = 0;
    auto c = Container::OpenForWriting(blocks, ws);
    ASSERT_TRUE(c.ok());
    auto cx8 = OpenMethod(ModeWord(MethodCode::kCx8), Charset::kAscii, Direction::kCompress);
    auto vr8 = OpenMethod(ModeWord(MethodCode::kVr8), Charset::kAscii, Direction::kCompress);
    ASSERT_TRUE(cx8.ok() && vr8.ok());
    // Each method codes its own two-record segment. The segment record carries that method's code,
    // the count 2 and the order flag set by Compress, and WriteSegment stores them with the coded
    // bytes.
    for (Method* m : {cx8->get(), vr8->get()}) {
      Segment seg;
      seg.Add(Text("record of "));
      seg.Add(Text(m->code() == MethodCode::kCx8 ? "cx8" : "vr8"));
      Bytes coded;
      SegmentHeader header;
      ASSERT_EQ(m->Compress(seg, coded, header), Status::Ok());
      SegmentRecord record;
      record.method = m->code();
      record.count = 2;
      record.order_flag = header.sorted;
      ASSERT_EQ((*c)->WriteSegment(record, coded), Status::Ok());
    }
    ASSERT_EQ((*c)->CloseFile(), Status::Ok());
  }
  vesk::testing::TempDir dir;
  const std::string path = dir.File("switch");
  // The blocks are gathered in memory and then joined into a file, so the handle reads them like
  // any other container on disk.
  vesk::testing::WriteFileBytes(path, blocks.Joined());
  auto h = CompressedFile::Create(HandleDirection::kRead, path, 0, OpenNow::kYes);
  ASSERT_TRUE(h.ok());
  CompressedFile& f = **h;
  ByteSpan r;
  ASSERT_EQ(f.Get(r), Status::Ok());
  ASSERT_EQ(f.Get(r), Status::Ok());
  EXPECT_EQ(Bytes(r.begin(), r.end()), Text("cx8"));
  // kNextMember is answered once, at the boundary where the method changes. The next two Gets
  // return the vr8 records.
  EXPECT_EQ(f.Get(r), kNextMember);
  EXPECT_EQ(f.QueryMethod(0), ModeWord(MethodCode::kVr8));
  EXPECT_EQ(f.QueryMethod(5), 5u);
  ASSERT_EQ(f.Get(r), Status::Ok());
  ASSERT_EQ(f.Get(r), Status::Ok());
  EXPECT_EQ(Bytes(r.begin(), r.end()), Text("vr8"));
  EXPECT_EQ(f.method(), MethodCode::kVr8);
  EXPECT_EQ(f.Get(r), kEndOfData);
}

// The handle allows each call only in the state it expects, and a call out of order returns
// Internal. OpenFile and OpenContainer come first, then the header, attributes and user data, then
// the records.
TEST(HandleTest, OrderOfCalls) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("order");
  // An out-of-range direction is refused by Create itself, before any handle exists.
  EXPECT_EQ(CompressedFile::Create(static_cast<HandleDirection>(5), path, 0).status(), kInvalidDirection);
  auto created = CompressedFile::Create(HandleDirection::kWrite, path, 0);
  ASSERT_TRUE(created.ok());
  CompressedFile& w = **created;
  EXPECT_EQ(w.Put(Text("x")), Status::Internal());  // no container yet
  EXPECT_EQ(w.PutHeader(testing::DescriptionOf("n"), Defer::kYes), Status::Internal());
  CompressedFileSpec fs;
  fs.file_name = path;
  // A var_2b record of 1002 bytes leaves a block of 1000 after the 2-byte prefix, and
  // max_block_length confirms this below.
  fs.record_size = 1002;
  ASSERT_EQ(w.OpenFile(fs), Status::Ok());
  EXPECT_EQ(w.state(), kStateCreated | kStateFileOpen);
  EXPECT_EQ(w.OpenFile(fs), Status::Internal());
  ASSERT_EQ(w.OpenContainer(ContainerSpec()), Status::Ok());
  EXPECT_EQ(w.OpenContainer(ContainerSpec()), Status::Internal());
  EXPECT_EQ(w.max_block_length(), 1000u);
  EXPECT_EQ(w.PutAttributes({}, Defer::kYes), Status::Internal());  // before the header
  EXPECT_EQ(w.PutUserData({}), Status::Internal());
  ASSERT_EQ(w.PutHeader(testing::DescriptionOf("n"), Defer::kYes), Status::Ok());
  EXPECT_EQ(w.PutHeader(testing::DescriptionOf("n"), Defer::kYes), Status::Internal());
  // With Defer::kYes the header stays incomplete until PutAttributes and PutUserData follow, so
  // Put is refused until then.
  EXPECT_EQ(w.Put(Text("x")), Status::Internal());  // the header is not complete
  ASSERT_EQ(w.PutAttributes(Bytes(3, 1), Defer::kYes), Status::Ok());
  ASSERT_EQ(w.PutUserData({}), Status::Ok());
  ASSERT_EQ(w.Put(Text("x")), Status::Ok());
  // Every step adds one state bit. The full set here shows that each phase was passed in order.
  EXPECT_EQ(w.state(), kStateCreated | kStateFileOpen | kStateContainerOpen | kStateHeader | kStateAttributes |
                           kStateUserData | kStateData);
  EXPECT_EQ(w.PutHeader(testing::DescriptionOf("n"), Defer::kYes), Status::Internal());  // member not closed
  ByteSpan r;
  EXPECT_EQ(w.Get(r), Status::Internal());
  CloseStatistics s;
  ASSERT_EQ(w.CloseMember(s), Status::Ok());
  EXPECT_EQ(s.member_records, 1u);
  // CloseMember clears only the member bits, which leaves the container open for another member or
  // for Close.
  EXPECT_EQ(w.state(), kStateCreated | kStateFileOpen | kStateContainerOpen);
  ASSERT_EQ(w.Close(s), Status::Ok());
  EXPECT_EQ(w.Put(Text("x")), Status::Internal());
  // After Close, the handle accepts neither records nor a second Close.
  EXPECT_EQ(w.Close(s), Status::Internal());

  auto reading = CompressedFile::Create(HandleDirection::kRead, path, 0, OpenNow::kYes);
  ASSERT_TRUE(reading.ok());
  CompressedFile& rd = **reading;
  // A read handle refuses the write calls, whatever its state.
  EXPECT_EQ(rd.Put(Text("x")), Status::Internal());
  EXPECT_EQ(rd.CloseMember(s), Status::Internal());
  MemberDescription d;
  ASSERT_EQ(rd.GetHeader(d), Status::Ok());
  Bytes attributes;
  EXPECT_EQ(rd.GetAttributes(attributes), Status::Ok());
  EXPECT_EQ(attributes, Bytes(3, 1));
  EXPECT_EQ(rd.GetAttributes(attributes), Status::Internal());  // once per member
  ASSERT_EQ(rd.Get(r), Status::Ok());
  EXPECT_EQ(rd.GetUserData(attributes), Status::Internal());  // data phase begun
}

// On reading, GetHeader and GetUserData cut their results to the size limit they are given.
TEST(HandleTest, HeaderCalls) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("header");
  {
    auto h = testing::OpenForWriting(path, Layout());
    ASSERT_TRUE(h.ok());
    MemberDescription d = testing::DescriptionOf("a rather long name");
    d.origin = {0x01, 0x01};  // attributes of IBM OS-MVS are not understood here
    ASSERT_EQ((*h)->PutHeader(d, Defer::kYes), Status::Ok());
    // The writer accepts the attributes. The reader reports none for this origin, as checked
    // below.
    EXPECT_EQ((*h)->PutAttributes(Bytes(44, 7), Defer::kYes), Status::Ok());
    ASSERT_EQ((*h)->PutUserData(Text("0123456789")), Status::Ok());
    CloseStatistics s;
    ASSERT_EQ((*h)->Close(s), Status::Ok());
  }
  auto h = CompressedFile::Create(HandleDirection::kRead, path, 0, OpenNow::kYes);
  ASSERT_TRUE(h.ok());
  MemberDescription d;
  ASSERT_EQ((*h)->GetHeader(d, 5), Status::Ok());
  // With a limit of 5, one byte goes to the NUL, so four characters of the name remain.
  EXPECT_EQ(d.name, "a ra");  // cut to the buffer, room kept for the NUL
  EXPECT_EQ(d.origin, (std::array<std::uint8_t, 2>{0x01, 0x01}));
  Bytes a;
  EXPECT_EQ((*h)->GetAttributes(a), kNoMemberData);
  Bytes u;
  ASSERT_EQ((*h)->GetUserData(u, 4), Status::Ok());
  EXPECT_EQ(u, Text("0123"));
  ByteSpan r;
  EXPECT_EQ((*h)->Get(r), kEndOfData);
}

// With header_option 0, PutHeader and PutUserData are still needed in the order of calls and still
// succeed, but nothing of them is written. The reader therefore finds no header and no user data.
TEST(HandleTest, WithoutHeaders) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("noheader");
  {
    Layout l;
    l.header_option = 0;
    auto h = testing::OpenForWriting(path, l);
    ASSERT_TRUE(h.ok());
    ASSERT_EQ((*h)->PutHeader(testing::DescriptionOf("ignored"), Defer::kNo), Status::Ok());
    ASSERT_EQ((*h)->PutUserData({}), Status::Ok());
    ASSERT_EQ((*h)->Put(Text("r")), Status::Ok());
    CloseStatistics s;
    ASSERT_EQ((*h)->Close(s), Status::Ok());
  }
  EXPECT_EQ(testing::WalkSegments(path).headers, 0);
  auto h = CompressedFile::Create(HandleDirection::kRead, path, 0, OpenNow::kYes);
  ASSERT_TRUE(h.ok());
  MemberDescription d;
  EXPECT_EQ((*h)->GetHeader(d), kNoMemberData);
  Bytes u;
  EXPECT_EQ((*h)->GetUserData(u), kNoMemberData);
  ByteSpan r;
  ASSERT_EQ((*h)->Get(r), Status::Ok());
  EXPECT_EQ(Bytes(r.begin(), r.end()), Text("r"));
}

// GetCopy fills a caller's buffer. A longer record is cut to the buffer size, with length set to 4
// and kRecordCut answered. The rest of that record, "ef", is dropped, as the next call yields
// "xy".
TEST(HandleTest, GetCopy) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("copy");
  ASSERT_EQ(testing::WriteContainer(path, Layout(), {{Text("abcdef"), Text("xy")}}), Status::Ok());
  auto h = CompressedFile::Create(HandleDirection::kRead, path, 0, OpenNow::kYes);
  ASSERT_TRUE(h.ok());
  std::uint8_t buffer[4] = {};
  std::size_t length = 0;
  EXPECT_EQ((*h)->GetCopy(buffer, length), kRecordCut);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(Bytes(buffer, buffer + 4), Text("abcd"));
  EXPECT_EQ((*h)->GetCopy(buffer, length), Status::Ok());
  EXPECT_EQ(Bytes(buffer, buffer + length), Text("xy"));
  EXPECT_EQ((*h)->GetCopy(buffer, length), kEndOfData);
}

// SetOption checks both its key and its value before any file is opened. The container's method is
// then checked against the block length that the file gives.
TEST(HandleTest, OptionsKeysAndMethods) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("options");
  auto created = CompressedFile::Create(HandleDirection::kWrite, path, 0);
  ASSERT_TRUE(created.ok());
  CompressedFile& h = **created;
  EXPECT_EQ(h.SetOption(1, 0x30), kMalformedValue);
  EXPECT_EQ(h.SetOption(2, 2), kMalformedValue);
  EXPECT_EQ(h.SetOption(3, 1), kUnknownKeyword);
  EXPECT_EQ(h.SetOption(1, 0x10), Status::Ok());
  CompressedFileSpec fs;
  fs.file_name = path;
  fs.record_size = 5002;
  // 5002 bytes leave a block of 5000, above the 4095 that cx7 allows, so that mode fails while adc
  // succeeds.
  ASSERT_EQ(h.OpenFile(fs), Status::Ok());
  ContainerSpec cs;
  cs.mode = 5;
  EXPECT_EQ(h.OpenContainer(cs), kMethodNotSupported);
  cs.mode = ModeWord(MethodCode::kCx7);  // characters allow blocks of at most 4095
  EXPECT_EQ(h.OpenContainer(cs), kNegativeLength);
  cs.mode = 0x33;  // no crypt mode 0x30
  EXPECT_EQ(h.OpenContainer(cs), kMethodNotSupported);
  cs.mode = ModeWord(MethodCode::kAdc);
  ASSERT_EQ(h.OpenContainer(cs), Status::Ok());
  // The adc container opens with CryptMode::kOwn and no key, so Put fails its key check until
  // SetKey succeeds.
  EXPECT_EQ(h.crypt_mode(), CryptMode::kOwn);
  EXPECT_EQ(h.Put(Text("x")), kKeyCheckFailed);  // a crypt mode without a key
  EXPECT_EQ(h.SetKey({}), kKeyCheckFailed);      // no cipher takes an empty key
  // Key lengths are bounded: the empty key and a 256-byte key fail, and the 8-byte one passes.
  EXPECT_EQ(h.SetKey(Bytes(256, 'k')), kKeyCheckFailed);
  EXPECT_EQ(h.SetKey(Text("password")), Status::Ok());
  EXPECT_TRUE(h.key_set());
  EXPECT_EQ(h.crypt_mode(), CryptMode::kOwn);
  ASSERT_EQ(h.PutHeader(MemberDescription(), Defer::kNo), Status::Ok());
  EXPECT_EQ(h.SetKey(Text("another")), Status::Internal());  // the key comes before the first member

  // The handle created with defaults here is expected, per the check below, to refuse a key.
  auto cx8 = CompressedFile::Create(HandleDirection::kWrite, dir.File("cx8"), 0, OpenNow::kYes);
  ASSERT_TRUE(cx8.ok());
  EXPECT_EQ((*cx8)->SetKey(Text("password")), kKeyCheckFailed);  // only adc and ndc take a key
}

// Format 0 (var_2b) loses 2 bytes to the prefix, so record sizes 82 to 32762 give blocks of 80 to
// 32760. Format 1 takes 80 to 32760 as given. Block sizes run from 80 to 65532.
TEST(HandleTest, CompressedFileChecks) {
  vesk::testing::TempDir dir;
  struct Case {
    const char* what;
    HandleDirection direction;
    CompressedFileSpec spec;
    Status expected;
  };
  auto spec = [&](std::int32_t format, std::int32_t size, std::int32_t block_size = 0) {
    CompressedFileSpec s;
    s.file_name = dir.File("checks");
    s.record_format = format;
    s.record_size = size;
    s.block_size = block_size;
    return s;
  };
  CompressedFileSpec organisation = spec(0, 1000);
  organisation.organisation = 2;
  const Case cases[] = {
      {"var_2b 80 is a block of 78", HandleDirection::kWrite, spec(0, 80), kCompressedFileRecordSizeInvalid},
      {"var_2b 82", HandleDirection::kWrite, spec(0, 82), Status::Ok()},
      {"var_2b 32762", HandleDirection::kWrite, spec(0, 32762), Status::Ok()},
      {"var_2b 32763", HandleDirection::kWrite, spec(0, 32763), kCompressedFileRecordSizeInvalid},
      {"fix 80", HandleDirection::kWrite, spec(1, 80), Status::Ok()},
      {"fix 79", HandleDirection::kWrite, spec(1, 79), kCompressedFileRecordSizeInvalid},
      {"fix 32760", HandleDirection::kWrite, spec(1, 32760), Status::Ok()},
      {"text", HandleDirection::kWrite, spec(3, 4095), Status::Ok()},
      {"undefined", HandleDirection::kWrite, spec(2, 1000), kCompressedFileFormatNotSupported},
      {"block size 79", HandleDirection::kWrite, spec(0, 1000, 79), kCompressedFileBlockSizeOutOfRange},
      {"block size 65532", HandleDirection::kWrite, spec(0, 1000, 65532), Status::Ok()},
      {"block size 65533", HandleDirection::kWrite, spec(0, 1000, 65533), kCompressedFileBlockSizeOutOfRange},
      {"organisation on input", HandleDirection::kRead, organisation, kCompressedFileNotSequential},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A read handle opens an existing file, so 100 zero bytes are written before the organisation
    // check runs.
    if (c.direction == HandleDirection::kRead) vesk::testing::WriteFileBytes(c.spec.file_name, Bytes(100, 0));
    auto h = CompressedFile::Create(c.direction, c.spec.file_name, 0);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ((*h)->OpenFile(c.spec), c.expected);
  }
}

TEST(HandleTest, NotAContainer) {
  vesk::testing::TempDir dir;
  struct Case {
    const char* what;
    Bytes file;
    Status expected;
  };
  Bytes header_only = testing::Text("0A2");
  header_only.push_back(0x01);
  header_only.resize(100, 'x');
  // A 66-byte block whose byte 8 picks the kind of split part: 02 gives type 2, 01 gives type 1,
  // and 03 is not recognised, so the file is not a compressed file.
  Bytes split = testing::Hex("00 40 80 04 00 20 71 00 02 00 00 00 00");
  AppendBytes(split, testing::Text("SPLIT"));
  split.resize(66, 0);
  Bytes split1 = split;
  split1.at(8) = 1;
  Bytes split3 = split;
  split3.at(8) = 3;
  const Case cases[] = {
      {"text", Bytes(100, 'z'), kNotCompressedFile},
      {"a header without blocks", header_only, kHeaderWithoutBlocks},
      {"split part 2", split, kSplitPartType2},
      {"split part 1", split1, kSplitPartType1},
      {"split part of unknown kind", split3, kNotCompressedFile},
      {"too short for detection", Bytes(10, 0), kNotCompressedFile},
  };
  // The same path is written again for each case, so each status comes only from that case's
  // bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vesk::testing::WriteFileBytes(dir.File("bad"), c.file);
    EXPECT_EQ(testing::ReadContainer(dir.File("bad")).status, c.expected);
  }
}

// Created with OpenNow::kYes and no spec, the handle opens with defaults and takes Put at once.
// One hundred records then fill more than one 510-byte block.
TEST(HandleTest, CreateWithDefaults) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("defaults");
  {
    auto h = CompressedFile::Create(HandleDirection::kWrite, path, 0, OpenNow::kYes);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ((*h)->max_block_length(), 510u);  // var_2b records of 512 bytes
    for (const Bytes& r : testing::MakeRecords(3, 100, 80)) ASSERT_EQ((*h)->Put(r), Status::Ok());
    CloseStatistics s;
    ASSERT_EQ((*h)->Close(s), Status::Ok());
    EXPECT_EQ(s.original_records, 100u);
    EXPECT_GT(s.blocks, 1u);
  }
  const auto back = testing::ReadContainer(path);
  ASSERT_EQ(back.status, Status::Ok());
  EXPECT_TRUE(testing::SameMembers(back.members, std::vector<Member>{testing::MakeRecords(3, 100, 80)}));
}

// SameFile answers kSameFile when two names reach one file, and Ok otherwise. The paths are
// resolved, so "./", a difference of case or a hard link still match.
TEST(HandleTest, SameFile) {
  vesk::testing::TempDir dir;
  const std::string a = dir.File("a.dat");
  vesk::testing::WriteFileBytes(a, Bytes(3, 1));
  vesk::testing::WriteFileBytes(dir.File("b.dat"), Bytes(3, 1));
  // The hard link must exist for the two-name check, so a failure to make it stops the test.
  ASSERT_EQ(link(a.c_str(), dir.File("hard").c_str()), 0);
  EXPECT_EQ(SameFile(a, a), kSameFile);
  EXPECT_EQ(SameFile(a, dir.path() + "/./a.dat"), kSameFile);
  EXPECT_EQ(SameFile(a, dir.File("A.DAT")), kSameFile);  // full paths compare without case
  EXPECT_EQ(SameFile(a, dir.File("hard")), kSameFile);   // one file under two names
  EXPECT_EQ(SameFile(a, dir.File("b.dat")), Status::Ok());
  EXPECT_EQ(SameFile("", ""), Status::Ok());  // standard streams
  EXPECT_EQ(SameFile(a, " "), Status::Ok());
}

// Byte counts are split at 2000000000: 4999999999 = 2 × 2000000000 + 999999999. 1999999999 stays
// below one unit, and 2000000000 leaves no remainder.
TEST(HandleTest, SplitByteCounts) {
  EXPECT_EQ(SplitQuotient(4999999999ull), 2u);
  EXPECT_EQ(SplitRemainder(4999999999ull), 999999999u);
  EXPECT_EQ(SplitQuotient(1999999999ull), 0u);
  EXPECT_EQ(SplitRemainder(2000000000ull), 0u);
}

}  // namespace
}  // namespace vesk::container
