// Encryption of adc/ndc segment frames and authentication of trailers: one interface over
// the own cipher (crypt mode 0x10) and AES (crypt mode 0x20), chosen once when the key is
// set on a container. The construction of each is described in docs/encryption.md.
//
// The frame, as the container hands it over (all integers big-endian):
//   bytes 0..17   length, 0x22 byte, segment sequence, rotated machine word, header CRC-16
//   bytes 18..21  chain word
//   bytes 22..25  tail check (and the method's own bytes)
//   bytes 26..    the segment data, n bytes
// Own cipher: bytes 18 to the end are encrypted; bytes 10, 11, 14 and 15 key the head pass.
// AES: bytes 0..21 are authenticated as they stand, bytes 22 to the end are encrypted
// (bytes 22..25 thereby masked) and the AES trailer of the frame receives a 4-byte check
// value (field 1) and the 16-byte tag (field 2).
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

inline constexpr std::size_t kFrameHeaderSize = 26;
inline constexpr std::size_t kSegmentTagSize = 16;
inline constexpr std::size_t kSegmentCheckSize = 4;
// Trailers: the authentication value at offset 45 covers bytes 0..44.
inline constexpr std::size_t kTrailerAuthCovered = 45;
inline constexpr std::size_t kTrailerAuthSize = 12;

// A key that cannot be used (empty, too long), or a frame that does not decrypt under it.
inline constexpr Status kCryptKeyFailed = Status::Msg(29);
// A trailer whose authentication value does not match.
inline constexpr Status kTrailerAuthFailed = Status::Msg(354);

// What an AES frame carries for its cipher in its AES trailer.
struct SegmentSeal {
  std::array<std::uint8_t, kSegmentCheckSize> check{};  // trailer field 1 (offset 7)
  std::array<std::uint8_t, kSegmentTagSize> tag{};      // trailer field 2 (offset 12)
};

enum class TrailerKind : std::uint8_t { kMember, kFile };

class SegmentCipher {
 public:
  virtual ~SegmentCipher() = default;
  virtual CryptMode mode() const = 0;

  // Encrypts the frame in place: `frame` is frame bytes 0 to the end of the segment data
  // (26 + n bytes), as the frame writer has built them up to its tail check. `member` is
  // the number of the member the segment belongs to (AES binds it; the own cipher ignores
  // it). AES fills `seal`; the own cipher leaves it zero. Status: Internal() for a frame
  // shorter than 26 bytes or a library failure.
  virtual Status Encrypt(std::span<std::uint8_t> frame, std::uint32_t member, SegmentSeal& seal) = 0;
  // Decrypts the frame in place. AES checks `seal` and returns 29 when the frame, its seal,
  // the member number or the key do not fit together; the region's bytes are then zero.
  // The own cipher cannot tell: a wrong key shows at the frame's tail check.
  virtual Status Decrypt(std::span<std::uint8_t> frame, std::uint32_t member, const SegmentSeal& seal) = 0;

  // The 12-byte authentication value of a trailer over its bytes 0..44 (AES only; the own
  // cipher answers Internal()). The member variant is keyed by the member number in
  // trailer bytes 1..4. Status: Internal() unless trailer has exactly 45 bytes.
  virtual Status SealTrailer(TrailerKind kind, ByteSpan trailer, std::span<std::uint8_t, kTrailerAuthSize> value);
  // Recomputes the value and compares it in constant time: 0, or 354 on a mismatch.
  virtual Status CheckTrailer(TrailerKind kind, ByteSpan trailer, ByteSpan value);
};

// The PBKDF2 iteration count of the AES container key. Writer and reader must use the same;
// it is not stored in the container.
inline constexpr std::uint32_t kAesKdfIterations = 200000;

// The cipher of a crypt mode (0x10 or 0x20) keyed by `key` (password or exit key bytes).
// Status: 29 for a key the mode cannot take (own cipher 1..255 bytes, AES 1..64 bytes),
// Internal() for another crypt mode or a library failure. kdf_iterations is for tests
// only, which may lower the cost; it must be the same for writer and reader.
Result<std::unique_ptr<SegmentCipher>> CreateSegmentCipher(std::uint32_t crypt_mode, ByteSpan key,
                                                           std::uint32_t kdf_iterations = kAesKdfIterations);

}  // namespace vesk
