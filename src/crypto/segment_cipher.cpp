// The factory of segment ciphers and the own cipher's adapter to the frame.
#include "crypto/segment_cipher.hpp"

#include "crypto/aes_cipher.hpp"
#include "crypto/own_cipher.hpp"
#include "crypto/primitives.hpp"

namespace vesk {
namespace {

// The own cipher starts at the chain word (frame byte 18); its head pass is keyed by the
// frame bytes 10, 11, 14 and 15, which it leaves plain.
constexpr std::size_t kOwnCipherStart = 18;

// For example, frame bytes 10, 11, 14 and 15 of 0x12, 0x34, 0x56 and 0x78 give 0x12345678. Both
// callers have checked for at least 26 bytes first.
std::uint32_t OwnHeadKey(std::span<const std::uint8_t> frame) {
  return (std::uint32_t{frame[10]} << 24) | (std::uint32_t{frame[11]} << 16) | (std::uint32_t{frame[14]} << 8) |
         frame[15];
}

class OwnSegmentCipher final : public SegmentCipher {
 public:
  explicit OwnSegmentCipher(std::unique_ptr<OwnCipher> cipher) : cipher_(std::move(cipher)) {}

  CryptMode mode() const override { return CryptMode::kOwn; }

  Status Encrypt(std::span<std::uint8_t> frame, const SegmentBinding& /*binding*/, SegmentSeal& seal) override {
    if (frame.size() < kFrameHeaderSize) return Status::Internal();
    seal = SegmentSeal{};
    // The block is frame bytes 18 to the end, 8 + n bytes, and seal is reset to zeros; with n = 4
    // the block has 12 bytes and the own cipher leaves it plain.
    cipher_->Encrypt(frame.subspan(kOwnCipherStart), OwnHeadKey(frame));
    return Status::Ok();
  }
  Status Decrypt(std::span<std::uint8_t> frame, const SegmentBinding& /*binding*/, const SegmentSeal& /*seal*/,
                 KeyFailure& /*failure*/) override {
    if (frame.size() < kFrameHeaderSize) return Status::Internal();
    // The binding, seal and failure are not used, so this returns Ok for any frame of at least 26
    // bytes.
    cipher_->Decrypt(frame.subspan(kOwnCipherStart), OwnHeadKey(frame));
    return Status::Ok();
  }

 private:
  std::unique_ptr<OwnCipher> cipher_;
};

}  // namespace

// These defaults answer Internal(); OwnSegmentCipher does not override them, so trailers under the
// own cipher get Internal().
Status SegmentCipher::SealTrailer(TrailerKind, ByteSpan, ByteSpan, std::span<std::uint8_t, kTrailerAuthSize>) {
  return Status::Internal();
}

Status SegmentCipher::CheckTrailer(TrailerKind, ByteSpan, ByteSpan, ByteSpan) { return Status::Internal(); }

Result<KeyDerivation> NewKeyDerivation(const ScryptCost& cost) {
  KeyDerivation kdf;
  kdf.form = KeyDerivation::Form::kSalted;
  kdf.cost = cost;
  RETURN_IF_ERROR(RandomBytes(kdf.salt));
  return kdf;
}

Result<std::unique_ptr<SegmentCipher>> CreateSegmentCipher(std::uint32_t crypt_mode, ByteSpan key,
                                                           const KeyDerivation& kdf) {
  // Only values equal to one of the two modes' enumerators match; any other value falls to the
  // default.
  switch (crypt_mode) {
    case static_cast<std::uint32_t>(CryptMode::kOwn): {
      ASSIGN_OR_RETURN(std::unique_ptr<OwnCipher> own, OwnCipher::Create(key));
      return std::unique_ptr<SegmentCipher>(std::make_unique<OwnSegmentCipher>(std::move(own)));
    }
    case static_cast<std::uint32_t>(CryptMode::kAes): {
      ASSIGN_OR_RETURN(std::unique_ptr<AesSegmentCipher> aes, AesSegmentCipher::Create(key, kdf));
      return std::unique_ptr<SegmentCipher>(std::move(aes));
    }
    default: return Status::Internal();
  }
}

}  // namespace vesk
