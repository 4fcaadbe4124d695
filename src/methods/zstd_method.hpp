// The zstd method, a method of this build's own beside the described ones: a segment of
// records becomes one zstd frame (libzstd) of its length stream and its record bytes.
//
// Coded segment (the n bytes this method appends; the container frames them in an adc frame):
//   exactly one zstd frame: magic, a frame header that states the content size, no
//   dictionary; nothing before or after it. Its content is
//     count lengths, each an unsigned LEB128 number (7 bits a byte, least significant
//     group first, high bit set on every byte but the last; at most 4 bytes, the
//     shortest form), followed by
//     the D record bytes end to end.
// The count travels in the segment header record, D (the record bytes) in
// SegmentHeader::data_length; the container keeps both.
//
// Segments are independent: nothing carries from one segment to the next, and the coding
// functions below keep no state but per-thread libzstd contexts (a cache of memory, not
// of data), so any thread may code any segment.
//
// The bound a reader enforces (decompression bombs): a segment holds at most
// kZstdMaxSegmentBytes record bytes and kZstdMaxSegmentRecords records; a frame that
// states a content size above D + 4 x count (at most 5 MiB) is refused before
// anything is decoded, and the decoder never writes more than that size.
#pragma once

#include <cstdint>
#include <memory>

#include "methods/method.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk {

// The record bytes of one segment at most (writer and reader). 4 MiB: measured on the
// corpus, 1 MiB segments left vesk4 zstd 4 % (level 3) to 9 % (level 19) behind the zstd
// program on prose (bible.txt 3.30 against 3.45), 4 MiB segments 3 % and 4 % (3.35, 4.37
// against 4.54); a segment is still small beside the input a job with several threads
// splits.
inline constexpr std::size_t kZstdMaxSegmentBytes = std::size_t{4} << 20;
// The record bytes of the segments a writer makes (a segment ends before the record that
// would pass them).
inline constexpr std::size_t kZstdSegmentBytes = kZstdMaxSegmentBytes;
// The records of one segment at most.
inline constexpr std::uint32_t kZstdMaxSegmentRecords = std::uint32_t{1} << 18;
// The coded bytes of one segment at most: the worst case of libzstd for a segment of the
// largest content (stored blocks), with room to spare.
// The bytes of one record length at most.
inline constexpr std::size_t kZstdMaxLengthBytes = 4;
inline constexpr std::size_t kZstdMaxCoded =
    kZstdMaxSegmentBytes + kZstdMaxLengthBytes * kZstdMaxSegmentRecords + 0x10000;
// Levels: 1 (fastest) to 19 (smallest); 3 when none is given.
inline constexpr int kZstdMinLevel = 1;
inline constexpr int kZstdMaxLevel = 19;
inline constexpr int kZstdDefaultLevel = 3;

// Appends the coded segment to out (see above) and sets header.count and data_length.
// A level outside 1..19 counts as the default. Status: Internal() for a segment outside
// 1..kZstdMaxSegmentRecords records or above kZstdMaxSegmentBytes (the handle builds none),
// or a failure of libzstd (memory).
Status ZstdCodeSegment(const Segment& in, int level, Bytes& out, SegmentHeader& header);
// Rebuilds a segment of header.count records and header.data_length bytes from its coded
// bytes; out is cleared first. Status: 60 for anything that is not exactly one such frame
// within the bound, or whose lengths do not add up to D.
Status ZstdDecodeSegment(ByteSpan in, const SegmentHeader& header, Segment& out);

class ZstdMethod final : public Method {
 public:
  ZstdMethod(Charset charset, int level) : charset_(charset), level_(level) {}
  MethodCode code() const override { return MethodCode::kZstd; }
  MethodFamily family() const override { return MethodFamily::kZstd; }
  Charset charset() const override { return charset_; }
  int level() const { return level_; }
  Status Compress(const Segment& in, Bytes& out, SegmentHeader& header) override {
    return ZstdCodeSegment(in, level_, out, header);
  }
  Status Decompress(ByteSpan in, const SegmentHeader& header, Segment& out) override {
    return ZstdDecodeSegment(in, header, out);
  }

 private:
  Charset charset_;
  int level_;
};

}  // namespace vesk
