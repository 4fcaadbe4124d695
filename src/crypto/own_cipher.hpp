// The own stream cipher of crypt mode 0x10: an 8 KiB state table made from the password
// once, refreshed per segment from the segment's first four bytes, and a word-wise
// encryption of an adc frame from its chain word to the end of its data.
//
// State table: 1024 entries, each a key word K[j] and a working word W[j] (both 32-bit
// values; in the table's byte view K[j] sits big-endian at bytes 8j..8j+3 and W[j] at
// 8j+4..8j+7). Between calls W equals K; a call changes W and restores it at its end.
//
// Legacy format: every step below is fixed byte for byte; writer and reader must agree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk {

// The step of the 10-bit index counters. Any odd value below 1024 gives a full cycle of
// all 1024 indexes; this one is 1024 divided by the golden ratio, rounded to an odd
// number, so that successive indexes land far apart in the table.
inline constexpr std::uint32_t kOwnCipherStep = 633;
inline constexpr std::size_t kOwnCipherMaxKey = 255;
inline constexpr std::size_t kOwnCipherEntries = 1024;

class OwnCipher {
 public:
  // The key schedule. Status: 29 for a key of 0 or more than 255 bytes.
  static Result<std::unique_ptr<OwnCipher>> Create(ByteSpan key);
  ~OwnCipher();
  OwnCipher(const OwnCipher&) = delete;
  OwnCipher& operator=(const OwnCipher&) = delete;

  // Encrypts `block` in place: the m + 4 bytes from frame byte 18 to the end of the segment
  // data, m = block.size() - 4. head_key is the big-endian word of frame bytes 10, 11, 14
  // and 15 (which stay plain). A block of at most 12 bytes (m <= 8) is left as it is.
  void Encrypt(std::span<std::uint8_t> block, std::uint32_t head_key);
  // The inverse of Encrypt under the same key and head_key.
  void Decrypt(std::span<std::uint8_t> block, std::uint32_t head_key);

  // The key words K[0..1023], for tests of the key schedule.
  const std::array<std::uint32_t, kOwnCipherEntries>& key_words() const { return key_; }

 private:
  OwnCipher() = default;
  void Setup(ByteSpan key);
  void Refresh(std::uint32_t salt);
  void RestoreWorkingWords() { work_ = key_; }

  std::array<std::uint32_t, kOwnCipherEntries> key_{};
  std::array<std::uint32_t, kOwnCipherEntries> work_{};
};

}  // namespace vesk
