// The adc and ndc byte-plane method: a segment of up to 4095 records becomes its length
// table, split into four byte planes and LZ-coded, followed by the record bytes, LZ-coded
// (adc) or stored (ndc, and adc when coding does not shrink them).
//
// Coded segment (the bytes this method appends):
//   plane part, P bytes: count = 1: the record length, 4 bytes big-endian;
//                        count >= 2: LZ stream of the 4 * count plane bytes, plane 0 (bits
//                        24..31 of every length) first, plane 3 (bits 0..7) last;
//   data part:           the D record bytes stored when the rest of the input is at least
//                        D bytes long, else their LZ stream.
// D (3 bytes) and P (2 bytes) travel in SegmentHeader::data_length and plane_length; the
// adc frame of the container keeps them in its frame bytes.
//
// On reading, a non-zero top byte in the first length word announces record
// transformations of another writer (delimited text, leading or trailing markers,
// previous-record copy, field restore); they are undone with every access bounded. This
// writer never produces them.
#pragma once

#include <cstdint>
#include <memory>

#include "methods/lz_coder.hpp"
#include "methods/method.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk {

inline constexpr std::uint32_t kPlaneMaxRecords = 4095;
inline constexpr std::size_t kPlaneMaxData = 65536;
inline constexpr std::size_t kPlaneWorkArea = 16384;
class PlaneMethod final : public Method {
 public:
  // REQUIRES: code is MethodCode::kAdc or MethodCode::kNdc.
  PlaneMethod(MethodCode code, Charset charset);

  MethodCode code() const override { return code_; }
  MethodFamily family() const override { return MethodFamily::kBytePlane; }
  Charset charset() const override { return charset_; }

  // Appends the plane part and the data part to `out`; sets header count, data_length (D)
  // and plane_length (P). Status: Internal() for a segment outside 1..4095 records or with
  // more than 65536 bytes (the handle never builds one).
  Status Compress(const Segment& in, Bytes& out, SegmentHeader& header) override;
  // Rebuilds the segment from the coded bytes and header count, D and P. Status: 60 for a
  // malformed stream or transformation, 73 when lengths disagree with D.
  Status Decompress(ByteSpan in, const SegmentHeader& header, Segment& out) override;
  // The coder's effort for the record bytes and the planes (clamped to 1..3; default 2).
  void SetEffort(int effort) override { effort_ = effort; }

 private:
  Status DecodeSegment(ByteSpan in, const SegmentHeader& header, Segment& out);

  MethodCode code_;
  Charset charset_;
  LzCodec codec_;
  int effort_ = kLzDefaultEffort;
  Bytes planes_;  // plane bytes of the segment being coded
  std::vector<std::uint32_t> words_;
};

// The method object for adc or ndc; nullptr for any other code.
std::unique_ptr<Method> MakePlaneMethod(MethodCode code, Charset charset);

// Undoes the record transformations announced by the top byte of words[0] over the D
// record bytes in `data`, in place. Exposed for tests with hand-built segments.
// Status: 60 for an unknown transformation, a bad delimiter index, a failed marker search or
// too many lines; the caller checks the lengths afterwards (73).
Status UndoRecordTransformations(std::span<std::uint32_t> words, std::span<std::uint8_t> data);

}  // namespace vesk
