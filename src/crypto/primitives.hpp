// Thin wrappers over libcrypto for the AES construction: scrypt (RFC 7914), PBKDF2-HMAC-SHA256,
// HKDF-SHA256 (RFC 5869), SHA-256, AES-128-CMAC (RFC 4493), AES-128-SIV (RFC 5297) and the
// library's random generator. None of them keeps key bytes beyond a call or logs anything;
// OpenSSL types stay inside primitives.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk {

inline constexpr std::size_t kAesBlockSize = 16;
inline constexpr std::size_t kAesKeySize = 16;
// AES-128-SIV takes two AES-128 keys: the first for S2V (CMAC), the second for CTR.
inline constexpr std::size_t kSivKeySize = 32;
inline constexpr std::size_t kSha256Size = 32;

// scrypt with N = 2^log2_n, r and p. Status: Internal() on a library failure or parameters
// the library refuses (out empty, log2_n 0 or above 63, r or p 0, more memory than
// max_memory bytes).
Status Scrypt(ByteSpan password, ByteSpan salt, unsigned log2_n, std::uint32_t r, std::uint32_t p,
              std::uint64_t max_memory, std::span<std::uint8_t> out);
// Status: Internal() on a library failure or a length it cannot take (out empty).
Status Pbkdf2HmacSha256(ByteSpan password, ByteSpan salt, std::uint32_t iterations, std::span<std::uint8_t> out);
// HKDF extract and expand; an empty salt stands for the hash length of zero bytes.
Status HkdfSha256(ByteSpan key, ByteSpan salt, ByteSpan info, std::span<std::uint8_t> out);

Status Sha256(ByteSpan data, std::span<std::uint8_t, kSha256Size> out);
// Bytes from the library's cryptographically secure generator. Status: Internal() when the
// generator cannot deliver.
Status RandomBytes(std::span<std::uint8_t> out);

// AES-128-CMAC. One object fetches the algorithm once and serves any number of keys.
class AesCmac {
 public:
  static Result<AesCmac> Create();
  AesCmac(AesCmac&&) noexcept;
  AesCmac& operator=(AesCmac&&) noexcept;
  ~AesCmac();

  // REQUIRES: key has 16 bytes (else Internal()).
  Status Compute(ByteSpan key, ByteSpan message, std::span<std::uint8_t, kAesBlockSize> mac);

 private:
  struct State;
  explicit AesCmac(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// AES-128-SIV, deterministic and misuse-resistant: the ciphertext has the plaintext's
// length and replaces it in place; the 16-byte synthetic IV is the tag. Each element of
// `ad` is one associated-data string of S2V, in order.
class Aes128Siv {
 public:
  static Result<Aes128Siv> Create();
  Aes128Siv(Aes128Siv&&) noexcept;
  Aes128Siv& operator=(Aes128Siv&&) noexcept;
  ~Aes128Siv();

  // REQUIRES: key has 32 bytes, data at least 1 byte (the library refuses an empty one).
  Status Encrypt(ByteSpan key, std::span<const ByteSpan> ad, std::span<std::uint8_t> data,
                 std::span<std::uint8_t, kAesBlockSize> siv);
  // Status: kKeyCheckFailed when the IV does not match, and data is then all zero.
  Status Decrypt(ByteSpan key, std::span<const ByteSpan> ad, std::span<std::uint8_t> data,
                 std::span<const std::uint8_t, kAesBlockSize> siv);

 private:
  struct State;
  explicit Aes128Siv(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Compares two byte strings in time independent of their contents (not of their length).
bool EqualInConstantTime(ByteSpan a, ByteSpan b);

}  // namespace vesk
