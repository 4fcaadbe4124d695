// Fuzz target: the container reader over whole compressed files, binary and character
// representation alike: through the compressed-file handle (which detects the layout), or
// over a record file opened in a given format without detection.
//
// Input: byte 0 the options, bytes 1-2 the record size of a fix file, then the file.
//   bits 0-1  0 the handle; 1 var_2b, 2 fix, 3 text records without detection
//   bit 2     repair block checksums of a var_2b file (so that changed blocks get past them)
//   bit 3     info level 2 (trailer counters not compared)
//   bit 4     split tolerance
//   bit 5     handle: pass over the rest of each member after its first record (SkipMember)
//   bit 6     handle: go on with the next segment after a member's first record (NextRecord)
//   bit 7     handle: records copied into a 100-byte buffer (GetCopy); text: LF lines
// Through the handle, byte 1 bit 0 sets the key kFuzzKey (the seeds' encrypted containers use
// it, with the cheap key derivation of KdfSettings::Cheap()), so that the own cipher's and
// AES's segment headers, tags and trailers are reached past a right key.
// Checks: the handle never answers -1 to calls in the right order; no copy passes its buffer.
#include <memory>

#include "container/block_io.hpp"
#include "container/compressed_file.hpp"
#include "container/container.hpp"
#include "fuzz_util.hpp"
#include "methods/dc8_method.hpp"
#include "methods/method.hpp"
#include "recordio/record_file.hpp"
#include "support/checksum.hpp"

namespace vesk::fuzz {
namespace {

using namespace vesk::container;

// Puts the right checksum into every checked block of a var_2b file, as the writer would
// (the member start marker in byte 4 is not covered).
void RepairChecksums(Bytes& file) {
  std::size_t at = 0;
  while (at + 2 <= file.size()) {
    const std::size_t record = ReadBe16(&file[at]);
    if (record < 2 || at + record > file.size()) break;
    std::uint8_t* d = file.data() + at + 2;
    const std::size_t length = record - 2;
    at += record;
    if (length < 6) continue;
    const std::size_t l = std::min<std::size_t>(std::size_t{ReadBe16(d)} + 2, length);
    const std::uint16_t word = ReadBe16(d + 2);
    if (l < 6 || (word & 0x8000) == 0) continue;
    Bytes block(d, d + l);
    if ((word & 0x7FFF) == 4 && (block[4] == 1 || block[4] == 2)) block[4] = 0;
    WriteBe16(d + l - 2, BlockChecksum(block));
  }
}

void ReadThroughHandle(const std::string& path, std::uint8_t options, bool keyed) {
  auto created = CompressedFile::Create(HandleDirection::kRead, path, (options & 8) != 0 ? 2 : 0);
  FUZZ_CHECK(created.ok());
  CompressedFile& h = **created;
  if ((options & 16) != 0) FUZZ_CHECK(h.SetOption(2, 3).ok());
  CompressedFileSpec fs;
  fs.file_name = path;
  if (!h.OpenFile(fs).ok() || !h.OpenContainer(ContainerSpec()).ok()) return;
  if (keyed) {
    // A key is refused (29) when the container does not start with adc or ndc, or does not
    // fit; 355 when the first header asks for more key derivation than the reader spends.
    h.SetKdfSettingsForTesting(KdfSettings::Cheap());
    const Status k = h.SetKey(AsBytes(kFuzzKey));
    FUZZ_CHECK(k.ok() || k == Status::Msg(29) || k == Status::Msg(355));
  }

  auto begin_member = [&]() -> bool {
    MemberDescription d;
    const Status hs = h.GetHeader(d, 40);
    if (!hs.ok() && hs != kNoMemberData) return false;
    Bytes bytes;
    const Status as = h.GetAttributes(bytes);
    if (!as.ok() && as != kNoMemberData) return false;
    const Status us = h.GetUserData(bytes, 300);
    FUZZ_CHECK(bytes.size() <= 300);
    return us.ok() || us == kNoMemberData;
  };
  bool more = begin_member();
  std::size_t in_member = 0;
  Bytes copy(100);
  while (more) {
    Status s;
    if ((options & 128) != 0) {
      std::size_t length = 0;
      s = h.GetCopy(copy, length);
      FUZZ_CHECK(length <= copy.size());
      if (s == kRecordCut) s = Status::Ok();
    } else {
      ByteSpan record;
      s = h.Get(record);
    }
    FUZZ_CHECK(!s.internal());
    if (s.ok() || s == kMarkedEmptyRecord) {
      if (++in_member == 1 && (options & 32) != 0) {
        SkipResult skipped;
        s = h.SkipMember(kSkipRestOfMember, skipped);
        FUZZ_CHECK(!s.internal());
        if (s == kEndOfData) break;
        if (s != kNextMember) break;
      } else if (in_member == 1 && (options & 64) != 0) {
        s = h.NextRecord();
        FUZZ_CHECK(!s.internal());
        if (s == kEndOfData) break;
        if (!s.ok() && s != kNextMember) break;
        if (s.ok()) continue;
      } else {
        continue;
      }
    }
    if (s != kNextMember) break;
    in_member = 0;
    more = begin_member();
  }
  CloseStatistics statistics;
  (void)h.Close(statistics);
}

// The reading half of the handle, over the container directly: the segments' data decoded
// by a method of the segment's method and code.
void ReadWithoutDetection(const std::string& path, std::uint8_t options, std::int32_t record_size) {
  recordio::RecordFileSpec spec;
  spec.file_name = path;
  switch (options & 3) {
    case 1: spec.record_format = recordio::format::kVar2b; break;
    case 2:
      spec.record_format = recordio::format::kFix;
      spec.record_size = record_size;
      break;
    default:
      spec.record_format = recordio::format::kText;
      spec.record_delimiter =
          (options & 128) != 0 ? RecordDelimiter::One(0x0A).Packed() : RecordDelimiter::Two(0x0D, 0x0A).Packed();
      break;
  }
  auto file = recordio::RecordFile::Open(recordio::kOpenRead, spec);
  if (!file.ok()) return;
  RecordFileBlocks blocks(**file);
  ReadSettings settings;
  settings.info_level = (options & 8) != 0 ? 2 : 0;
  settings.split_tolerance = (options & 16) != 0;
  auto opened = Container::OpenForReading(blocks, settings);
  if (!opened.ok()) return;
  Container& c = **opened;
  std::unique_ptr<Method> method;
  MethodCode method_code = MethodCode::kCx8;
  Charset method_charset = Charset::kAscii;
  std::uint64_t records = 0;
  std::uint64_t bytes = 0;
  for (;;) {
    c.SetRecordCounts(bytes, records, Container::CountScope::kFileTotals);
    ReadEvent event = ReadEvent::kEnd;
    if (!c.Next(event).ok() || event == ReadEvent::kEnd) break;
    if (event == ReadEvent::kFileHeader) continue;
    const SegmentRecord s = c.segment();
    ByteSpan coded;
    SegmentHeader header;
    if (!c.ReadSegmentData(coded, header).ok()) break;
    if (method == nullptr || method_code != s.method || method_charset != s.code) {
      auto m = OpenMethod(s.method, s.code, Direction::kDecompress);
      if (!m.ok()) break;
      method = std::move(m).value();
      method_code = s.method;
      method_charset = s.code;
    }
    Segment segment;
    if (IsStreamMethod(s.method)) {
      Segment stream;
      if (!method->Decompress(coded, header, stream).ok()) break;
      if (!SplitStreamRecords(stream.data(), segment).ok()) break;
    } else if (s.count != 0) {
      if (!method->Decompress(coded, header, segment).ok() || segment.count() != s.count) break;
    }
    records += segment.count();
    bytes += segment.data().size();
  }
  (void)(*file)->Close();
}

}  // namespace
}  // namespace vesk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  if (size > fuzz::kMaxInput) return 0;
  static fuzz::MemoryFile file("vesk-fuzz-container");
  fuzz::Input input(data, size);
  const std::uint8_t options = input.Byte();
  const std::uint32_t word = input.Be16();
  const std::int32_t record_size = static_cast<std::int32_t>(word);
  Bytes content(input.Rest().begin(), input.Rest().end());
  if ((options & 4) != 0) fuzz::RepairChecksums(content);
  file.Set(content);
  if ((options & 3) == 0) {
    fuzz::ReadThroughHandle(file.path(), options, (word & 0x100) != 0);
  } else {
    fuzz::ReadWithoutDetection(file.path(), options, record_size);
  }
  return 0;
}
