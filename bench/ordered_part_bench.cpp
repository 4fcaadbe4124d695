// The ordered part of a threaded job alone: what the handle's own thread does while the
// workers code. Writing, the container frames each coded segment (adc: head, tail check,
// the own cipher, the sums; AES is sealed here too), cuts blocks and sums them; reading, it
// reads and checks the blocks and control records and opens each frame (checks and
// decryption), without decoding. The segments are coded once beforehand. MB/s counts the
// original bytes of the records, so that the figure compares with a method's speed per
// core: at 8 workers the ordered part must run at least 8 times as fast as one worker codes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "container/block_io.hpp"
#include "container/container.hpp"
#include "container/segment_coding.hpp"
#include "support/bytes.hpp"
#include "text_records.hpp"

namespace vesk::container {
namespace {

const std::string kKey = "a password of some length";

// About 8 MiB of text records.
const std::vector<Bytes>& Records() {
  static const std::vector<Bytes> records = bench::MakeTextRecords(8u << 20);
  return records;
}

std::int64_t TotalBytes() { return bench::TotalBytes(Records()); }

struct CodedSegment {
  SegmentRecord record;
  FrameValues values;
  Bytes coded;
};

// The records cut into segments about as the handle cuts them (at most 4095 records and
// 60000 bytes for adc and ndc, 255 records and 30000 bytes for the others) and coded.
std::vector<CodedSegment> Coded(MethodCode method) {
  std::vector<CodedSegment> out;
  auto m = OpenMethod(method, Charset::kAscii, Direction::kCompress);
  if (!m.ok()) return out;
  const bool plane = IsPlaneMethod(method);
  const std::size_t max_count = plane ? 4095 : 255;
  const std::size_t max_bytes = plane ? 60000 : 30000;  // dc8: 4 bytes more per record
  Segment segment;
  auto flush = [&] {
    if (segment.empty()) return;
    CodedSegment c;
    if (CompressRecords(**m, method, segment, c.coded, c.record, c.values).ok()) out.push_back(std::move(c));
    segment.Clear();
  };
  for (const Bytes& r : Records()) {
    if (segment.count() >= max_count || segment.data().size() + r.size() > max_bytes) flush();
    segment.Add(r);
  }
  flush();
  return out;
}

bool Write(const std::vector<CodedSegment>& segments, MethodCode method, CryptMode crypt, MemoryBlocks& sink) {
  WriteSettings ws;
  ws.method = method;
  ws.crypt = crypt;
  auto c = Container::OpenForWriting(sink, ws);
  if (!c.ok()) return false;
  if (crypt != CryptMode::kNone && !(*c)->SetKey(AsBytes(kKey), KdfSettings::Cheap()).ok()) return false;
  MemberDescription d;
  d.name = "records";
  if (!(*c)->PutFileHeader(d, true).ok() || !(*c)->PutUserData({}).ok()) return false;
  Bytes coded;
  for (const CodedSegment& s : segments) {
    SegmentRecord record = s.record;
    coded = s.coded;  // the frame is built in place
    if (!(*c)->WriteSegment(record, coded, s.values).ok()) return false;
  }
  return (*c)->CloseMember().ok() && (*c)->CloseFile().ok();
}

// Arguments: the method and the crypt mode (0, 0x10 own cipher, 0x20 AES).
void BM_OrderedWrite(benchmark::State& state) {
  const auto method = static_cast<MethodCode>(state.range(0));
  const auto crypt = static_cast<CryptMode>(state.range(1));
  const std::vector<CodedSegment> segments = Coded(method);
  if (segments.empty()) return state.SkipWithError("coding failed");
  for (auto _ : state) {
    MemoryBlocks sink;
    if (!Write(segments, method, crypt, sink)) return state.SkipWithError("writing failed");
    benchmark::DoNotOptimize(sink.blocks().data());
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}

void BM_OrderedRead(benchmark::State& state) {
  const auto method = static_cast<MethodCode>(state.range(0));
  const auto crypt = static_cast<CryptMode>(state.range(1));
  MemoryBlocks written;
  if (!Write(Coded(method), method, crypt, written)) return state.SkipWithError("writing failed");
  for (auto _ : state) {
    MemoryBlocks source(written.blocks());
    auto c = Container::OpenForReading(source, ReadSettings());
    if (!c.ok()) return state.SkipWithError("open failed");
    if (crypt != CryptMode::kNone && !(*c)->SetKey(AsBytes(kKey), KdfSettings::Cheap()).ok()) {
      return state.SkipWithError("key failed");
    }
    std::size_t coded_bytes = 0;
    for (;;) {
      ReadEvent event = ReadEvent::kEnd;
      if (!(*c)->Next(event).ok()) return state.SkipWithError("reading failed");
      if (event == ReadEvent::kEnd) break;
      if (event != ReadEvent::kSegment) continue;
      ByteSpan coded;
      SegmentHeader header;
      if (!(*c)->ReadSegmentData(coded, header).ok()) return state.SkipWithError("segment failed");
      coded_bytes += coded.size();
    }
    benchmark::DoNotOptimize(coded_bytes);
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}

void Arguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"method", "crypt"});
  for (const std::int64_t m : {0, 2, 8}) b->Args({m, 0});
  for (const std::int64_t crypt : {0, 0x10, 0x20}) b->Args({3, crypt});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_OrderedWrite)->Apply(Arguments);
BENCHMARK(BM_OrderedRead)->Apply(Arguments);

}  // namespace
}  // namespace vesk::container
