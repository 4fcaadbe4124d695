// AES segment encryption and trailer authentication; docs/encryption.md gives the reasons.
#include "crypto/aes_cipher.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace vesk {
namespace {

// Public and fixed: it separates this format's container keys from any other use of the
// same password, and is rotated by the key length as the container format prescribes.
constexpr std::string_view kSaltBlock = "vesk4 AES container salt: PBKDF2-HMAC-SHA256, rotated by key len";
static_assert(kSaltBlock.size() == kAesSaltSize);

// HKDF info labels: one key per purpose, so that no key serves two constructions.
constexpr std::string_view kSegmentKeyLabel = "vesk4 aes segment key";
constexpr std::string_view kCheckKeyLabel = "vesk4 aes check key";
constexpr std::string_view kMemberTrailerKeyLabel = "vesk4 aes member trailer key";
constexpr std::string_view kFileTrailerKeyLabel = "vesk4 aes file trailer key";

// HKDF-SHA256 of the container key with info = label, followed by the member number when
// one is given, into a secret buffer of N bytes.
template <std::size_t N>
Status DeriveKey(ByteSpan container_key, std::string_view label, const std::uint32_t* member,
                 SecretBuffer<N>& out) {
  Bytes info;
  AppendText(info, label);
  if (member != nullptr) AppendBe32(info, *member);
  out.Clear();
  RETURN_IF_ERROR(HkdfSha256(container_key, {}, info, out.storage()));
  out.set_size(N);
  return Status::Ok();
}

}  // namespace

std::array<std::uint8_t, kAesSaltSize> AesContainerSalt(std::size_t key_length) {
  std::array<std::uint8_t, kAesSaltSize> salt;
  const std::size_t r = key_length % kAesSaltSize;
  for (std::size_t i = 0; i < kAesSaltSize; ++i) {
    salt[i] = static_cast<std::uint8_t>(kSaltBlock[(r + i) % kAesSaltSize]);
  }
  return salt;
}

Status DeriveAesContainerKey(ByteSpan key, std::uint32_t iterations,
                             std::span<std::uint8_t, kAesContainerKeySize> out) {
  if (key.empty() || key.size() > kAesMaxKey) return kCryptKeyFailed;
  const auto salt = AesContainerSalt(key.size());
  return Pbkdf2HmacSha256(key, salt, iterations, out);
}

Result<std::unique_ptr<AesSegmentCipher>> AesSegmentCipher::Create(ByteSpan key, std::uint32_t iterations) {
  if (key.empty() || key.size() > kAesMaxKey) return kCryptKeyFailed;
  ASSIGN_OR_RETURN(Aes128Siv siv, Aes128Siv::Create());
  ASSIGN_OR_RETURN(AesCmac cmac, AesCmac::Create());
  std::unique_ptr<AesSegmentCipher> cipher(new AesSegmentCipher(std::move(siv), std::move(cmac)));
  auto& container_key = cipher->container_key_;
  RETURN_IF_ERROR(DeriveAesContainerKey(key, iterations, container_key.storage().first<kAesContainerKeySize>()));
  container_key.set_size(kAesContainerKeySize);
  RETURN_IF_ERROR(DeriveKey(container_key.view(), kFileTrailerKeyLabel, nullptr, cipher->file_trailer_key_));
  return cipher;
}

Status AesSegmentCipher::SelectMember(std::uint32_t member) {
  if (member_.valid && member_.member == member) return Status::Ok();
  member_.valid = false;
  const ByteSpan container_key = container_key_.view();
  RETURN_IF_ERROR(DeriveKey(container_key, kSegmentKeyLabel, &member, member_.segment));
  RETURN_IF_ERROR(DeriveKey(container_key, kCheckKeyLabel, &member, member_.check));
  RETURN_IF_ERROR(DeriveKey(container_key, kMemberTrailerKeyLabel, &member, member_.trailer));
  member_.member = member;
  member_.valid = true;
  return Status::Ok();
}

Status AesSegmentCipher::CheckValue(std::span<const std::uint8_t, kSegmentTagSize> tag,
                                    std::array<std::uint8_t, kSegmentCheckSize>& check) {
  std::array<std::uint8_t, kAesBlockSize> mac;
  RETURN_IF_ERROR(cmac_.Compute(member_.check.view(), tag, mac));
  std::copy_n(mac.begin(), check.size(), check.begin());
  return Status::Ok();
}

Status AesSegmentCipher::Encrypt(std::span<std::uint8_t> frame, const SegmentBinding& binding, SegmentSeal& seal) {
  if (frame.size() < kFrameHeaderSize) return Status::Internal();
  RETURN_IF_ERROR(SelectMember(binding.member));
  std::array<std::uint8_t, 4> member_bytes;
  WriteBe32(member_bytes.data(), binding.member);
  const ByteSpan ad[] = {frame.first(kAesFrameAuthenticated), member_bytes, binding.record};
  RETURN_IF_ERROR(siv_.Encrypt(member_.segment.view(), ad, frame.subspan(kAesFrameAuthenticated), seal.tag));
  return CheckValue(seal.tag, seal.check);
}

Status AesSegmentCipher::Decrypt(std::span<std::uint8_t> frame, const SegmentBinding& binding,
                                 const SegmentSeal& seal) {
  if (frame.size() < kFrameHeaderSize) return Status::Internal();
  RETURN_IF_ERROR(SelectMember(binding.member));
  const auto region = frame.subspan(kAesFrameAuthenticated);
  // The check value tells a wrong key or member before the whole frame is decrypted.
  std::array<std::uint8_t, kSegmentCheckSize> check;
  RETURN_IF_ERROR(CheckValue(seal.tag, check));
  if (!EqualInConstantTime(check, seal.check)) {
    OPENSSL_cleanse(region.data(), region.size());
    return kCryptKeyFailed;
  }
  std::array<std::uint8_t, 4> member_bytes;
  WriteBe32(member_bytes.data(), binding.member);
  const ByteSpan ad[] = {frame.first(kAesFrameAuthenticated), member_bytes, binding.record};
  if (!siv_.Decrypt(member_.segment.view(), ad, region, seal.tag).ok()) return kCryptKeyFailed;
  return Status::Ok();
}

Status AesSegmentCipher::TrailerValue(TrailerKind kind, ByteSpan trailer, ByteSpan header,
                                      std::array<std::uint8_t, kAesBlockSize>& mac) {
  if (trailer.size() != kTrailerAuthCovered) return Status::Internal();
  Bytes message(trailer.begin(), trailer.end());
  AppendBytes(message, header);
  if (kind == TrailerKind::kFile) return cmac_.Compute(file_trailer_key_.view(), message, mac);
  RETURN_IF_ERROR(SelectMember(ReadBe32(&trailer[1])));
  return cmac_.Compute(member_.trailer.view(), message, mac);
}

Status AesSegmentCipher::SealTrailer(TrailerKind kind, ByteSpan trailer, ByteSpan header,
                                     std::span<std::uint8_t, kTrailerAuthSize> value) {
  std::array<std::uint8_t, kAesBlockSize> mac;
  RETURN_IF_ERROR(TrailerValue(kind, trailer, header, mac));
  std::copy_n(mac.begin(), value.size(), value.begin());
  return Status::Ok();
}

Status AesSegmentCipher::CheckTrailer(TrailerKind kind, ByteSpan trailer, ByteSpan header, ByteSpan value) {
  if (value.size() != kTrailerAuthSize) return Status::Internal();
  std::array<std::uint8_t, kAesBlockSize> mac;
  RETURN_IF_ERROR(TrailerValue(kind, trailer, header, mac));
  return EqualInConstantTime(ByteSpan(mac).first(kTrailerAuthSize), value) ? Status::Ok() : kTrailerAuthFailed;
}

}  // namespace vesk
