// Fuzz target: the round trip of one method (chosen at build time by VESK_FUZZ_METHOD),
// opened through OpenMethod: any records compress and decompress to themselves.
//
// Input: byte 0 bit 0 the character set (1 ASCII), bits 1-2 a value v that sets the coder's
// effort to 1 + v % 3 (only adc has a choice); byte 1 a separator byte; the rest is cut at
// each separator into records, which fill segments as large as the method's family takes
// (record-matrix records are cut to 32764 bytes).
// Checks, segment by segment: compressing succeeds; compressing again gives identical bytes
// and header; a separate decompressing context gives the records back; dc8 stays within its
// bound of 16 bytes over the input.
// The contexts live from input to input, as the handle's live from segment to segment: a
// result that depended on what a context coded before would differ between the two
// compressions (and the contexts are costly to build under the fuzzer's instrumentation).
#include <algorithm>
#include <memory>
#include <vector>

#include "fuzz_util.hpp"
#include "methods/dc8_method.hpp"
#include "methods/method.hpp"
#include "methods/plane_method.hpp"

#ifndef VESK_FUZZ_METHOD
#error "VESK_FUZZ_METHOD names the method code"
#endif

namespace vesk::fuzz {
namespace {

constexpr std::uint32_t kCode = VESK_FUZZ_METHOD;

bool SameHeader(const SegmentHeader& a, const SegmentHeader& b) {
  return a.count == b.count && a.sorted == b.sorted && a.data_length == b.data_length &&
         a.plane_length == b.plane_length;
}

// The segment as the method takes it: the records themselves, or for the stream family
// their byte-string layout as one record.
Segment MethodInput(const Segment& records, MethodFamily family) {
  if (family != MethodFamily::kStream) return records;
  Segment s;
  LayOutStreamRecords(records, s.mutable_data());
  const std::uint32_t whole[] = {static_cast<std::uint32_t>(s.data().size())};
  s.SetLengths(whole);
  return s;
}

void RoundTrip(const Segment& records, Method& writer, Method& reader) {
  const MethodFamily family = writer.family();
  const Segment in = MethodInput(records, family);
  Bytes coded;
  SegmentHeader header;
  FUZZ_CHECK(writer.Compress(in, coded, header).ok());
  if (family == MethodFamily::kStream) {
    FUZZ_CHECK(coded.size() <= in.data().size() + dc8::kHeaderSize);
    header.count = static_cast<std::uint32_t>(records.count());
  }

  Bytes again;
  SegmentHeader header2;
  FUZZ_CHECK(writer.Compress(in, again, header2).ok());
  if (family == MethodFamily::kStream) header2.count = header.count;
  FUZZ_CHECK(again == coded && SameHeader(header, header2));

  Segment out;
  if (family == MethodFamily::kStream) {
    Segment stream;
    FUZZ_CHECK(reader.Decompress(coded, header, stream).ok());
    FUZZ_CHECK(SplitStreamRecords(stream.data(), out).ok());
  } else if (records.count() == 0) {
    FUZZ_CHECK(coded.empty() && header.count == 0);
    return;
  } else {
    FUZZ_CHECK(reader.Decompress(coded, header, out).ok());
  }
  FUZZ_CHECK(out.data() == records.data());
  FUZZ_CHECK(out.ends() == records.ends());
}

}  // namespace
}  // namespace vesk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  if (size > fuzz::kMaxInput) return 0;
  fuzz::Input input(data, size);
  const std::uint8_t first = input.Byte();
  const Charset charset = (first & 1) != 0 ? Charset::kAscii : Charset::kEbcdic;
  const std::uint8_t separator = input.Byte();
  // One writer and one reader per character set.
  static std::unique_ptr<Method> contexts[2][2];
  std::unique_ptr<Method>* pair = contexts[charset == Charset::kAscii ? 1 : 0];
  for (Direction d : {Direction::kCompress, Direction::kDecompress}) {
    std::unique_ptr<Method>& m = pair[d == Direction::kCompress ? 0 : 1];
    if (m == nullptr) {
      auto opened = OpenMethod(fuzz::kCode, charset, d);
      FUZZ_CHECK(opened.ok());
      m = std::move(opened).value();
    }
  }
  Method& writer = *pair[0];
  Method& reader = *pair[1];
  writer.SetEffort(1 + ((first >> 1) & 3) % 3);
  const MethodFamily family = writer.family();

  // The limits of a segment: records, and bytes (the stream family counts its layout).
  std::size_t max_records = kMaxMatrixRecords;
  std::size_t max_bytes = SIZE_MAX;
  if (family == MethodFamily::kBytePlane) {
    max_records = kPlaneMaxRecords;
    max_bytes = kPlaneMaxData;
  } else if (family == MethodFamily::kStream) {
    max_records = kStreamRecordLimit;
    max_bytes = kStreamSegmentLimit - 4;
  }
  const std::size_t overhead = family == MethodFamily::kStream ? 4 : 0;  // a record's length
  Segment segment;
  std::size_t bytes = 0;
  for (ByteSpan record : fuzz::SplitAt(input.Rest(), separator)) {
    if (family == MethodFamily::kRecordMatrix) record = record.first(std::min(record.size(), kMaxMatrixRecordLength));
    if (record.size() + overhead > max_bytes) record = record.first(max_bytes - overhead);
    const std::size_t cost = record.size() + overhead;
    if (segment.count() == max_records || bytes + cost > max_bytes) {
      fuzz::RoundTrip(segment, writer, reader);
      segment.Clear();
      bytes = 0;
    }
    segment.Add(record);
    bytes += cost;
  }
  fuzz::RoundTrip(segment, writer, reader);
  return 0;
}
