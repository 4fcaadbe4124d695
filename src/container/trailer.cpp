// Trailer records.
#include "container/trailer.hpp"

#include <algorithm>

#include "container/container_types.hpp"

namespace vesk::container {
namespace {

// Writes the high 32 bits first, so the value comes out as 8 big-endian bytes: 0x0000000100000002
// becomes 00 00 00 01 00 00 00 02.
void AppendBe64(Bytes& out, std::uint64_t v) {
  AppendBe32(out, static_cast<std::uint32_t>(v >> 32));
  AppendBe32(out, static_cast<std::uint32_t>(v));
}

// Reverses AppendBe64 by joining two big-endian 32-bit reads, the one at p as the high half.
std::uint64_t ReadBe64(const std::uint8_t* p) { return (std::uint64_t{ReadBe32(p)} << 32) | ReadBe32(p + 4); }

}  // namespace

std::size_t TrailerAuthenticationLength(std::uint8_t crypt_code) {
  return crypt_code == 1 ? 4 : crypt_code == 2 ? 12 : 0;
}

Bytes EncodeTrailerBody(const Trailer& t) {
  Bytes out;
  // The kind's enum value goes into the low nibble as it stands, so DecodeTrailer accepts the
  // record only if that value is 7 or 0xF.
  out.push_back(static_cast<std::uint8_t>((t.crypt_code << 4) | static_cast<std::uint8_t>(t.kind)));
  AppendBe32(out, t.member_number);
  // This reserved byte has to stay zero, because DecodeTrailer refuses any other value.
  out.push_back(0x00);
  AppendBytes(out, t.time);
  AppendBe64(out, t.original_bytes);
  AppendBe64(out, t.original_records);
  AppendBe64(out, t.compressed_bytes);
  AppendBe64(out, t.compressed_blocks);
  // Always 45 bytes; the caller appends the authentication value.
  return out;
}

Status DecodeTrailer(ByteSpan c, Trailer& out) {
  // Resetting first means a refused record leaves out at its defaults.
  out = Trailer();
  if (c.size() < kTrailerBody) return kContainerFormatError;
  const auto code = static_cast<std::uint8_t>(c[0] >> 4);
  const std::uint8_t low = c[0] & 0x0F;
  if (low != 0x07 && low != 0x0F) return kContainerFormatError;
  // Codes above 2 are refused before the length is looked up; otherwise the size must be exact: 45
  // for code 0, 49 for code 1, 57 for code 2.
  if (code > 2 || c.size() != kTrailerBody + TrailerAuthenticationLength(code) || c[5] != 0)
    return kContainerFormatError;
  out.kind = low == 0x07 ? TrailerKind::kMember : TrailerKind::kFile;
  out.crypt_code = code;
  out.member_number = ReadBe32(&c[1]);
  std::copy(c.begin() + 6, c.begin() + 13, out.time.begin());
  out.original_bytes = ReadBe64(&c[13]);
  out.original_records = ReadBe64(&c[21]);
  out.compressed_bytes = ReadBe64(&c[29]);
  out.compressed_blocks = ReadBe64(&c[37]);
  // Copied as read; nothing here checks it.
  out.authentication.assign(c.begin() + kTrailerBody, c.end());
  return Status::Ok();
}

}  // namespace vesk::container
