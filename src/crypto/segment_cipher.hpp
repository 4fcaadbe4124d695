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
// AES: bytes 22 to the end are encrypted (bytes 22..25 thereby masked), and the AES trailer
// of the frame receives a 4-byte check value (field 1) and the 16-byte tag (field 2). What is
// authenticated besides depends on the key derivation the container names:
//   salted (scrypt): frame bytes 0..17, the member number, the segment's index in its
//     member, the digest of the member's file header and the segment's header record; the
//     chain word (which only the previous frame's coding yields) stays outside, so that
//     every segment can be encrypted knowing only its own content and place;
//   fixed salt (PBKDF2, containers of earlier builds): frame bytes 0..21, the member number
//     and the segment's header record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "support/bytes.hpp"
#include "support/crypt_mode.hpp"
#include "support/status.hpp"

namespace vesk {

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

// Why a key did not open a container, for the text of message 29.
enum class KeyFailure : std::uint8_t {
  kNone,
  kMissing,         // an encrypted segment or trailer, and no key
  kWrong,           // the key does not fit the container
  kNotEncrypted,    // a key, or a crypt mode, was given and the data are not encrypted in it
  kChanged,         // the key fits, and a segment, header or trailer was changed or moved
  kWrongOrChanged,  // the own cipher cannot tell the two apart
  kMixed,           // a member or segment of another crypt mode than the container's first
};

// What an AES frame carries for its cipher in its AES trailer.
struct SegmentSeal {
  std::array<std::uint8_t, kSegmentCheckSize> check{};  // trailer field 1 (offset 7)
  std::array<std::uint8_t, kSegmentTagSize> tag{};      // trailer field 2 (offset 12)
};

// What a segment is bound to besides its frame. AES authenticates them, so that a segment
// moved to another member or another place, or given another header record (method, code,
// count, bitmap), fails; the own cipher ignores them.
struct SegmentBinding {
  std::uint32_t member = 0;  // the number of the member the segment belongs to
  ByteSpan record;           // the content of the segment's data segment header record
  // Salted AES only: the segment's place in its member (0 for the first) and the SHA-256
  // of the content of the member's file header record.
  std::uint32_t index = 0;
  ByteSpan header_digest;
};

inline constexpr std::size_t kKdfSaltSize = 16;
inline constexpr std::size_t kKeyCheckSize = 4;

// The cost of scrypt: N = 2^log2_n, block size r, parallelism p. Memory 128 * r * N bytes.
struct ScryptCost {
  std::uint8_t log2_n = 15;
  std::uint8_t r = 8;
  std::uint8_t p = 1;
  friend bool operator==(const ScryptCost&, const ScryptCost&) = default;
};
// What a writer uses: 32 MiB and about 0.1 s on a current machine.
inline constexpr ScryptCost kDefaultScryptCost{15, 8, 1};
constexpr std::uint64_t ScryptMemory(const ScryptCost& c) {
  return c.log2_n >= 40 ? ~std::uint64_t{0} : (std::uint64_t{128} * c.r) << c.log2_n;
}
constexpr std::uint64_t ScryptWork(const ScryptCost& c) {
  return c.log2_n >= 40 ? ~std::uint64_t{0} : (std::uint64_t{c.r} * c.p) << c.log2_n;
}
// The most a reader spends on one container unless told otherwise, in multiples of the
// default cost: memory 128 r N and work N r p each at most 8 times the default's (256 MiB,
// about a second). A container asking for more is refused before anything is derived
// (355, which names the cost), rather than let a file of a few bytes tie up the machine for
// every file of a job; the keyword kdflimit allows more for files the user trusts.
inline constexpr std::uint32_t kDefaultKdfLimit = 8;
inline constexpr std::uint32_t kMaxKdfLimit = 1024;
inline constexpr std::uint64_t kMaxScryptMemory = kDefaultKdfLimit * ScryptMemory(kDefaultScryptCost);
inline constexpr std::uint64_t kMaxScryptWork = kDefaultKdfLimit * ScryptWork(kDefaultScryptCost);

// The PBKDF2 iteration count of the AES container key of containers with the fixed salt.
// It is not stored in them.
inline constexpr std::uint32_t kAesKdfIterations = 200000;

// How a container's AES key is made from the key (password or exit key bytes).
struct KeyDerivation {
  enum class Form : std::uint8_t {
    kSalted,     // scrypt over the container's random salt, with the cost it names
    kFixedSalt,  // PBKDF2-HMAC-SHA256 over a fixed salt (containers of earlier builds)
  };
  Form form = Form::kSalted;
  ScryptCost cost = kDefaultScryptCost;
  std::array<std::uint8_t, kKdfSaltSize> salt{};
  std::uint32_t iterations = kAesKdfIterations;  // kFixedSalt
  // Readers: the most that may be spent on scrypt (tests and fuzzing lower them).
  std::uint64_t max_memory = kMaxScryptMemory;
  std::uint64_t max_work = kMaxScryptWork;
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
  // the binding or the key do not fit together; the region's bytes are then zero, and
  // `failure` tells a wrong key (the check value, field 1, does not match) from a change
  // (the tag does not match). The own cipher cannot tell: a wrong key shows at the frame's
  // tail check.
  virtual Status Decrypt(std::span<std::uint8_t> frame, const SegmentBinding& binding, const SegmentSeal& seal,
                         KeyFailure& failure) = 0;

  // Salted AES: a value derived from the container key alone, stored in the file header so
  // that a wrong key is told before any segment is read. Others: empty.
  virtual ByteSpan key_check() const { return {}; }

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

// What key derivation may cost a container's writer and reader. Tests and fuzzing lower it
// with Cheap(), writer and reader alike; production keeps the defaults.
struct KdfSettings {
  ScryptCost write_cost = kDefaultScryptCost;   // what a writer uses
  std::uint64_t max_memory = kMaxScryptMemory;  // the most a reader spends
  std::uint64_t max_work = kMaxScryptWork;
  std::uint32_t fixed_salt_iterations = kAesKdfIterations;  // containers of earlier builds
  // Whether a reader spends what a container asks for.
  bool Allows(const ScryptCost& c) const { return ScryptMemory(c) <= max_memory && ScryptWork(c) <= max_work; }
  // A reader's limits at `factor` times the cost `base` (memory and work each).
  void SetLimit(std::uint32_t factor, const ScryptCost& base = kDefaultScryptCost) {
    max_memory = factor * ScryptMemory(base);
    max_work = factor * ScryptWork(base);
  }
  static KdfSettings Cheap() {
    KdfSettings k;
    k.write_cost = ScryptCost{4, 1, 1};
    k.max_memory = ScryptMemory(k.write_cost);
    k.max_work = ScryptWork(k.write_cost);
    k.fixed_salt_iterations = 16;
    return k;
  }
};

// The cipher of a crypt mode (the mode word's high nibble, 0x10 or 0x20) keyed by `key`
// (password or exit key bytes); AES derives its keys as `kdf` says, the own cipher ignores
// it. Status: 29 for a key the mode cannot take (own cipher 1..255 bytes, AES 1..64 bytes)
// or a salted derivation whose cost lies outside kdf's limits or is one scrypt refuses;
// Internal() for another crypt mode or a library failure.
Result<std::unique_ptr<SegmentCipher>> CreateSegmentCipher(std::uint32_t crypt_mode, ByteSpan key,
                                                           const KeyDerivation& kdf = {});

// A new salted derivation of the cost: a fresh random salt. Status: Internal() when the
// random generator fails.
Result<KeyDerivation> NewKeyDerivation(const ScryptCost& cost = kDefaultScryptCost);

}  // namespace vesk
