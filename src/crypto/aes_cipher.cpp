// AES segment encryption and trailer authentication; docs/encryption.md gives the reasons.
#include "crypto/aes_cipher.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace vesk {
namespace {

// Public and fixed: it separates the fixed-salt form's container keys from any other use of
// the same password, and is rotated by the key length as the container format prescribes.
constexpr std::string_view kSaltBlock = "vesk4 AES container salt: PBKDF2-HMAC-SHA256, rotated by key len";
// The rotation in AesContainerSalt reads indices modulo kAesSaltSize, which needs the block to be
// exactly that long.
static_assert(kSaltBlock.size() == kAesSaltSize);

// HKDF info labels: one key per purpose, so that no key serves two constructions.
constexpr std::string_view kSegmentKeyLabel = "vesk4 aes segment key";
constexpr std::string_view kCheckKeyLabel = "vesk4 aes check key";
constexpr std::string_view kMemberTrailerKeyLabel = "vesk4 aes member trailer key";
constexpr std::string_view kFileTrailerKeyLabel = "vesk4 aes file trailer key";
constexpr std::string_view kKeyCheckLabel = "vesk4 aes key check";

// HKDF-SHA256 of the container key with info = label, followed by the member number when
// one is given, into out.
Status DeriveBytes(ByteSpan container_key, std::string_view label, const std::uint32_t* member,
                   std::span<std::uint8_t> out) {
  // The info is the label bytes, then the member number as 4 big-endian bytes when one is given;
  // member 5 appends 00 00 00 05, so each member gets its own key.
  Bytes info;
  AppendText(info, label);
  if (member != nullptr) AppendBe32(info, *member);
  return HkdfSha256(container_key, {}, info, out);
}

// The same into a secret buffer of N bytes.
template <std::size_t N>
Status DeriveKey(ByteSpan container_key, std::string_view label, const std::uint32_t* member, SecretBuffer<N>& out) {
  // The size is set only after derivation succeeds, so on failure the buffer stays as Clear left
  // it.
  out.Clear();
  RETURN_IF_ERROR(DeriveBytes(container_key, label, member, out.storage()));
  out.set_size(N);
  return Status::Ok();
}

// Usable keys are 1 to 64 bytes; both derivations and Create refuse others with kKeyCheckFailed.
bool KeyUsable(ByteSpan key) { return !key.empty() && key.size() <= kAesMaxKey; }

}  // namespace

std::array<std::uint8_t, kAesSaltSize> AesContainerSalt(std::size_t key_length) {
  std::array<std::uint8_t, kAesSaltSize> salt;
  // Worked example: a 70-byte key gives r = 6, so the salt begins with block byte 6 and ends with
  // bytes 0 to 5.
  const std::size_t r = key_length % kAesSaltSize;
  for (std::size_t i = 0; i < kAesSaltSize; ++i) {
    salt[i] = static_cast<std::uint8_t>(kSaltBlock[(r + i) % kAesSaltSize]);
  }
  return salt;
}

Status DeriveAesContainerKey(ByteSpan key, std::uint32_t iterations,
                             std::span<std::uint8_t, kAesContainerKeySize> out) {
  if (!KeyUsable(key)) return kKeyCheckFailed;
  const auto salt = AesContainerSalt(key.size());
  return Pbkdf2HmacSha256(key, salt, iterations, out);
}

Status DeriveSaltedContainerKey(ByteSpan key, const KeyDerivation& kdf,
                                std::span<std::uint8_t, kAesContainerKeySize> out) {
  if (!KeyUsable(key)) return kKeyCheckFailed;
  const ScryptCost& c = kdf.cost;
  // A zero parameter or a cost over the caller's limits is treated as a container asking for too
  // much, not as an internal failure.
  if (c.log2_n == 0 || c.r == 0 || c.p == 0 || ScryptMemory(c) > kdf.max_memory || ScryptWork(c) > kdf.max_work) {
    return kKeyCheckFailed;
  }
  // scrypt's own buffers beside V: B (128 r p bytes) and the work area (256 r).
  const std::uint64_t memory = ScryptMemory(c) + std::uint64_t{128} * c.r * (std::uint64_t{c.p} + 4);
  const Status s = Scrypt(key, kdf.salt, c.log2_n, c.r, c.p, memory, out);
  // scrypt refuses some costs the limits let through (N not below 2^(16 r)): the container
  // asks for what cannot be computed, which is no internal failure.
  return s.ok() ? s : kKeyCheckFailed;
}

Result<std::unique_ptr<AesSegmentCipher>> AesSegmentCipher::Create(ByteSpan key, const KeyDerivation& kdf) {
  if (!KeyUsable(key)) return kKeyCheckFailed;
  // The primitives are created before any key is derived, so a library failure returns before the
  // slow key derivation runs.
  ASSIGN_OR_RETURN(Aes128Siv siv, Aes128Siv::Create());
  ASSIGN_OR_RETURN(AesCmac cmac, AesCmac::Create());
  const bool salted = kdf.form == KeyDerivation::Form::kSalted;
  std::unique_ptr<AesSegmentCipher> cipher(new AesSegmentCipher(std::move(siv), std::move(cmac), salted));
  auto& container_key = cipher->container_key_;
  // The container key is derived straight into the secret buffer's storage; its size is set only
  // after that succeeds.
  const auto key_bytes = container_key.storage().first<kAesContainerKeySize>();
  if (salted) {
    RETURN_IF_ERROR(DeriveSaltedContainerKey(key, kdf, key_bytes));
  } else {
    RETURN_IF_ERROR(DeriveAesContainerKey(key, kdf.iterations, key_bytes));
  }
  container_key.set_size(kAesContainerKeySize);
  const ByteSpan k = container_key.view();
  // Both forms get the file trailer key once. The salted form also derives one container-wide
  // check key and the key check value stored in the header; the fixed-salt form derives its check
  // key per member in SelectMember.
  RETURN_IF_ERROR(DeriveKey(k, kFileTrailerKeyLabel, nullptr, cipher->file_trailer_key_));
  if (salted) {
    RETURN_IF_ERROR(DeriveKey(k, kCheckKeyLabel, nullptr, cipher->check_key_));
    RETURN_IF_ERROR(DeriveBytes(k, kKeyCheckLabel, nullptr, cipher->key_check_));
  }
  return cipher;
}

Status AesSegmentCipher::SelectMember(std::uint32_t member) {
  // Calls for the member derived last reuse its keys without running HKDF again.
  if (member_.valid && member_.member == member) return Status::Ok();
  // Keys are marked invalid before re-deriving, so a failure partway through cannot leave a mix of
  // two members' keys marked valid for the old number.
  member_.valid = false;
  const ByteSpan container_key = container_key_.view();
  RETURN_IF_ERROR(DeriveKey(container_key, kSegmentKeyLabel, &member, member_.segment));
  if (!salted_) RETURN_IF_ERROR(DeriveKey(container_key, kCheckKeyLabel, &member, member_.check));
  RETURN_IF_ERROR(DeriveKey(container_key, kMemberTrailerKeyLabel, &member, member_.trailer));
  member_.member = member;
  member_.valid = true;
  return Status::Ok();
}

Status AesSegmentCipher::CheckValue(std::span<const std::uint8_t, kSegmentTagSize> tag,
                                    std::array<std::uint8_t, kSegmentCheckSize>& check) {
  std::array<std::uint8_t, kAesBlockSize> mac;
  // In the fixed-salt form this reads member_.check, so SelectMember must have run for the
  // segment's member first; Encrypt and Decrypt do that.
  RETURN_IF_ERROR(cmac_.Compute(salted_ ? check_key_.view() : member_.check.view(), tag, mac));
  // Only the first kSegmentCheckSize bytes of the 16-byte CMAC are kept.
  std::copy_n(mac.begin(), check.size(), check.begin());
  return Status::Ok();
}

std::size_t AesSegmentCipher::AssociatedData(std::span<const std::uint8_t> frame, const SegmentBinding& binding,
                                             std::array<std::uint8_t, 8>& scratch, std::array<ByteSpan, 4>& ad) const {
  WriteBe32(scratch.data(), binding.member);
  if (!salted_) {
    // Fixed salt: frame bytes 0..21, m and the segment header record; the fourth slot stays empty
    // and is excluded by returning 3.
    ad = {frame.first(kAesFrameAuthenticated), ByteSpan(scratch).first(4), binding.record, ByteSpan()};
    return 3;
  }
  WriteBe32(scratch.data() + 4, binding.index);
  // Salted: frame bytes 0..17, m followed by k as 8 bytes, the file header digest and the segment
  // header record.
  ad = {frame.first(kAesSaltedFrameAuthenticated), ByteSpan(scratch), binding.header_digest, binding.record};
  return 4;
}

Status AesSegmentCipher::Encrypt(std::span<std::uint8_t> frame, const SegmentBinding& binding, SegmentSeal& seal) {
  // A frame shorter than its header, or a missing digest, is a caller error and so gets Internal()
  // rather than a format status.
  if (frame.size() < kFrameHeaderSize) return Status::Internal();
  if (salted_ && binding.header_digest.size() != kSha256Size) return Status::Internal();
  RETURN_IF_ERROR(SelectMember(binding.member));
  std::array<std::uint8_t, 8> scratch;
  std::array<ByteSpan, 4> ad;
  const std::size_t parts = AssociatedData(frame, binding, scratch, ad);
  RETURN_IF_ERROR(
      siv_.Encrypt(member_.segment.view(), std::span(ad).first(parts), frame.subspan(kAesEncryptedFrom), seal.tag));
  // The check value comes from the tag, so it can only be computed after encryption.
  return CheckValue(seal.tag, seal.check);
}

Status AesSegmentCipher::Decrypt(std::span<std::uint8_t> frame, const SegmentBinding& binding, const SegmentSeal& seal,
                                 KeyFailure& failure) {
  if (frame.size() < kFrameHeaderSize) return Status::Internal();
  if (salted_ && binding.header_digest.size() != kSha256Size) return Status::Internal();
  RETURN_IF_ERROR(SelectMember(binding.member));
  const auto region = frame.subspan(kAesEncryptedFrom);
  // The check value tells a wrong key before the whole frame is decrypted.
  std::array<std::uint8_t, kSegmentCheckSize> check;
  // Comparing the check value first tells a wrong key apart from altered data without running SIV
  // over the frame.
  RETURN_IF_ERROR(CheckValue(seal.tag, check));
  if (!EqualInConstantTime(check, seal.check)) {
    // The region is wiped, so a caller never keeps the ciphertext after a key mismatch.
    OPENSSL_cleanse(region.data(), region.size());
    failure = KeyFailure::kWrong;
    return kKeyCheckFailed;
  }
  std::array<std::uint8_t, 8> scratch;
  std::array<ByteSpan, 4> ad;
  const std::size_t parts = AssociatedData(frame, binding, scratch, ad);
  // Reaching here means the key passed the check, so an SIV failure means the frame or its bound
  // data changed; that is reported as kChanged.
  if (!siv_.Decrypt(member_.segment.view(), std::span(ad).first(parts), region, seal.tag).ok()) {
    failure = KeyFailure::kChanged;
    return kKeyCheckFailed;
  }
  return Status::Ok();
}

Status AesSegmentCipher::TrailerValue(TrailerKind kind, ByteSpan trailer, ByteSpan header,
                                      std::array<std::uint8_t, kAesBlockSize>& mac) {
  // Only the first kTrailerAuthCovered bytes of the trailer are authenticated; any other length is
  // a caller error.
  if (trailer.size() != kTrailerAuthCovered) return Status::Internal();
  Bytes message(trailer.begin(), trailer.end());
  AppendBytes(message, header);
  // A file trailer uses the container-wide key and needs no member selection.
  if (kind == TrailerKind::kFile) return cmac_.Compute(file_trailer_key_.view(), message, mac);
  // The member number is read from trailer bytes 1..4, the same place DecodeTrailer reads it; this
  // can replace the cached member keys.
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
  // value must be exactly kTrailerAuthSize bytes, matching the truncated MAC that SealTrailer
  // writes.
  if (value.size() != kTrailerAuthSize) return Status::Internal();
  std::array<std::uint8_t, kAesBlockSize> mac;
  RETURN_IF_ERROR(TrailerValue(kind, trailer, header, mac));
  // The comparison runs in constant time, and a mismatch gets its own status, distinct from the
  // segment key check.
  return EqualInConstantTime(ByteSpan(mac).first(kTrailerAuthSize), value) ? Status::Ok()
                                                                           : kTrailerAuthenticationFailed;
}

}  // namespace vesk
