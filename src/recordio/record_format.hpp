// Record-format codes of the record layer: the values of the record-format keywords, and
// the codes that exist only inside the layer (text carried as 11, container layouts found
// by detection).
#pragma once

#include <climits>
#include <cstdint>

namespace vesk::recordio {

namespace format {
inline constexpr std::int32_t kVar2b = 0;         // 2-byte big-endian length, counts itself
inline constexpr std::int32_t kFix = 1;           // records of record_size bytes
inline constexpr std::int32_t kUndefined = 2;     // pieces of record_size bytes
inline constexpr std::int32_t kText = 3;          // lines ended by the delimiter
inline constexpr std::int32_t kDtext = 12;        // delimiter between lines, none at the end
inline constexpr std::int32_t kVar2bData = 16;    // 2-byte big-endian length of the data only
inline constexpr std::int32_t kEaf = 18;          // 7-byte character prefix, groups A .. E
inline constexpr std::int32_t kVfc = 24;          // no reader; written as var_2b
inline constexpr std::int32_t kVar4b = 32;        // 4-byte prefix, length in bytes 0-1
inline constexpr std::int32_t kVarAscii = 40;     // 4 ASCII digits, count themselves
inline constexpr std::int32_t kVarEbcdic = 48;    // 4 EBCDIC digits, count themselves
inline constexpr std::int32_t kVarIntel = 56;     // 2-byte little-endian length, counts itself
inline constexpr std::int32_t kVar2bIn = 64;      // as var_2b, prefix kept in the record
inline constexpr std::int32_t kVar4bIn = 72;      // as var_4b, prefix kept in the record
inline constexpr std::int32_t kAsn1 = 208;        // BER elements; written as undefined
inline constexpr std::int32_t kAsn1Blk = 216;     // BER elements in fill-padded blocks
inline constexpr std::int32_t kAsn1Stream = 224;  // BER elements, records ended by a delimiter

// Codes inside the record layer.
inline constexpr std::int32_t kTextCarried = 11;          // text and dtext on input, text on output
inline constexpr std::int32_t kDetect = 256;              // input: detect the container layout
inline constexpr std::int32_t kContainerFixed = 257;      // container in fixed blocks
inline constexpr std::int32_t kContainerVar2b = 288;      // container in var_2b records
inline constexpr std::int32_t kContainerLetterHex = 768;  // container in letter-hex records
inline constexpr std::int32_t kContainerLetterHexAlt = 800;

// The description fields' "not given" marker, which the record layer takes as 0.
inline constexpr std::int32_t kNotGivenValue = -2147483647;
}  // namespace format

// The sixteen DTAUS banking exchange codes: 80, 88, ..., 200.
constexpr bool IsDtausCode(std::int32_t f) { return f >= 80 && f <= 200 && f % 8 == 0; }
// The range that the open and the reader/writer dispatch hand to the DTAUS formats.
constexpr bool IsDtausRange(std::int32_t f) { return f >= 80 && f <= 207; }

// A description value as the record layer takes it: "not given" is 0, a negative value
// (a site default) stands for its absolute value.
constexpr std::int32_t NormalisedValue(std::int32_t v) {
  if (v == format::kNotGivenValue) return 0;
  if (v == INT32_MIN) return INT32_MAX;
  return v < 0 ? -v : v;
}

}  // namespace vesk::recordio
