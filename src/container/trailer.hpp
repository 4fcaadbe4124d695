// Trailer records: written while the security extension is active, one after every member
// and one at the end of the file, so that a reader can tell a member that was cut, doubled
// or put together from pieces of other containers.
//
// Content (always framed with the two-byte length form; integers big-endian):
//   0   1  kind: crypt code (0, 1, 2) in the high nibble; low nibble 7 member, 0xF file trailer
//   1   4  member number
//   5   1  0x00
//   6   7  time of compression, packed as in the file header's extension
//   13  8  original bytes           29  8  compressed bytes
//   21  8  original records         37  8  compressed blocks
//   45     authentication value: none (crypt code 0), 4 bytes (1) or 12 bytes (2). Only AES
//          authenticates trailers; the own cipher's four bytes are written as zeros and
//          not looked at, as the own cipher authenticates nothing.
// A member trailer counts its own member; the file trailer counts the whole file. The
// compressed counts include the block(s) holding the trailer at the max block length.
#pragma once

#include <array>
#include <cstdint>

#include "container/container_types.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk::container {

inline constexpr std::size_t kTrailerBody = 45;

struct Trailer {
  TrailerKind kind = TrailerKind::kMember;
  std::uint8_t crypt_code = 0;
  std::uint32_t member_number = 0;
  std::array<std::uint8_t, 7> time{};
  std::uint64_t original_bytes = 0;
  std::uint64_t original_records = 0;
  std::uint64_t compressed_bytes = 0;
  std::uint64_t compressed_blocks = 0;
  Bytes authentication;  // 0, 4 or 12 bytes
};

// The length of the authentication value for a crypt code: 0, 4 or 12.
std::size_t TrailerAuthenticationLength(std::uint8_t crypt_code);
// The first 45 bytes of the trailer's content.
Bytes EncodeTrailerBody(const Trailer& t);
// Reads a trailer's content: 11 for a length that does not belong to its crypt code, an
// unknown kind or a non-zero byte 5.
Status DecodeTrailer(ByteSpan content, Trailer& out);

}  // namespace vesk::container
