// Crypt mode 0x20: AES-128-SIV over adc/ndc frames and AES-CMAC over trailers, with keys
// derived by PBKDF2-HMAC-SHA256 (container) and HKDF-SHA256 (member, trailers).
//
//   container key  = PBKDF2-HMAC-SHA256(key bytes, salt block rotated left by the key
//                    length mod 64, kAesKdfIterations, 32 bytes)
//   segment key(m) = HKDF-SHA256(container key, no salt, "vesk4 aes segment key" | m, 32)
//   check key(m)   = HKDF-SHA256(container key, no salt, "vesk4 aes check key" | m, 16)
//   member trailer key(m) = HKDF-SHA256(..., "vesk4 aes member trailer key" | m, 16)
//   file trailer key      = HKDF-SHA256(..., "vesk4 aes file trailer key", 16)
// (m the member number, 4 bytes big-endian). A segment:
//   tag, frame bytes 22..end = AES-128-SIV(segment key(m),
//                                          AD = [frame bytes 0..21, m, segment header record],
//                                          plaintext = frame bytes 22..end)
//   check = first 4 bytes of AES-CMAC(check key(m), tag)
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
// Frame bytes 0..21 are associated data; bytes 22 to the end are encrypted.
inline constexpr std::size_t kAesFrameAuthenticated = 22;

// The fixed salt block rotated left by key_length mod 64 (bytes r..63 first, then 0..r-1).
std::array<std::uint8_t, kAesSaltSize> AesContainerSalt(std::size_t key_length);

// The container key. Status: 29 for a key of 0 or more than 64 bytes; Internal() on a
// library failure.
Status DeriveAesContainerKey(ByteSpan key, std::uint32_t iterations,
                             std::span<std::uint8_t, kAesContainerKeySize> out);

class AesSegmentCipher final : public SegmentCipher {
 public:
  static Result<std::unique_ptr<AesSegmentCipher>> Create(ByteSpan key, std::uint32_t iterations);

  CryptMode mode() const override { return CryptMode::kAes; }
  Status Encrypt(std::span<std::uint8_t> frame, const SegmentBinding& binding, SegmentSeal& seal) override;
  Status Decrypt(std::span<std::uint8_t> frame, const SegmentBinding& binding, const SegmentSeal& seal) override;
  Status SealTrailer(TrailerKind kind, ByteSpan trailer, ByteSpan header,
                     std::span<std::uint8_t, kTrailerAuthSize> value) override;
  Status CheckTrailer(TrailerKind kind, ByteSpan trailer, ByteSpan header, ByteSpan value) override;

 private:
  // The keys of one member, derived when a call names another member than the last one.
  struct MemberKeys {
    bool valid = false;
    std::uint32_t member = 0;
    SecretBuffer<kSivKeySize> segment;
    SecretBuffer<kAesKeySize> check;
    SecretBuffer<kAesKeySize> trailer;
  };

  AesSegmentCipher(Aes128Siv siv, AesCmac cmac) : siv_(std::move(siv)), cmac_(std::move(cmac)) {}
  Status SelectMember(std::uint32_t member);
  Status CheckValue(std::span<const std::uint8_t, kSegmentTagSize> tag,
                    std::array<std::uint8_t, kSegmentCheckSize>& check);
  Status TrailerValue(TrailerKind kind, ByteSpan trailer, ByteSpan header,
                      std::array<std::uint8_t, kAesBlockSize>& mac);

  SecretBuffer<kAesContainerKeySize> container_key_;
  SecretBuffer<kAesKeySize> file_trailer_key_;
  MemberKeys member_;
  Aes128Siv siv_;
  AesCmac cmac_;
};

}  // namespace vesk
