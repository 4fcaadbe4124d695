// Data segment header records: the method, code and crypt mode of one compressed segment
// and the number of records in it.
//
// Binary content:
//   A      0x88, + 0x02 ASCII data, + 0x10 vr8, + 0x04 one record (cx8, vr8, adc, ndc: the count
//          is then left out); dc8: bit 2 marks method code 8 (no count), clear method code 9
//   B      bits 5-6 family: 00 cx8/vr8, 20 adc/ndc, 40 dc8, 60 adc/ndc with AES;
//          adc/ndc: bit 4 the frame is encrypted, bits 0-3 bits 8-11 of the count;
//          cx8/vr8/dc8: bits 0-4 buffer size class; cx8/vr8: bit 7 the coder's order flag
//   count  cx8/vr8 1 byte; adc/ndc the low 8 bits; dc8 2 bytes
//   00     adc/ndc with AES
//   bitmap optional: 1, then one bit per record (record 1 in bit 7 of the next byte)
// zstd (this build's own method): A 0xA8, + 0x02 ASCII data (bit 5 set: a reader of the
//   described format refuses the record, 70); B 0x21, or 0x71 encrypted with AES (B bit 0:
//   coded layout 2, zstd_method.hpp); the count, 4 bytes; D, the record bytes, 4 bytes;
//   with AES 00; no bitmap. Segments of coded layout 1 (earlier builds) have B 0x20 or 0x70
//   and no D (it travels in the adc frame); builds before layout 2 refuse B 0x21 and 0x71
//   with 70.
// Character content (cx7): A (0x80, + 0x02 ASCII, + 0x04 one record), B (buffer size class,
// + 0x80 order flag) and the count as two digits each, six pad characters, the bitmap as
// digit pairs.
#pragma once

#include <cstdint>

#include "container/character_set.hpp"
#include "container/container_types.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk::container {

struct SegmentRecord {
  // 0 cx8, 1 cx7, 2 vr8, 3 adc (the reader's code for adc and ndc), 4 ndc (writer), 6 zstd,
  // 8 or 9 dc8.
  MethodCode method = MethodCode::kCx8;
  Charset code = Charset::kAscii;
  CryptMode crypt = CryptMode::kNone;
  bool encrypted = false;         // adc/ndc: the frame is encrypted
  std::uint32_t count = 0;        // records in the segment
  bool order_flag = false;        // cx8/vr8/cx7: the coder's order flag
  int buffer_class = 8;           // cx8/vr8/cx7/dc8: buffer size class of the segment
  Bytes bitmap;                   // empty, or 1 followed by one bit per record
  std::uint8_t layout = 0;        // zstd: the coded layout, kZstdLayout1 or kZstdLayout2
  std::uint32_t data_length = 0;  // zstd layout 2: D, the record bytes
};

// The most records a segment of each family carries.
inline constexpr std::uint32_t kMatrixSegmentRecords = 255;
inline constexpr std::uint32_t kPlaneSegmentRecords = 4095;
inline constexpr std::uint32_t kStreamSegmentRecords = 65535;

// The content of the segment's header record (binary bytes or characters).
Bytes EncodeSegmentRecord(const SegmentRecord& s, Representation representation);
// Reads a header record's content. 70 for bits this system does not know (A bit 6, A bit 5
// other than in the zstd form,
// B bit 7 outside cx8/vr8, a character A other than 0x80..0x86), 10 for AES without the
// encryption bit, 11 for a record too short for its count.
Status DecodeSegmentRecord(ByteSpan content, Representation representation, SegmentRecord& out);

// Whether record i (0-based) is marked in the bitmap.
bool BitmapMarks(const Bytes& bitmap, std::size_t i);

}  // namespace vesk::container
