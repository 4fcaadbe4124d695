// The own cipher: key schedule, per-segment refresh, word steps and the head pass.
#include "crypto/own_cipher.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <utility>

#include "support/checksum.hpp"

namespace vesk {
namespace {

constexpr std::size_t kTableBytes = 8 * kOwnCipherEntries;
constexpr std::uint32_t kIndexMask = 0x3FF;
// An entry's byte offset in the table's byte view: a multiple of 8 below 8192.
constexpr std::uint32_t kEntryOffsetMask = 0x1FF8;
// Entries 0..63 change places with entries 960..1023 at the end of the schedule and of
// every refresh.
constexpr std::size_t kSwapCount = 64;
constexpr std::size_t kSwapDistance = 960;

using Table = std::array<std::uint32_t, kOwnCipherEntries>;

std::size_t EntryOf(std::uint32_t x) { return (x & kEntryOffsetMask) >> 3; }
std::uint32_t TopByte(std::uint32_t word) { return word >> 24; }
std::uint32_t WithTopByte(std::uint32_t word, std::uint32_t byte) {
  return (word & 0x00FFFFFFu) | ((byte & 0xFFu) << 24);
}
// The CRC-32 table entry i (the raw step from a zero running value).
std::uint32_t Crc32TableEntry(std::uint32_t i) { return Crc32Step(0, static_cast<std::uint8_t>(i)); }

void SwapEnds(Table& t) {
  for (std::size_t i = 0; i < kSwapCount; ++i) std::swap(t[i], t[kSwapDistance + i]);
}

// One mixing update: the entry that x points at takes x XOR its word, and x becomes that.
void MixInto(Table& t, std::uint32_t& x) {
  const std::size_t e = EntryOf(x);
  x ^= t[e];
  t[e] = x;
}

// Steps 1 to 8 of the schedule run on the table's byte view; they leave the key words,
// read big-endian from bytes 8j..8j+3 (the working-word bytes are overwritten later).
void FillBytes(ByteSpan key, std::span<std::uint8_t, kTableBytes> t) {
  const std::size_t period = key.size() + 1;
  t[0] = static_cast<std::uint8_t>(key.size());
  std::copy(key.begin(), key.end(), t.begin() + 1);
  for (std::size_t i = period; i < 256; ++i) t[i] = t[i % period];
  Crc16Unscramble(t.first(256));
  std::swap_ranges(t.begin(), t.begin() + 32, t.begin() + 224);
  // Seven more pieces of 256 bytes, each the one before rotated left by one bit as a
  // single big-endian number.
  for (std::size_t piece = 256; piece < 2048; piece += 256) {
    const std::size_t prev = piece - 256;
    for (std::size_t j = 0; j < 256; ++j) {
      const std::uint8_t next = t[prev + (j + 1) % 256];
      t[piece + j] = static_cast<std::uint8_t>((t[prev + j] << 1) | (next >> 7));
    }
  }
  for (std::size_t j = 0; j < 2048; ++j) t[2048 + j] = static_cast<std::uint8_t>(~t[j]);
  Crc32Unscramble(t.first(4096), 0xFFFFFFFFu);
  std::swap_ranges(t.begin(), t.begin() + 256, t.begin() + 3840);
  std::copy(t.begin() + 1, t.begin() + 4096, t.begin() + 4096);
  t[kTableBytes - 1] = 0;
}

}  // namespace

Result<std::unique_ptr<OwnCipher>> OwnCipher::Create(ByteSpan key) {
  if (key.empty() || key.size() > kOwnCipherMaxKey) return kKeyCheckFailed;
  std::unique_ptr<OwnCipher> cipher(new OwnCipher());
  cipher->Setup(key);
  return cipher;
}

OwnCipher::~OwnCipher() {
  OPENSSL_cleanse(key_.data(), sizeof(key_));
  OPENSSL_cleanse(work_.data(), sizeof(work_));
}

void OwnCipher::Setup(ByteSpan key) {
  std::array<std::uint8_t, kTableBytes> bytes{};
  FillBytes(key, bytes);
  for (std::size_t j = 0; j < kOwnCipherEntries; ++j) key_[j] = ReadBe32(&bytes[8 * j]);
  OPENSSL_cleanse(bytes.data(), bytes.size());

  // Key mixing over the 256 groups of four entries; the first byte of each key word of
  // the group feeds the running value, last entry first.
  std::uint32_t x = key_[0] & 0x00FFFFFFu;
  for (std::size_t g = 0; g < kOwnCipherEntries; g += 4) {
    for (std::size_t k = 3; k >= 1; --k) {
      x = (k == 3 ? x : x >> 8) + (TopByte(key_[g + k]) << 24);
      MixInto(key_, x);
      key_[g + k] = WithTopByte(key_[g + k], x);
    }
    const std::size_t e = EntryOf(x >> 8);
    x = ((x >> 8) + (TopByte(key_[g]) << 24)) ^ Crc32TableEntry((x >> 10) & 0xFFu) ^ key_[e];
    key_[e] = x;
    key_[g] = WithTopByte(key_[g], x);
    x >>= 8;
  }
  SwapEnds(key_);
  RestoreWorkingWords();
}

void OwnCipher::Refresh(std::uint32_t salt) {
  std::uint32_t x = salt & 0x00FFFFFFu;
  for (std::size_t g = 0; g < kOwnCipherEntries; g += 4) {
    for (std::size_t k = 3; k >= 1; --k) {
      x = (k == 3 ? x : x >> 8) + (TopByte(work_[g + k]) << 24);
      MixInto(work_, x);
      work_[g + k] = WithTopByte(work_[g + k], x);
    }
    x = (x >> 8) + (TopByte(work_[g]) << 24);
    const std::size_t e = EntryOf(x);
    x = x ^ salt ^ work_[e];
    work_[e] = x;
    work_[g] = WithTopByte(work_[g], x);
    x >>= 8;
  }
  SwapEnds(work_);
}

namespace {

// The running state of the word steps: a the chained table word, b the index counter.
struct WordChain {
  std::uint32_t a;
  std::uint32_t b;

  // The index of the step whose plain first byte is u0; advances the counter.
  std::size_t NextIndex(std::uint32_t u0) {
    const std::uint32_t v = b & kIndexMask;
    b = v + kOwnCipherStep;
    return ((u0 ^ a) & 0xFFu) ^ v;
  }
};

// Word step: the table word at the step's index is replaced by (a >> 8) XOR it, the data
// word is XORed with that new value, and its first byte is instead the plain first byte
// XOR the second byte of the previous a. Returns the index used.
std::size_t EncryptWord(WordChain& c, Table& work, std::uint32_t& word) {
  const std::uint32_t u0 = TopByte(word);
  const std::size_t i = c.NextIndex(u0);
  const std::uint32_t next = (c.a >> 8) ^ work[i];
  work[i] = next;
  word = WithTopByte(word ^ next, u0 ^ ((c.a >> 8) & 0xFFu));
  c.a = next;
  return i;
}

std::size_t DecryptWord(WordChain& c, Table& work, std::uint32_t& word) {
  const std::uint32_t u0 = TopByte(word) ^ ((c.a >> 8) & 0xFFu);
  const std::size_t i = c.NextIndex(u0);
  const std::uint32_t next = (c.a >> 8) ^ work[i];
  work[i] = next;
  word = WithTopByte(word ^ next, u0);
  c.a = next;
  return i;
}

// A word of the block that may end early: the missing bytes read as 0 and are not written
// back (they lie outside the block and influence nothing inside it).
std::uint32_t LoadWord(std::span<const std::uint8_t> block, std::size_t at) {
  std::uint32_t w = 0;
  for (std::size_t j = 0; j < 4; ++j) {
    w <<= 8;
    if (at + j < block.size()) w |= block[at + j];
  }
  return w;
}
void StoreWord(std::span<std::uint8_t> block, std::size_t at, std::uint32_t w) {
  for (std::size_t j = 0; j < 4 && at + j < block.size(); ++j) {
    block[at + j] = static_cast<std::uint8_t>(w >> (24 - 8 * j));
  }
}

// The head pass runs over the first min(32, m + 4) bytes with a chain keyed by frame bytes
// 10, 11, 14 and 15 and the key words.
template <bool kEncrypt>
void HeadPass(std::span<std::uint8_t> block, std::uint32_t head_key, const Table& key) {
  std::uint32_t k = head_key;
  std::uint32_t h = k >> 20;
  const std::size_t n = std::min<std::size_t>(32, block.size());
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint8_t mask = static_cast<std::uint8_t>(k >> 8);
    const std::uint8_t u = kEncrypt ? block[j] : static_cast<std::uint8_t>(block[j] ^ mask);
    block[j] = kEncrypt ? static_cast<std::uint8_t>(u ^ mask) : u;
    const std::uint32_t v = h & kIndexMask;
    h = v + kOwnCipherStep;
    k = (k >> 8) ^ key[((u ^ k) & 0xFFu) ^ v];
  }
}

constexpr std::size_t kGroupBytes = 32;
constexpr std::size_t kBodyStart = 4;  // the body follows the chain word

}  // namespace

void OwnCipher::Encrypt(std::span<std::uint8_t> block, std::uint32_t head_key) {
  if (block.size() <= 12) return;
  Refresh(ReadBe32(block.data()));
  WordChain chain{work_[8], work_[16]};
  const std::size_t m = block.size() - kBodyStart;
  std::size_t p = kBodyStart;
  for (std::size_t g = 0; g < (m >> 5); ++g, p += kGroupBytes) {
    std::array<std::uint32_t, 8> w;
    for (std::size_t j = 0; j < 8; ++j) w[j] = ReadBe32(&block[p + 4 * j]);
    w[0] ^= w[6];
    w[1] ^= w[7];
    for (std::size_t k = 0; k < 8; k += 2) {
      w[k + 1] ^= w[k];
      const std::size_t i = EncryptWord(chain, work_, w[k]);
      w[k + 1] ^= work_[i ^ 1023];
    }
    for (std::size_t j = 0; j < 8; ++j) WriteBe32(&block[p + 4 * j], w[j]);
  }
  for (; p < block.size(); p += 4) {
    std::uint32_t w = LoadWord(block, p);
    EncryptWord(chain, work_, w);
    StoreWord(block, p, w);
  }
  RestoreWorkingWords();

  std::uint32_t w0 = ReadBe32(&block[0]);
  std::uint32_t w1 = ReadBe32(&block[4]);
  std::uint32_t w2 = ReadBe32(&block[8]);
  w0 ^= w1;
  w1 ^= w2;
  w2 ^= w0;
  w1 = ~w1;
  WriteBe32(&block[0], w0);
  WriteBe32(&block[4], w1);
  WriteBe32(&block[8], w2);
  HeadPass<true>(block, head_key, key_);
}

void OwnCipher::Decrypt(std::span<std::uint8_t> block, std::uint32_t head_key) {
  if (block.size() <= 12) return;
  HeadPass<false>(block, head_key, key_);
  std::uint32_t w0 = ReadBe32(&block[0]);
  std::uint32_t w1 = ReadBe32(&block[4]);
  std::uint32_t w2 = ReadBe32(&block[8]);
  w1 = ~w1;
  w2 ^= w0;
  w1 ^= w2;
  w0 ^= w1;
  WriteBe32(&block[0], w0);
  WriteBe32(&block[4], w1);
  WriteBe32(&block[8], w2);

  Refresh(w0);
  WordChain chain{work_[8], work_[16]};
  const std::size_t m = block.size() - kBodyStart;
  std::size_t p = kBodyStart;
  for (std::size_t g = 0; g < (m >> 5); ++g, p += kGroupBytes) {
    std::array<std::uint32_t, 8> w;
    for (std::size_t j = 0; j < 8; ++j) w[j] = ReadBe32(&block[p + 4 * j]);
    for (std::size_t k = 0; k < 8; k += 2) {
      const std::size_t i = DecryptWord(chain, work_, w[k]);
      w[k + 1] ^= work_[i ^ 1023];
      w[k + 1] ^= w[k];
    }
    w[0] ^= w[6];
    w[1] ^= w[7];
    for (std::size_t j = 0; j < 8; ++j) WriteBe32(&block[p + 4 * j], w[j]);
  }
  for (; p < block.size(); p += 4) {
    std::uint32_t w = LoadWord(block, p);
    DecryptWord(chain, work_, w);
    StoreWord(block, p, w);
  }
  RestoreWorkingWords();
}

}  // namespace vesk
