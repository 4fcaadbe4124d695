// Encryption of adc/ndc segment frames and authentication of trailers: the one interface
// through which the container encrypts, over the own cipher (crypt mode 0x10) and AES
// (crypt mode 0x20), chosen once when the key is set. The construction of each is
// described in docs/encryption.md.
//
// The frame, as the container hands it over (all integers big-endian):
//   bytes 0..17   length, 0x22 byte, segment sequence, rotated machine word, header CRC-16
//   bytes 18..21  chain word
//   bytes 22..25  tail check (and the method's own bytes)
//   bytes 26..    the segment data, n bytes
// Own cipher: bytes 18 to the end are encrypted; bytes 10, 11, 14 and 15 key the head pass.
// AES: bytes 0..21, the member number and the segment's header record are authenticated as
// they stand, bytes 22 to the end are encrypted (bytes 22..25 thereby masked) and the AES
// trailer of the frame receives a 4-byte check value (field 1) and the 16-byte tag (field 2).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk {

// The high nibble of the mode word.
enum class CryptMode : std::uint8_t { kNone = 0x00, kOwn = 0x10, kAes = 0x20 };

// The crypt code of file headers and trailers: 0 none, 1 own cipher, 2 AES.
constexpr std::uint8_t CryptCode(CryptMode m) { return static_cast<std::uint8_t>(static_cast<std::uint8_t>(m) >> 4); }
constexpr CryptMode CryptModeOfCode(std::uint32_t code) {
  return code == 1 ? CryptMode::kOwn : code == 2 ? CryptMode::kAes : CryptMode::kNone;
}

// The two trailers; the values are the low nibble of a trailer's kind byte.
enum class TrailerKind : std::uint8_t { kMember = 0x07, kFile = 0x0F };

inline constexpr std::size_t kFrameHeaderSize = 26;
inline constexpr std::size_t kSegmentTagSize = 16;
inline constexpr std::size_t kSegmentCheckSize = 4;
// Trailers: the authentication value at offset 45 covers bytes 0..44.
inline constexpr std::size_t kTrailerAuthCovered = 45;
inline constexpr std::size_t kTrailerAuthSize = 12;
// The longest key any cipher takes (the own cipher's; AES takes at most 64 bytes).
inline constexpr std::size_t kMaxCipherKey = 255;

// A key that cannot be used (empty, too long), or a frame that does not decrypt under it.
inline constexpr Status kCryptKeyFailed = Status::Msg(29);
// A trailer whose authentication value does not match.
inline constexpr Status kTrailerAuthFailed = Status::Msg(354);

// What an AES frame carries for its cipher in its AES trailer.
struct SegmentSeal {
  std::array<std::uint8_t, kSegmentCheckSize> check{};  // trailer field 1 (offset 7)
  std::array<std::uint8_t, kSegmentTagSize> tag{};      // trailer field 2 (offset 12)
};

// What a segment is bound to besides its frame. AES authenticates both, so that a segment
// moved to another member, or given another header record (method, code, count, bitmap),
// fails; the own cipher ignores them.
struct SegmentBinding {
  std::uint32_t member = 0;  // the number of the member the segment belongs to
  ByteSpan record;           // the content of the segment's data segment header record
};

class SegmentCipher {
 public:
  virtual ~SegmentCipher() = default;
  virtual CryptMode mode() const = 0;

  // Encrypts the frame in place: `frame` is frame bytes 0 to the end of the segment data
  // (26 + n bytes), as the frame writer has built them up to its tail check. AES fills
  // `seal`; the own cipher leaves it zero. Status: Internal() for a frame shorter than 26
  // bytes or a library failure.
  virtual Status Encrypt(std::span<std::uint8_t> frame, const SegmentBinding& binding, SegmentSeal& seal) = 0;
  // Decrypts the frame in place. AES checks `seal` and returns 29 when the frame, its seal,
  // the binding or the key do not fit together; the region's bytes are then zero. The own
  // cipher cannot tell: a wrong key shows at the frame's tail check.
  virtual Status Decrypt(std::span<std::uint8_t> frame, const SegmentBinding& binding, const SegmentSeal& seal) = 0;

  // The 12-byte authentication value of a trailer (AES only; the own cipher has none and
  // answers Internal()). It covers the trailer's bytes 0..44 followed by `header`: for a
  // member trailer the content of the member's file header record, so that its name,
  // description, user data and extension are authenticated with it; for the file trailer
  // nothing. The member variant is keyed by the member number in trailer bytes 1..4.
  // Status: Internal() unless `trailer` has exactly 45 bytes.
  virtual Status SealTrailer(TrailerKind kind, ByteSpan trailer, ByteSpan header,
                             std::span<std::uint8_t, kTrailerAuthSize> value);
  // Recomputes the value and compares it in constant time: 0, or 354 on a mismatch. (This
  // construction never answers "accepted under split tolerance": nothing in a trailer
  // depends on earlier split parts.)
  virtual Status CheckTrailer(TrailerKind kind, ByteSpan trailer, ByteSpan header, ByteSpan value);
};

// The PBKDF2 iteration count of the AES container key. Writer and reader must use the same;
// it is not stored in the container.
inline constexpr std::uint32_t kAesKdfIterations = 200000;

// The cipher of a crypt mode (the mode word's high nibble, 0x10 or 0x20) keyed by `key`
// (password or exit key bytes). Status: 29 for a key the mode cannot take (own cipher 1..255
// bytes, AES 1..64 bytes), Internal() for another crypt mode or a library failure.
// kdf_iterations is for tests only, which may lower the cost; it must be the same for writer
// and reader.
Result<std::unique_ptr<SegmentCipher>> CreateSegmentCipher(std::uint32_t crypt_mode, ByteSpan key,
                                                           std::uint32_t kdf_iterations = kAesKdfIterations);

}  // namespace vesk
