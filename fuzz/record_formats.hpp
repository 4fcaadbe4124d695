// The record formats of the read_records target, chosen by the first input byte; shared with
// the seed generator, which writes that byte.
#pragma once

#include <array>
#include <cstdint>

#include "recordio/record_format.hpp"

namespace vesk::fuzz {

// Every format with a reader, some without one, the sixteen DTAUS codes, a code between them,
// site defaults (negative), detection and an internal code.
// clang-format off
inline constexpr std::array<std::int32_t, 40> kRecordFormats = {
    recordio::format::kVar2b,     recordio::format::kFix,        recordio::format::kUndefined,
    recordio::format::kText,      recordio::format::kDtext,      recordio::format::kVar2bData,
    recordio::format::kEaf,       recordio::format::kVfc,        recordio::format::kVar4b,
    recordio::format::kVarAscii,  recordio::format::kVarEbcdic,  recordio::format::kVarIntel,
    recordio::format::kVar2bIn,   recordio::format::kVar4bIn,    recordio::format::kAsn1,
    recordio::format::kAsn1Blk,   recordio::format::kAsn1Stream, recordio::format::kDetect,
    80,  88,  96,  104, 112, 120, 128, 136, 144, 152, 160, 168, 176, 184, 192, 200,
    81,  -3,  -208, 300, recordio::format::kContainerVar2b, recordio::format::kNotGivenValue,
};
// clang-format on

// The index of a format in kRecordFormats.
constexpr std::uint8_t RecordFormatIndex(std::int32_t format) {
  for (std::size_t i = 0; i < kRecordFormats.size(); ++i) {
    if (kRecordFormats[i] == format) return static_cast<std::uint8_t>(i);
  }
  return 0;
}

}  // namespace vesk::fuzz
