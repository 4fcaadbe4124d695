// libcrypto behind the primitives: fetched algorithms and contexts owned by unique_ptrs.
#include "crypto/primitives.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

namespace vesk {
namespace {

// These deleters let unique_ptr free fetched algorithms and contexts with the matching libcrypto
// call, so every early return below releases whatever was already obtained.
struct CipherFree {
  void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct MacFree {
  void operator()(EVP_MAC* p) const { EVP_MAC_free(p); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
};
struct KdfFree {
  void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER, CipherFree>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using MacPtr = std::unique_ptr<EVP_MAC, MacFree>;
using MacCtxPtr = std::unique_ptr<EVP_MAC_CTX, MacCtxFree>;
using KdfPtr = std::unique_ptr<EVP_KDF, KdfFree>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, KdfCtxFree>;

// Several libcrypto calls take lengths as int; each size is checked here before it is narrowed, so
// that AsInt never wraps a length above INT_MAX to a negative or smaller value.
bool FitsInt(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }
int AsInt(std::size_t n) { return static_cast<int>(n); }

// OSSL_PARAM takes octet strings through non-const pointers; it only reads them.
OSSL_PARAM OctetParam(const char* name, ByteSpan bytes) {
  return OSSL_PARAM_construct_octet_string(name, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

// All checks come before the call because PKCS5_PBKDF2_HMAC takes every length and the iteration
// count as int: for example, iterations = 3000000000 exceeds INT_MAX and is refused instead of
// being cast to a negative count. Zero iterations and an empty output are refused too.
Status Pbkdf2HmacSha256(ByteSpan password, ByteSpan salt, std::uint32_t iterations, std::span<std::uint8_t> out) {
  if (out.empty() || iterations == 0 || !FitsInt(password.size()) || !FitsInt(salt.size()) || !FitsInt(out.size()) ||
      iterations > static_cast<std::uint32_t>(INT_MAX)) {
    return Status::Internal();
  }
  const int ok =
      PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), AsInt(password.size()), salt.data(),
                        AsInt(salt.size()), static_cast<int>(iterations), EVP_sha256(), AsInt(out.size()), out.data());
  return ok == 1 ? Status::Ok() : Status::Internal();
}

Status Scrypt(ByteSpan password, ByteSpan salt, unsigned log2_n, std::uint32_t r, std::uint32_t p,
              std::uint64_t max_memory, std::span<std::uint8_t> out) {
  // The bound of 63 keeps the shift 1 << log2_n inside 64 bits (a shift by 64 would be undefined),
  // and log2_n 0, that is N = 1, is refused before the library is reached.
  if (out.empty() || log2_n == 0 || log2_n > 63 || r == 0 || p == 0) return Status::Internal();
  KdfPtr kdf(EVP_KDF_fetch(nullptr, "SCRYPT", nullptr));
  if (!kdf) return Status::Internal();
  KdfCtxPtr ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return Status::Internal();
  // For example, log2_n 15 gives N = 32768, which with r 8 takes 128 * 8 * 32768 bytes, 32 MiB.
  std::uint64_t n = std::uint64_t{1} << log2_n;
  // The OSSL_PARAM entries hold pointers to these locals rather than copies, so the locals must
  // stay alive until EVP_KDF_derive has read them.
  std::uint32_t r_value = r;
  std::uint32_t p_value = p;
  // The library refuses a derivation that would need more than max_mem bytes, so a too-costly N
  // and r fail here with Internal().
  std::uint64_t max_mem = max_memory;
  const OSSL_PARAM params[] = {OctetParam(OSSL_KDF_PARAM_PASSWORD, password),
                               OctetParam(OSSL_KDF_PARAM_SALT, salt),
                               OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
                               OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r_value),
                               OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p_value),
                               OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &max_mem),
                               OSSL_PARAM_construct_end()};
  return EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) == 1 ? Status::Ok() : Status::Internal();
}

Status Sha256(ByteSpan data, std::span<std::uint8_t, kSha256Size> out) {
  unsigned int length = 0;
  const int ok = EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha256(), nullptr);
  return ok == 1 && length == out.size() ? Status::Ok() : Status::Internal();
}

Status RandomBytes(std::span<std::uint8_t> out) {
  if (!FitsInt(out.size())) return Status::Internal();
  return RAND_bytes(out.data(), AsInt(out.size())) == 1 ? Status::Ok() : Status::Internal();
}

Status HkdfSha256(ByteSpan key, ByteSpan salt, ByteSpan info, std::span<std::uint8_t> out) {
  if (out.empty() || key.empty()) return Status::Internal();
  KdfPtr kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return Status::Internal();
  KdfCtxPtr ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return Status::Internal();
  // The name is a mutable array because the param constructor takes a non-const char pointer; a
  // size of 0 makes the library take the string's length from its terminator.
  char digest[] = "SHA256";
  // Five slots hold the most this function builds: digest, key, salt, info and the end marker.
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OctetParam(OSSL_KDF_PARAM_KEY, key);
  // An empty salt or info is left out entirely rather than passed as a zero-length string, so the
  // library applies its own default for a missing one.
  if (!salt.empty()) params[n++] = OctetParam(OSSL_KDF_PARAM_SALT, salt);
  if (!info.empty()) params[n++] = OctetParam(OSSL_KDF_PARAM_INFO, info);
  params[n] = OSSL_PARAM_construct_end();
  return EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) == 1 ? Status::Ok() : Status::Internal();
}

bool EqualInConstantTime(ByteSpan a, ByteSpan b) {
  // Unequal sizes return false at once, before any byte is read; only equal-length contents go
  // through CRYPTO_memcmp.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// ---- AES-128-CMAC ----

struct AesCmac::State {
  MacPtr mac;
  // Members are destroyed in reverse order, so the context is freed before the algorithm it was
  // created from.
  MacCtxPtr ctx;
};

AesCmac::AesCmac(std::unique_ptr<State> state) : state_(std::move(state)) {}
AesCmac::AesCmac(AesCmac&&) noexcept = default;
AesCmac& AesCmac::operator=(AesCmac&&) noexcept = default;
// The special members are defaulted here, not in the header, because unique_ptr<State> needs the
// complete State type to destroy it. A moved-from object has a null state_, which Compute refuses.
AesCmac::~AesCmac() = default;

Result<AesCmac> AesCmac::Create() {
  auto state = std::make_unique<State>();
  state->mac.reset(EVP_MAC_fetch(nullptr, "CMAC", nullptr));
  if (!state->mac) return Status::Internal();
  state->ctx.reset(EVP_MAC_CTX_new(state->mac.get()));
  if (!state->ctx) return Status::Internal();
  char cipher[] = "AES-128-CBC";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher, 0),
                               OSSL_PARAM_construct_end()};
  // The cipher is set once at creation; Compute supplies only the key for each message.
  if (EVP_MAC_CTX_set_params(state->ctx.get(), params) != 1) return Status::Internal();
  return AesCmac(std::move(state));
}

Status AesCmac::Compute(ByteSpan key, ByteSpan message, std::span<std::uint8_t, kAesBlockSize> mac) {
  if (!state_ || key.size() != kAesKeySize) return Status::Internal();
  EVP_MAC_CTX* ctx = state_->ctx.get();
  std::size_t length = 0;
  // Passing the key to EVP_MAC_init restarts the context for every call, so one context serves any
  // sequence of keys; a MAC of other than 16 bytes counts as failure.
  if (EVP_MAC_init(ctx, key.data(), key.size(), nullptr) != 1 ||
      EVP_MAC_update(ctx, message.data(), message.size()) != 1 ||
      EVP_MAC_final(ctx, mac.data(), &length, mac.size()) != 1 || length != mac.size()) {
    return Status::Internal();
  }
  return Status::Ok();
}

// ---- AES-128-SIV ----

struct Aes128Siv::State {
  CipherPtr cipher;
  // As in AesCmac, the context is freed before the cipher object.
  CipherCtxPtr ctx;
};

Aes128Siv::Aes128Siv(std::unique_ptr<State> state) : state_(std::move(state)) {}
Aes128Siv::Aes128Siv(Aes128Siv&&) noexcept = default;
Aes128Siv& Aes128Siv::operator=(Aes128Siv&&) noexcept = default;
Aes128Siv::~Aes128Siv() = default;

Result<Aes128Siv> Aes128Siv::Create() {
  auto state = std::make_unique<State>();
  state->cipher.reset(EVP_CIPHER_fetch(nullptr, "AES-128-SIV", nullptr));
  // Checking the fetched cipher's key length ties kSivKeySize to what the library expects, so a
  // 32-byte key check in Encrypt and Decrypt matches the cipher.
  if (!state->cipher || EVP_CIPHER_get_key_length(state->cipher.get()) != static_cast<int>(kSivKeySize)) {
    return Status::Internal();
  }
  state->ctx.reset(EVP_CIPHER_CTX_new());
  if (!state->ctx) return Status::Internal();
  return Aes128Siv(std::move(state));
}

Status Aes128Siv::Encrypt(ByteSpan key, std::span<const ByteSpan> ad, std::span<std::uint8_t> data,
                          std::span<std::uint8_t, kAesBlockSize> siv) {
  if (!state_ || key.size() != kSivKeySize || data.empty() || !FitsInt(data.size())) return Status::Internal();
  EVP_CIPHER_CTX* ctx = state_->ctx.get();
  int length = 0;
  std::array<std::uint8_t, kAesBlockSize> spare;  // the final step writes nothing for SIV
  // No IV is given: SIV computes its synthetic IV from the associated data and plaintext.
  if (EVP_EncryptInit_ex2(ctx, state_->cipher.get(), key.data(), nullptr, nullptr) != 1) {
    return Status::Internal();
  }
  // Each update with a null output feeds one associated-data string to S2V, so their order and
  // boundaries both count.
  for (ByteSpan part : ad) {
    if (!FitsInt(part.size()) || EVP_EncryptUpdate(ctx, nullptr, &length, part.data(), AsInt(part.size())) != 1) {
      return Status::Internal();
    }
  }
  // Encryption runs in place and must return exactly data.size() bytes; the tag is read only after
  // the final step has completed.
  if (EVP_EncryptUpdate(ctx, data.data(), &length, data.data(), AsInt(data.size())) != 1 ||
      length != AsInt(data.size()) || EVP_EncryptFinal_ex(ctx, spare.data(), &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, AsInt(siv.size()), siv.data()) != 1) {
    return Status::Internal();
  }
  return Status::Ok();
}

Status Aes128Siv::Decrypt(ByteSpan key, std::span<const ByteSpan> ad, std::span<std::uint8_t> data,
                          std::span<const std::uint8_t, kAesBlockSize> siv) {
  if (!state_ || key.size() != kSivKeySize || data.empty() || !FitsInt(data.size())) return Status::Internal();
  EVP_CIPHER_CTX* ctx = state_->ctx.get();
  int length = 0;
  std::array<std::uint8_t, kAesBlockSize> spare;
  std::array<std::uint8_t, kAesBlockSize> expected;
  // The expected IV is copied because the tag-setting control takes a non-const pointer.
  std::copy(siv.begin(), siv.end(), expected.begin());
  // The tag has to be set before any update, since the library checks it while decrypting.
  bool ok = EVP_DecryptInit_ex2(ctx, state_->cipher.get(), key.data(), nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, AsInt(expected.size()), expected.data()) == 1;
  // The loop stops at the first failing string because ok becomes false.
  for (std::size_t i = 0; ok && i < ad.size(); ++i) {
    ok = FitsInt(ad[i].size()) && EVP_DecryptUpdate(ctx, nullptr, &length, ad[i].data(), AsInt(ad[i].size())) == 1;
  }
  // The library checks the IV inside the update that decrypts, and again at the final.
  ok = ok && EVP_DecryptUpdate(ctx, data.data(), &length, data.data(), AsInt(data.size())) == 1 &&
       length == AsInt(data.size()) && EVP_DecryptFinal_ex(ctx, spare.data(), &length) == 1;
  if (!ok) {
    // On every failure, whether a mismatch or a library error, the in-place buffer is wiped so no
    // partly decrypted bytes remain, and kKeyCheckFailed is returned.
    OPENSSL_cleanse(data.data(), data.size());
    return kKeyCheckFailed;
  }
  return Status::Ok();
}

}  // namespace vesk
