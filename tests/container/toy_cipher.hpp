// A stand-in cipher for the tests of the encryption seam: it follows the contract of
// SegmentCipher (what it encrypts, the AES trailer fields, the trailer values) with a
// keystream that is easy to see through. It is no cipher.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "container/segment_cipher.hpp"
#include "support/checksum.hpp"

namespace vesk::container::testing {

class ToyCipher final : public SegmentCipher {
 public:
  ToyCipher(CryptMode mode, std::uint8_t key) : mode_(mode), key_(key) {}

  CryptMode mode() const override { return mode_; }

  void EncryptFrame(std::span<std::uint8_t> frame, std::size_t n, AesSegmentFields& fields) override {
    if (mode_ == CryptMode::kOwn) {
      Stream(frame, 18, 26 + n);
      return;
    }
    Stream(frame, 26, 26 + n);
    for (std::size_t i = 22; i < 26; ++i) frame[i] ^= static_cast<std::uint8_t>(key_ + member_);
    Fields(frame, n, fields);
  }

  Status DecryptFrame(std::span<std::uint8_t> frame, std::size_t n, const AesSegmentFields& fields) override {
    if (mode_ == CryptMode::kOwn) {
      Stream(frame, 18, 26 + n);
      return Status::Ok();
    }
    AesSegmentFields expected;
    Fields(frame, n, expected);
    if (expected.field1 != fields.field1 || expected.tag != fields.tag) return Status::Msg(1);
    Stream(frame, 26, 26 + n);
    for (std::size_t i = 22; i < 26; ++i) frame[i] ^= static_cast<std::uint8_t>(key_ + member_);
    return Status::Ok();
  }

  // Member material is AES's: the own cipher keeps none.
  void BeginMember(std::uint32_t member_number) override {
    if (mode_ == CryptMode::kAes) member_ = member_number;
    members.push_back(member_number);
  }

  void TrailerAuthentication(TrailerKind kind, ByteSpan body, std::span<std::uint8_t> out) override {
    std::uint32_t v = Crc32(body) ^ key_ ^ static_cast<std::uint32_t>(kind);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<std::uint8_t>(v);
      v = (v >> 8) | (v << 24);
    }
  }

  int VerifyTrailer(TrailerKind kind, ByteSpan body, ByteSpan value) override {
    std::vector<std::uint8_t> expected(value.size());
    TrailerAuthentication(kind, body, expected);
    return std::equal(expected.begin(), expected.end(), value.begin()) ? 0 : 1;
  }

  std::vector<std::uint32_t> members;  // BeginMember calls

 private:
  // XORs bytes [from, to) with a keystream salted by frame bytes 8..11 (the sequence).
  void Stream(std::span<std::uint8_t> frame, std::size_t from, std::size_t to) const {
    std::uint8_t k = static_cast<std::uint8_t>(key_ ^ frame[11] ^ member_);
    for (std::size_t i = from; i < to; ++i) {
      k = static_cast<std::uint8_t>(k * 5 + 1);
      frame[i] ^= k;
    }
  }

  void Fields(std::span<const std::uint8_t> frame, std::size_t n, AesSegmentFields& fields) const {
    const std::uint32_t c = Crc32(frame.subspan(0, 26 + n)) ^ key_;
    for (std::size_t i = 0; i < 4; ++i) fields.field1[i] = static_cast<std::uint8_t>(c >> (8 * i));
    for (std::size_t i = 0; i < 16; ++i) fields.tag[i] = static_cast<std::uint8_t>(c >> (i % 4 * 8) ^ i);
  }

  CryptMode mode_;
  std::uint8_t key_;
  std::uint32_t member_ = 0;
};

}  // namespace vesk::container::testing
