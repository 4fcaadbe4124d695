// The method table and the open of a method: checks, then the family's class.
#include <algorithm>
#include <array>

#include "methods/dc8_method.hpp"
#include "methods/matrix_method.hpp"
#include "methods/method.hpp"
#include "methods/piece_coder.hpp"
#include "methods/plane_method.hpp"
#include "methods/zstd_method.hpp"

namespace vesk {
namespace {

// FindMethod scans this table front to back; the eight codes are distinct, so the first match is
// the only one, and the entry for kDc8Alt has an empty keyword.
constexpr std::array<MethodInfo, 8> kMethods = {{
    {MethodCode::kCx8, "cx8", MethodFamily::kRecordMatrix},
    {MethodCode::kCx7, "cx7", MethodFamily::kRecordMatrix},
    {MethodCode::kVr8, "vr8", MethodFamily::kRecordMatrix},
    {MethodCode::kAdc, "adc", MethodFamily::kBytePlane},
    {MethodCode::kNdc, "ndc", MethodFamily::kBytePlane},
    {MethodCode::kDc8, "dc8", MethodFamily::kStream},
    {MethodCode::kDc8Alt, "", MethodFamily::kStream},
    {MethodCode::kZstd, "zstd", MethodFamily::kZstd},
}};

// cx8 and vr8 share MatrixMethod and differ only in the piece coder built for the character set;
// cx7 gets the subclass that writes header bytes as nibble letters.
Result<std::unique_ptr<Method>> OpenMatrixMethod(MethodCode code, Charset charset, Direction direction) {
  switch (code) {
    case MethodCode::kCx8:
      return std::unique_ptr<Method>(std::make_unique<MatrixMethod>(code, charset, direction, MakeCx8Coder(charset)));
    case MethodCode::kCx7: return std::unique_ptr<Method>(std::make_unique<Cx7Method>(charset, direction));
    case MethodCode::kVr8:
      return std::unique_ptr<Method>(std::make_unique<MatrixMethod>(code, charset, direction, MakeVr8Coder(charset)));
    // Reached only if a code outside these three were marked record matrix in the table.
    default: return kMethodNotSupported;
  }
}

}  // namespace

namespace {
// A raw code as read from a file: one beyond a byte has no method, as 5, 7 or 10 have none.
MethodCode CodeOf(std::uint32_t raw) { return static_cast<MethodCode>(raw > 0xFF ? 0xFF : raw); }
}  // namespace

const MethodInfo* FindMethod(MethodCode code) {
  for (const MethodInfo& m : kMethods) {
    if (m.code == code) return &m;
  }
  return nullptr;
}

// A raw code above 0xFF is clamped to 0xFF rather than truncated, so 0x105 is looked up as 0xFF
// and not as 5.
const MethodInfo* FindMethod(std::uint32_t code) { return FindMethod(CodeOf(code)); }

MethodFamily FamilyOf(MethodCode code) {
  const MethodInfo* m = FindMethod(code);
  // A code missing from the table falls back to the record-matrix family, which is what
  // DecodedBytesBound then applies.
  return m != nullptr ? m->family : MethodFamily::kRecordMatrix;
}

Result<std::unique_ptr<Method>> OpenMethod(std::uint32_t code, Charset charset, Direction direction, int level) {
  return OpenMethod(CodeOf(code), charset, direction, level);
}

Result<std::unique_ptr<Method>> OpenMethod(MethodCode code, Charset charset, Direction direction, int level) {
  const auto dir = static_cast<std::uint32_t>(direction);
  // Direction is checked before the code and the character set, so a bad direction wins over every
  // other error; 3 is folded into kBoth.
  if (dir > 3) return kInvalidDirection;
  if (dir == 3) direction = Direction::kBoth;
  const MethodInfo* m = FindMethod(code);
  if (m == nullptr) return kMethodNotSupported;
  if (charset != Charset::kAscii && charset != Charset::kEbcdic) return kInvalidCharacterSet;
  switch (m->family) {
    case MethodFamily::kRecordMatrix: return OpenMatrixMethod(m->code, charset, direction);
    case MethodFamily::kBytePlane: return MakePlaneMethod(m->code, charset);
    case MethodFamily::kStream: return MakeStreamMethod(m->code, charset);
    // Only zstd receives the level; the other families ignore it.
    case MethodFamily::kZstd: return std::unique_ptr<Method>(std::make_unique<ZstdMethod>(charset, level));
  }
  return kMethodNotSupported;
}

std::size_t DecodedBytesBound(MethodCode code, ByteSpan coded, const SegmentHeader& header) {
  switch (FamilyOf(code)) {
    case MethodFamily::kRecordMatrix: {
      // The first piece holds the lengths; each other piece decodes to at most
      // kMaxPieceBytes of the records' bytes, and a trailing run adds at most 255 to one.
      std::size_t pieces = 0;
      // Counts pieces from their 2-byte big-endian lengths without decoding them, stopping once
      // fewer than 2 bytes remain: lengths 3 and 3 in 10 bytes step at 0, 5, 10, giving 2 pieces.
      for (std::size_t at = 0; at + 2 <= coded.size(); at += std::size_t{2} + ReadBe16(coded.data() + at)) ++pieces;
      // Clamping the count keeps a corrupt header from inflating the bound.
      const std::size_t count = std::min<std::size_t>(header.count, kMaxMatrixRecords);
      const std::size_t cut = pieces > 1 ? (pieces - 1) * kMaxPieceBytes : 0;
      // Taking kMaxPieceBytes as 2048, 3 records and 3 pieces give min(98292, 4096 + 765) + 12 =
      // 4873.
      return std::min(count * kMaxMatrixRecordLength, cut + count * 255) + 4 * count;
    }
    case MethodFamily::kBytePlane:
      return kPlaneMaxData + 4 * std::size_t{std::min<std::uint32_t>(header.count, kPlaneMaxRecords)};
    // A fixed bound, whatever the coded bytes or the header hold.
    case MethodFamily::kStream: return 0xFFFF;
    case MethodFamily::kZstd: return ZstdDecodedBytesBound(header);
  }
  // Reached only for a family value outside the four enumerators.
  return 0;
}

}  // namespace vesk
