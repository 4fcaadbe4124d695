// Data segment header records.
#include "container/segment_record.hpp"

#include "methods/zstd_method.hpp"

namespace vesk::container {
namespace {

std::uint8_t ByteA(const SegmentRecord& s) {
  std::uint8_t a = 0x88;
  if (s.code == Charset::kAscii) a |= 0x02;
  if (s.method == MethodCode::kVr8) a |= 0x10;
  if (s.method == MethodCode::kZstd) return static_cast<std::uint8_t>(a | 0x20);  // no one-record form
  // dc8 is always written in the form of method code 9: bit 2 clear, with the count.
  if (!IsStreamMethod(s.method) && s.count == 1) a |= 0x04;
  return a;
}

// A zstd segment: A bit 5 (no vr8 bit, no one-record bit), B 0x20 or with AES 0x70 (layout
// 1), B 0x21 or 0x71 (layout 2), a 4-byte count, with layout 2 the 4-byte D, the AES byte.
// zstd is coded without encryption or with AES only.
Status DecodeZstdRecord(ByteSpan c, SegmentRecord& out) {
  const std::uint8_t a = c[0];
  const std::uint8_t b = c[1];
  if ((b & 0xFE) != 0x20 && (b & 0xFE) != 0x70) return kUnsupportedFormatBits;
  out.method = MethodCode::kZstd;
  out.code = (a & 0x02) ? Charset::kAscii : Charset::kEbcdic;
  out.encrypted = (b & 0xFE) == 0x70;
  out.crypt = out.encrypted ? CryptMode::kAes : CryptMode::kNone;
  out.layout = (b & 0x01) != 0 ? kZstdLayout2 : kZstdLayout1;
  std::size_t at = 2;
  if (c.size() < at + 4) return kContainerFormatError;
  out.count = ReadBe32(&c[at]);
  at += 4;
  if (out.layout == kZstdLayout2) {
    if (c.size() < at + 4) return kContainerFormatError;
    out.data_length = ReadBe32(&c[at]);
    at += 4;
  }
  if (out.crypt == CryptMode::kAes) {
    if (c.size() < at + 1) return kContainerFormatError;
    if (c[at++] != 0x00) return kUnsupportedFormatBits;
  }
  // No record bitmap: zstd marks no records.
  if (at != c.size()) return kContainerFormatError;
  return Status::Ok();
}

// The character form: two digits each for A, B and the count, then six pad characters, then
// the bitmap as digit pairs.
Status DecodeCharacterRecord(ByteSpan c, SegmentRecord& out) {
  if (c.size() < 12 || (c.size() % 2) != 0) return kContainerFormatError;
  const Charset code = CharacterSet::CodeOfBlock(c[0]);
  const CharacterSet& cs = CharacterSet::For(code);
  std::uint8_t v[3];
  for (std::size_t i = 0; i < 3; ++i) {
    if (!cs.PairAt(c, 2 * i, v[i])) return kContainerFormatError;
  }
  if ((v[0] & 0xF9) != 0x80) return kUnsupportedFormatBits;
  if ((v[1] & 0x60) != 0) return kUnsupportedFormatBits;
  out.method = MethodCode::kCx7;
  out.code = (v[0] & 0x02) ? Charset::kAscii : Charset::kEbcdic;
  out.order_flag = (v[1] & 0x80) != 0;
  out.buffer_class = v[1] & 0x1F;
  out.count = v[2];
  if ((v[0] & 0x04) != 0 && out.count != 1) return kContainerFormatError;
  return cs.AppendBytesOfPairs(c.subspan(12), out.bitmap) ? Status::Ok() : kContainerFormatError;
}

// The binary forms after bytes A and B; `at` moves over the bytes they take.
// adc: B holds the crypt bits and the count's high bits, its low byte follows (none for one
// record); with AES a zero byte comes next.
Status DecodeAdcBits(std::uint8_t a, std::uint8_t b, ByteSpan c, std::size_t& at, SegmentRecord& out) {
  if ((b & 0x80) != 0 || (a & 0x10) != 0) return kUnsupportedFormatBits;
  out.method = MethodCode::kAdc;
  out.encrypted = (b & 0x10) != 0;
  if ((b & 0x60) == 0x60) {
    if (!out.encrypted) return kNotCompressedFile;
    out.crypt = CryptMode::kAes;
  } else {
    out.crypt = out.encrypted ? CryptMode::kOwn : CryptMode::kNone;
  }
  if ((a & 0x04) != 0) {
    if ((b & 0x0F) != 0) return kUnsupportedFormatBits;
    out.count = 1;
  } else {
    if (c.size() < at + 1) return kContainerFormatError;
    out.count = (std::uint32_t{b & 0x0Fu} << 8) | c[at++];
  }
  if (out.crypt == CryptMode::kAes) {
    if (c.size() < at + 1) return kContainerFormatError;
    if (c[at++] != 0x00) return kUnsupportedFormatBits;
  }
  return Status::Ok();
}

// dc8: B holds the buffer class; the reading form carries a two-byte count.
Status DecodeDc8Bits(std::uint8_t a, std::uint8_t b, ByteSpan c, std::size_t& at, SegmentRecord& out) {
  if ((b & 0x80) != 0 || (a & 0x10) != 0) return kUnsupportedFormatBits;
  out.buffer_class = b & 0x1F;
  if ((a & 0x04) != 0) {
    out.method = MethodCode::kDc8;
    out.count = 0;
    return Status::Ok();
  }
  out.method = MethodCode::kDc8Alt;
  if (c.size() < at + 2) return kContainerFormatError;
  out.count = ReadBe16(&c[at]);
  at += 2;
  return Status::Ok();
}

// cx8 and vr8: B holds the order flag and the buffer class; a count byte follows (none for
// one record).
Status DecodeMatrixBits(std::uint8_t a, std::uint8_t b, ByteSpan c, std::size_t& at, SegmentRecord& out) {
  out.method = (a & 0x10) ? MethodCode::kVr8 : MethodCode::kCx8;
  out.order_flag = (b & 0x80) != 0;
  out.buffer_class = b & 0x1F;
  if ((a & 0x04) != 0) {
    out.count = 1;
    return Status::Ok();
  }
  if (c.size() < at + 1) return kContainerFormatError;
  out.count = c[at++];
  return Status::Ok();
}

}  // namespace

Bytes EncodeSegmentRecord(const SegmentRecord& s, Representation representation) {
  Bytes out;
  if (representation == Representation::kCharacter) {
    const CharacterSet& cs = CharacterSet::For(s.code);
    std::uint8_t a = 0x80;
    if (s.code == Charset::kAscii) a |= 0x02;
    if (s.count == 1) a |= 0x04;
    const auto b = static_cast<std::uint8_t>((s.buffer_class & 0x1F) | (s.order_flag ? 0x80 : 0));
    cs.AppendNumber(out, a, 2);
    cs.AppendNumber(out, b, 2);
    cs.AppendNumber(out, s.count & 0xFF, 2);
    out.insert(out.end(), 6, cs.pad);
    cs.AppendPairs(out, s.bitmap);
    return out;
  }
  out.push_back(ByteA(s));
  if (s.method == MethodCode::kZstd) {
    std::uint8_t b = s.crypt == CryptMode::kAes ? 0x60 : 0x20;
    if (s.encrypted) b |= 0x10;
    if (s.layout == kZstdLayout2) b |= 0x01;
    out.push_back(b);
    AppendBe32(out, s.count);
    if (s.layout == kZstdLayout2) AppendBe32(out, s.data_length);
    if (s.crypt == CryptMode::kAes) out.push_back(0x00);
  } else if (IsPlaneMethod(s.method)) {
    std::uint8_t b = s.crypt == CryptMode::kAes ? 0x60 : 0x20;
    if (s.encrypted) b |= 0x10;
    b |= static_cast<std::uint8_t>((s.count >> 8) & 0x0F);
    out.push_back(b);
    if (s.count != 1) out.push_back(static_cast<std::uint8_t>(s.count));
    if (s.crypt == CryptMode::kAes) out.push_back(0x00);
  } else if (IsStreamMethod(s.method)) {
    out.push_back(static_cast<std::uint8_t>(0x40 | (s.buffer_class & 0x1F)));
    AppendBe16(out, s.count);
  } else {
    out.push_back(static_cast<std::uint8_t>((s.buffer_class & 0x1F) | (s.order_flag ? 0x80 : 0)));
    if (s.count != 1) out.push_back(static_cast<std::uint8_t>(s.count));
  }
  AppendBytes(out, s.bitmap);
  return out;
}

Status DecodeSegmentRecord(ByteSpan c, Representation representation, SegmentRecord& out) {
  out = SegmentRecord();
  if (representation == Representation::kCharacter) return DecodeCharacterRecord(c, out);
  if (c.size() < 2) return kContainerFormatError;
  const std::uint8_t a = c[0];
  const std::uint8_t b = c[1];
  if ((a & 0x20) != 0 && (a & 0x54) == 0) return DecodeZstdRecord(c, out);
  if ((a & 0x60) != 0) return kUnsupportedFormatBits;
  out.code = (a & 0x02) ? Charset::kAscii : Charset::kEbcdic;
  std::size_t at = 2;
  switch (b & 0x60) {
    case 0x20:
    case 0x60: RETURN_IF_ERROR(DecodeAdcBits(a, b, c, at, out)); break;
    case 0x40: RETURN_IF_ERROR(DecodeDc8Bits(a, b, c, at, out)); break;
    default: RETURN_IF_ERROR(DecodeMatrixBits(a, b, c, at, out)); break;
  }
  out.bitmap.assign(c.begin() + static_cast<std::ptrdiff_t>(at), c.end());
  return Status::Ok();
}

bool BitmapMarks(const Bytes& bitmap, std::size_t i) {
  if (bitmap.empty() || bitmap[0] != 1) return false;
  const std::size_t byte = 1 + i / 8;
  if (byte >= bitmap.size()) return false;
  return (bitmap[byte] & (0x80u >> (i % 8))) != 0;
}

}  // namespace vesk::container
