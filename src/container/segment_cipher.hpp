// The seam through which encryption plugs into the container. A cipher object is made from
// the key when it is set on a handle (CmpSetKey) and owned by the open container; the adc
// frame calls it at its encryption step, the trailers for their authentication values, and
// the file headers with the security extension for the member material.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "container/container_types.hpp"
#include "container/trailer.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk::container {

// The fields of an adc frame's AES trailer that the AES segment encryption fills when
// writing and checks when reading.
struct AesSegmentFields {
  std::array<std::uint8_t, 4> field1{};  // AES trailer offset 7
  std::array<std::uint8_t, 16> tag{};    // AES trailer offset 12: authentication tag
};

class SegmentCipher {
 public:
  virtual ~SegmentCipher() = default;
  // kOwn or kAes.
  virtual CryptMode mode() const = 0;

  // Encrypts one adc frame in place. `frame` holds frame bytes 0 .. 25 + n: bytes 0..17
  // (length, sequence, machine word, header CRC) are final and may salt the cipher.
  // Own cipher: encrypts bytes 18 .. 25 + n (the chain word, the tail check and the data).
  // AES: encrypts the data (bytes 26 ..), masks bytes 22-25 and fills `fields`.
  virtual void EncryptFrame(std::span<std::uint8_t> frame, std::size_t n, AesSegmentFields& fields) = 0;
  // Undoes EncryptFrame. Any non-OK status means the frame does not decrypt (wrong key or
  // changed data); the frame reports it as 29.
  virtual Status DecryptFrame(std::span<std::uint8_t> frame, std::size_t n, const AesSegmentFields& fields) = 0;

  // AES: derives the material of a member; called by the writer after each file header with
  // the extension, by the reader at each such header after the first. Others do nothing.
  virtual void BeginMember(std::uint32_t member_number) = 0;

  // The authentication value of a trailer over its bytes 0..44; `out` has the length of
  // TrailerAuthenticationLength for the cipher's crypt code (4 own cipher, 12 AES).
  virtual void TrailerAuthentication(TrailerKind kind, ByteSpan body, std::span<std::uint8_t> out) = 0;
  // Checks a stored value: 0 good, 2 a mismatch that a split part may show, other values a
  // mismatch.
  virtual int VerifyTrailer(TrailerKind kind, ByteSpan body, ByteSpan value) = 0;
};

// Makes the cipher of a crypt mode for a key (at most 255 bytes). `writing` tells the
// direction; `member_count` is the number of file headers read so far (an AES reader derives
// that member's material at once). 29 when no cipher is available for the mode, -1 when
// memory is short.
Result<std::unique_ptr<SegmentCipher>> MakeSegmentCipher(CryptMode mode, ByteSpan key, bool writing,
                                                         std::uint32_t member_count);

}  // namespace vesk::container
