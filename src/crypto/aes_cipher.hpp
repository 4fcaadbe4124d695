// Crypt mode 0x20: AES-128-SIV over adc/ndc frames and AES-CMAC over trailers, with keys
// derived once per container and then by HKDF-SHA256 (docs/encryption.md gives the reasons).
//
//   container key (32 bytes), as the container's file header names it:
//     salted      scrypt(key bytes, the container's random 16-byte salt, N = 2^log2_n, r, p)
//     fixed salt  PBKDF2-HMAC-SHA256(key bytes, salt block rotated left by the key length
//                 mod 64, kAesKdfIterations)                   (containers of earlier builds)
//   HKDF-SHA256(container key, no salt, info = label [| m], length), m the member number
//   (4 bytes big-endian):
//     segment key(m)        "vesk4 aes segment key" | m              32
//     check key             "vesk4 aes check key"   (fixed salt: | m) 16
//     member trailer key(m) "vesk4 aes member trailer key" | m       16
//     file trailer key      "vesk4 aes file trailer key"             16
//     key check             "vesk4 aes key check"   (salted only)    4, stored in the header
// A segment:
//   tag, frame bytes 22..end = AES-128-SIV(segment key(m), AD, plaintext = frame bytes 22..end)
//     salted      AD = [frame bytes 0..17, m | k, SHA-256 of the member's file header record,
//                       segment header record]                   (k its index in the member)
//     fixed salt  AD = [frame bytes 0..21, m, segment header record]
//   check = first 4 bytes of AES-CMAC(check key, tag)
// A trailer: value = first 12 bytes of AES-CMAC(trailer key, trailer bytes 0..44 | header),
// header the member's file header record (member trailer) or nothing (file trailer).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "crypto/primitives.hpp"
#include "crypto/segment_cipher.hpp"
#include "support/bytes.hpp"
#include "support/secret.hpp"
#include "support/status.hpp"

namespace vesk {

inline constexpr std::size_t kAesMaxKey = 64;
inline constexpr std::size_t kAesSaltSize = 64;
inline constexpr std::size_t kAesContainerKeySize = 32;
// Frame bytes authenticated as they stand: 0..17 salted (the chain word 18..21 stays
// outside), 0..21 with the fixed salt. Bytes 22 to the end are encrypted.
inline constexpr std::size_t kAesSaltedFrameAuthenticated = 18;
inline constexpr std::size_t kAesFrameAuthenticated = 22;
inline constexpr std::size_t kAesEncryptedFrom = 22;

// The fixed salt block rotated left by key_length mod 64 (bytes r..63 first, then 0..r-1).
std::array<std::uint8_t, kAesSaltSize> AesContainerSalt(std::size_t key_length);

// The container key of the fixed-salt form. Status: 29 for a key of 0 or more than 64
// bytes; Internal() on a library failure.
Status DeriveAesContainerKey(ByteSpan key, std::uint32_t iterations, std::span<std::uint8_t, kAesContainerKeySize> out);
// The container key of the salted form. Status: 29 for a key of 0 or more than 64 bytes, or
// a cost outside kdf's limits or one scrypt refuses.
Status DeriveSaltedContainerKey(ByteSpan key, const KeyDerivation& kdf,
                                std::span<std::uint8_t, kAesContainerKeySize> out);

class AesSegmentCipher final : public SegmentCipher {
 public:
  static Result<std::unique_ptr<AesSegmentCipher>> Create(ByteSpan key, const KeyDerivation& kdf);

  CryptMode mode() const override { return CryptMode::kAes; }
  Status Encrypt(std::span<std::uint8_t> frame, const SegmentBinding& binding, SegmentSeal& seal) override;
  Status Decrypt(std::span<std::uint8_t> frame, const SegmentBinding& binding, const SegmentSeal& seal,
                 KeyFailure& failure) override;
  ByteSpan key_check() const override { return salted_ ? ByteSpan(key_check_) : ByteSpan(); }
  Status SealTrailer(TrailerKind kind, ByteSpan trailer, ByteSpan header,
                     std::span<std::uint8_t, kTrailerAuthSize> value) override;
  Status CheckTrailer(TrailerKind kind, ByteSpan trailer, ByteSpan header, ByteSpan value) override;

 private:
  // The keys of one member, derived when a call names another member than the last one.
  struct MemberKeys {
    bool valid = false;
    std::uint32_t member = 0;
    SecretBuffer<kSivKeySize> segment;
    SecretBuffer<kAesKeySize> check;  // fixed salt only
    SecretBuffer<kAesKeySize> trailer;
  };

  AesSegmentCipher(Aes128Siv siv, AesCmac cmac, bool salted)
      : siv_(std::move(siv)), cmac_(std::move(cmac)), salted_(salted) {}
  Status SelectMember(std::uint32_t member);
  Status CheckValue(std::span<const std::uint8_t, kSegmentTagSize> tag,
                    std::array<std::uint8_t, kSegmentCheckSize>& check);
  // The associated data of a segment: `scratch` holds the bytes of m (and k) for the view.
  std::size_t AssociatedData(std::span<const std::uint8_t> frame, const SegmentBinding& binding,
                             std::array<std::uint8_t, 8>& scratch, std::array<ByteSpan, 4>& ad) const;
  Status TrailerValue(TrailerKind kind, ByteSpan trailer, ByteSpan header,
                      std::array<std::uint8_t, kAesBlockSize>& mac);

  SecretBuffer<kAesContainerKeySize> container_key_;
  SecretBuffer<kAesKeySize> file_trailer_key_;
  SecretBuffer<kAesKeySize> check_key_;  // salted: one for the container
  std::array<std::uint8_t, kKeyCheckSize> key_check_{};
  MemberKeys member_;
  Aes128Siv siv_;
  AesCmac cmac_;
  bool salted_ = true;
};

}  // namespace vesk
