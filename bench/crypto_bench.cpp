// Speed of segment encryption over 64 KiB adc frames: the own cipher and AES-128-SIV, each
// way, beside memcpy of the same bytes; and the one-time cost of the AES container key,
// salted (scrypt at the production cost) and of the fixed-salt form of earlier containers.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "crypto/aes_cipher.hpp"
#include "crypto/segment_cipher.hpp"
#include "support/bytes.hpp"

namespace vesk {
namespace {

constexpr std::size_t kSegmentBytes = 64 * 1024;
// The header record of an encrypted AES segment of 4095 records.
const Bytes kRecord = {0x8A, 0x7F, 0xFF, 0x00};

Bytes Frame() {
  Bytes frame(kFrameHeaderSize + kSegmentBytes);
  std::uint32_t x = 0x12345678;
  for (auto& b : frame) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return frame;
}

// The digest of a member's file header, as salted AES binds every segment to it.
const Bytes kHeaderDigest(32, 0x5D);

std::unique_ptr<SegmentCipher> MakeCipher(std::uint32_t mode) {
  KeyDerivation kdf;
  kdf.cost = KdfSettings::Cheap().write_cost;  // the per-byte cost is what is measured here
  auto made = CreateSegmentCipher(mode, AsBytes("a password of some length"), kdf);
  return made.ok() ? std::move(made).value() : nullptr;
}

void Encrypt(benchmark::State& state, std::uint32_t mode) {
  auto cipher = MakeCipher(mode);
  if (!cipher) return state.SkipWithError("no cipher");
  const Bytes plain = Frame();
  Bytes frame = plain;
  SegmentSeal seal;
  std::uint32_t sequence = 0;
  for (auto _ : state) {
    std::memcpy(frame.data(), plain.data(), frame.size());
    WriteBe32(&frame[8], ++sequence);  // every frame of a container has its own header
    if (!cipher->Encrypt(frame, SegmentBinding{1, kRecord, sequence, kHeaderDigest}, seal).ok()) {
      return state.SkipWithError("encrypt failed");
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSegmentBytes));
}

void Decrypt(benchmark::State& state, std::uint32_t mode) {
  auto cipher = MakeCipher(mode);
  if (!cipher) return state.SkipWithError("no cipher");
  Bytes sealed = Frame();
  SegmentSeal seal;
  const SegmentBinding binding{1, kRecord, 0, kHeaderDigest};
  if (!cipher->Encrypt(sealed, binding, seal).ok()) return state.SkipWithError("encrypt failed");
  Bytes frame = sealed;
  KeyFailure failure = KeyFailure::kNone;
  for (auto _ : state) {
    std::memcpy(frame.data(), sealed.data(), frame.size());
    if (!cipher->Decrypt(frame, binding, seal, failure).ok()) return state.SkipWithError("decrypt failed");
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSegmentBytes));
}

void BM_Memcpy(benchmark::State& state) {
  const Bytes plain = Frame();
  Bytes frame(plain.size());
  for (auto _ : state) {
    std::memcpy(frame.data(), plain.data(), frame.size());
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSegmentBytes));
}

void BM_OwnEncrypt(benchmark::State& state) { Encrypt(state, 0x10); }
void BM_OwnDecrypt(benchmark::State& state) { Decrypt(state, 0x10); }
void BM_AesSivEncrypt(benchmark::State& state) { Encrypt(state, 0x20); }
void BM_AesSivDecrypt(benchmark::State& state) { Decrypt(state, 0x20); }

// Once per container: scrypt at the production cost (N = 2^15, r = 8, p = 1: 32 MiB).
void BM_AesContainerKey(benchmark::State& state) {
  std::array<std::uint8_t, kAesContainerKeySize> key{};
  KeyDerivation kdf;
  kdf.cost = kDefaultScryptCost;
  for (auto _ : state) {
    if (!DeriveSaltedContainerKey(AsBytes("a password of some length"), kdf, key).ok()) {
      return state.SkipWithError("derivation failed");
    }
    benchmark::DoNotOptimize(key.data());
  }
}

// Once per container of an earlier build: PBKDF2-HMAC-SHA256 over the fixed salt.
void BM_AesFixedSaltContainerKey(benchmark::State& state) {
  std::array<std::uint8_t, kAesContainerKeySize> key{};
  for (auto _ : state) {
    if (!DeriveAesContainerKey(AsBytes("a password of some length"), kAesKdfIterations, key).ok()) {
      return state.SkipWithError("derivation failed");
    }
    benchmark::DoNotOptimize(key.data());
  }
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_OwnEncrypt);
BENCHMARK(BM_OwnDecrypt);
BENCHMARK(BM_AesSivEncrypt);
BENCHMARK(BM_AesSivDecrypt);
BENCHMARK(BM_AesContainerKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesFixedSaltContainerKey)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesk
