// The zstd method, a method of this build's own beside the described ones: a segment of
// records becomes one zstd frame (libzstd) of its records, with their boundaries in the form
// that costs the least where the data have their own context.
//
// Two coded layouts; the segment header record names which one a segment has (the container
// carries it in SegmentHeader::layout), with the count and D, the record bytes:
//
// Layout 2 (this build writes it). Coded segment (the n bytes this method appends; the
// container frames them in an adc frame, whose D field is then 0, and carries D in the
// segment header record):
//   0   1  K, how the records are bounded: 1 fixed, 2 delimited, 3 lengths
//   K = 1: 1  4  L, the record length (big-endian)
//   K = 2: 1  1  X, the delimiter
//   then exactly one zstd frame: magic, a frame header that states the content size, no
//   dictionary; nothing after it. Its content is
//     K = 1: the D record bytes end to end, every record L bytes but the last, which holds
//            the rest (0 to L bytes; a segment of one record has L = D);
//     K = 2: every record followed by X (D + count bytes); no record holds X;
//     K = 3: count lengths, each an unsigned LEB128 number (7 bits a byte, least
//            significant group first, high bit set on every byte but the last; at most 4
//            bytes, the shortest form), then the D record bytes end to end.
//   The writer takes K = 1 when every record but the last is as long as the first and the
//   last is no longer, else K = 2 with X = 0x0A when no record holds a line feed, else
//   K = 3. So text lines keep their line ends, and fixed records and undefined pieces keep
//   nothing beside their bytes: the zstd frame sees the bytes as the file holds them.
//   Bounds: 1 <= count, D + 4 x count <= kZstdMaxSegmentBytes.
//
// Layout 1 (earlier builds wrote it; read only). Coded segment: exactly one zstd frame as
//   above whose content is the count lengths (LEB128 as in K = 3), then the D record bytes;
//   D travels in the adc frame. Bounds: 1 <= count <= kZstdLayout1MaxRecords,
//   D <= kZstdLayout1MaxBytes.
//
// Segments are independent: nothing carries from one segment to the next, and the coding
// functions below keep no state but per-thread libzstd contexts (a cache of memory, not
// of data), so any thread may code any segment.
//
// The size of a segment follows the level's window (libzstd's window log for the level,
// ZstdSegmentBytes): a segment begins with an empty window, and its first window's worth of
// data compresses worse; eight windows keep that within about 1 % of the zstd program on the
// whole file at every level.
//
// The bound a reader enforces (decompression bombs): before anything is decoded, the
// frame's stated content size must be the one the segment header allows (K = 1: D;
// K = 2: D + count; K = 3 and layout 1: D + count to D + 4 x count), and the segment
// header within the layout's bounds; the decoder never writes more than that size.
#pragma once

#include <cstdint>
#include <memory>

#include "methods/method.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk {

// The coded layouts (SegmentHeader::layout of a zstd segment).
inline constexpr std::uint8_t kZstdLayout1 = 1;
inline constexpr std::uint8_t kZstdLayout2 = 2;
// Layout 2: the record bytes and 4 bytes a record of one segment at most (writer and
// reader); the most records follow from it.
inline constexpr std::size_t kZstdMaxSegmentBytes = std::size_t{64} << 20;
inline constexpr std::uint32_t kZstdMaxSegmentRecords = kZstdMaxSegmentBytes / 4;
// Layout 1: the record bytes and the records of one segment at most.
inline constexpr std::size_t kZstdLayout1MaxBytes = std::size_t{4} << 20;
inline constexpr std::uint32_t kZstdLayout1MaxRecords = std::uint32_t{1} << 18;
// The bytes of one record length at most (K = 3 and layout 1).
inline constexpr std::size_t kZstdMaxLengthBytes = 4;
// How the records of a layout 2 segment are bounded (its first byte, K).
enum class ZstdBoundaries : std::uint8_t { kFixed = 1, kDelimited = 2, kLengths = 3 };
// Levels: 1 (fastest) to 19 (smallest); 3 when none is given.
inline constexpr int kZstdMinLevel = 1;
inline constexpr int kZstdMaxLevel = 19;
inline constexpr int kZstdDefaultLevel = 3;

// The segments a writer makes at a level (a level outside 1..19 counts as the default):
// eight windows of the level, its record bytes and 4 bytes a record; a segment ends before
// the record that would pass them. 4 MiB at level 1, 8 MiB at 2, 16 MiB at 3 to 8, 32 MiB
// at 9 to 16, 64 MiB (kZstdMaxSegmentBytes) at 17 to 19.
std::size_t ZstdSegmentBytes(int level);
// The window log of a level that ZstdSegmentBytes follows (libzstd's for large inputs).
int ZstdWindowLog(int level);

// The coded bytes a segment of the header's layout, count and D may have at most: a reader
// refuses a frame above it before reading it whole.
std::size_t ZstdMaxCodedBytes(const SegmentHeader& header);
// The most a decoded segment of the header's layout, count and D holds: its content buffer
// (the record bytes and up to 4 bytes a record) and its ends (4 bytes a record). Above the
// layout's bounds the decoder refuses the segment, and the bound stays at that of the
// largest segment the layout allows.
std::size_t ZstdDecodedBytesBound(const SegmentHeader& header);

// Appends the coded segment of layout 2 to out (see above) and sets header.layout, count and
// data_length. A level outside 1..19 counts as the default. Status: Internal() for a segment
// without records or above kZstdMaxSegmentBytes (the handle builds none), or a failure of
// libzstd (memory).
Status ZstdCodeSegment(const Segment& in, int level, Bytes& out, SegmentHeader& header);
// Rebuilds a segment of header.count records and header.data_length bytes from its coded
// bytes of header.layout; out is cleared first. Status: 60 for any other layout, and for
// anything that is not such a segment within the bounds.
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
