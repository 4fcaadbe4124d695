// Fuzz target: the round trip through the compressed-file handle: any records, written into
// a compressed file (a record file in memory) and read back, come out as they went in.
//
// Input (6 bytes of options, then the records):
//   0     bits 0-2 the method (kMethods), bit 3 EBCDIC, bit 4 a fix compressed file (cx7
//         always writes text), bit 5 no file headers (zstd writes them all the same), bit 6
//         the security extension, bit 7
//         fixed blocks
//   1     records per segment (0: the default)
//   2     buffer size in KiB (0: the default)
//   3     the max block length (kBlocks)
//   4     the record separator; 5 the member separator (members are cut first)
// Checks: every Put succeeds, except 15 and 16 for a record too long for the method or the
// segment (the record is left out); reading gives every member and record back.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "container/compressed_file.hpp"
#include "fuzz_util.hpp"

namespace vesk::fuzz {
namespace {

using namespace vesk::container;
using Member = std::vector<Bytes>;

constexpr std::array<MethodCode, 7> kMethods = {MethodCode::kCx8, MethodCode::kCx7, MethodCode::kVr8, MethodCode::kAdc,
                                                MethodCode::kNdc, MethodCode::kDc8, MethodCode::kZstd};
constexpr std::array<std::int32_t, 8> kBlocks = {80, 100, 160, 512, 1000, 4095, 8192, 32760};

MemberDescription DescriptionOf(std::size_t m) {
  MemberDescription d;
  d.name = std::string("m").append(std::to_string(m));
  d.record_format = 3;
  d.origin = {0x14, 0x04};
  return d;
}

// Writes the members; returns what was written (records refused as too long left out).
std::vector<Member> Write(const std::string& path, const std::vector<Member>& members, std::uint8_t options,
                          std::int32_t max_records, std::int32_t buffer_size, std::int32_t max_block) {
  const MethodCode method = kMethods[(options & 7) % kMethods.size()];
  auto created = CompressedFile::Create(HandleDirection::kWrite, path, 0);
  FUZZ_CHECK(created.ok());
  CompressedFile& h = **created;
  if ((options & 64) != 0) FUZZ_CHECK(h.SetOption(2, 1).ok());
  CompressedFileSpec fs;
  fs.file_name = path;
  fs.record_format = method == MethodCode::kCx7 ? 3 : (options & 16) != 0 ? 1 : 0;
  if (method == MethodCode::kCx7) max_block = std::min(max_block, 4095);
  fs.record_size = fs.record_format == 0 ? max_block + 2 : max_block;
  FUZZ_CHECK(h.OpenFile(fs).ok());
  ContainerSpec cs;
  cs.code = (options & 8) != 0 ? Charset::kEbcdic : Charset::kAscii;
  cs.mode = ModeWord(method);
  cs.header_option = (options & 32) != 0 ? 0 : 1;
  cs.max_records = max_records;
  cs.buffer_size = buffer_size;
  cs.fixed_blocks = (options & 128) != 0;
  FUZZ_CHECK(h.OpenContainer(cs).ok());

  std::vector<Member> written;
  for (std::size_t m = 0; m < members.size(); ++m) {
    if (cs.header_option != 0) {
      FUZZ_CHECK(h.PutHeader(DescriptionOf(m), Defer::kYes).ok());
      FUZZ_CHECK(h.PutUserData(AsBytes("user data")).ok());
    }
    written.emplace_back();
    for (const Bytes& r : members[m]) {
      const Status s = h.Put(r);
      if (s == kRecordTooLongForMatrix || s == kRecordTooLongForSegment) continue;
      FUZZ_CHECK(s.ok());
      written.back().push_back(r);
    }
    CloseStatistics statistics;
    FUZZ_CHECK(h.CloseMember(statistics).ok());
  }
  CloseStatistics statistics;
  FUZZ_CHECK(h.Close(statistics).ok());
  return written;
}

std::vector<Member> Read(const std::string& path) {
  auto created = CompressedFile::Create(HandleDirection::kRead, path, 0);
  FUZZ_CHECK(created.ok());
  CompressedFile& h = **created;
  CompressedFileSpec fs;
  fs.file_name = path;
  FUZZ_CHECK(h.OpenFile(fs).ok());
  FUZZ_CHECK(h.OpenContainer(ContainerSpec()).ok());
  std::vector<Member> members;
  auto begin_member = [&] {
    MemberDescription d;
    const Status hs = h.GetHeader(d);
    FUZZ_CHECK(hs.ok() || hs == kNoMemberData);
    Bytes user;
    const Status us = h.GetUserData(user);
    FUZZ_CHECK(us.ok() || us == kNoMemberData);
    members.emplace_back();
  };
  begin_member();
  for (;;) {
    ByteSpan record;
    const Status s = h.Get(record);
    if (s.ok() || s == kMarkedEmptyRecord) {
      members.back().emplace_back(record.begin(), record.end());
    } else if (s == kNextMember) {
      begin_member();
    } else {
      FUZZ_CHECK(s == kEndOfData);
      break;
    }
  }
  CloseStatistics statistics;
  FUZZ_CHECK(h.Close(statistics).ok());
  return members;
}

}  // namespace
}  // namespace vesk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  if (size > 256 * 1024) return 0;
  static fuzz::MemoryFile file("vesk-fuzz-roundtrip");
  fuzz::Input input(data, size);
  const std::uint8_t options = input.Byte();
  const std::int32_t max_records = input.Byte();
  const std::int32_t buffer_size = input.Byte();
  const std::int32_t max_block = fuzz::kBlocks[input.Byte() % fuzz::kBlocks.size()];
  const std::uint8_t record_separator = input.Byte();
  const std::uint8_t member_separator = input.Byte();

  std::vector<fuzz::Member> members;
  const auto member_parts = member_separator == record_separator ? std::vector<ByteSpan>{input.Rest()}
                                                                 : fuzz::SplitAt(input.Rest(), member_separator);
  for (ByteSpan part : member_parts) {
    members.emplace_back();
    for (ByteSpan r : fuzz::SplitAt(part, record_separator)) members.back().emplace_back(r.begin(), r.end());
  }
  std::vector<fuzz::Member> written = fuzz::Write(file.path(), members, options, max_records, buffer_size, max_block);
  std::vector<fuzz::Member> back = fuzz::Read(file.path());
  const bool zstd = fuzz::kMethods[(options & 7) % fuzz::kMethods.size()] == container::MethodCode::kZstd;
  if ((options & 32) != 0 && !zstd) {
    // Without file headers the members run together (every zstd member gets one).
    fuzz::Member all;
    for (const auto& m : written) all.insert(all.end(), m.begin(), m.end());
    written = {all};
  }
  FUZZ_CHECK(back.size() == written.size());
  for (std::size_t m = 0; m < back.size(); ++m) FUZZ_CHECK(back[m] == written[m]);
  return 0;
}
