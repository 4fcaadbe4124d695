// The stream family of methods (dc8, codes 8 and 9): the whole segment buffer is one byte
// string, coded by the dc8 stream code; and the byte-string layout of a segment's records.
#pragma once

#include <memory>

#include "methods/dc8_codec.hpp"
#include "methods/method.hpp"

namespace vesk {

// The largest byte string a stream segment may hold (records, lengths and count included).
inline constexpr std::size_t kStreamSegmentLimit = dc8::kMaxInput;
// The most records a stream segment holds.
inline constexpr std::size_t kStreamRecordLimit = 0xFFFF;

class Dc8Method final : public Method {
 public:
  // REQUIRES: code is kDc8 or kDc8Alt (the two code the same way here).
  Dc8Method(MethodCode code, Charset charset);

  MethodCode code() const override { return code_; }
  MethodFamily family() const override { return MethodFamily::kStream; }
  Charset charset() const override { return codec_.charset(); }

  // Codes in.data() as one byte string and appends the coded segment (16-byte header and
  // payload; at most in.data().size() + 16 bytes) to out. The record count in header is the
  // caller's: this family adds no header fields and clears those of the others.
  // Status::Internal() when the byte string is longer than kStreamSegmentLimit.
  Status Compress(const Segment& in, Bytes& out, SegmentHeader& header) override;
  // Decodes one coded segment into out: the byte string as out.data(), declared as a single
  // record. 60 for anything malformed, including a segment of the other character set.
  Status Decompress(ByteSpan in, const SegmentHeader& header, Segment& out) override;

 private:
  MethodCode code_;
  dc8::Codec codec_;
};

// The stream family's methods: dc8 (code 8) and its read-side twin (code 9); nullptr for
// any other code.
std::unique_ptr<Method> MakeStreamMethod(MethodCode code, Charset charset);

// The byte string of a stream segment: the records end to end, then each record's length as
// a 4-byte big-endian number from the last record back to the first, then the record count as
// a 4-byte big-endian number. Appends it to out.
void LayOutStreamRecords(const Segment& records, Bytes& out);
// Takes such a byte string apart into records (out is replaced). 25 for a length with the sign
// bit set; 60 when the count or the lengths do not fit the string or the count exceeds 65535.
Status SplitStreamRecords(ByteSpan stream, Segment& out);

}  // namespace vesk
