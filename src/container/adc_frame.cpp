// The adc frame writer and reader.
#include "container/adc_frame.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "support/checksum.hpp"

namespace vesk::container {
namespace {

constexpr std::array<std::uint8_t, 4> kEndMarker = {0x56, 0x45, 0x53, 0x4B};  // "VESK"
constexpr std::uint8_t kAesFrameByte = 0x22;

std::uint32_t RotateLeft(std::uint32_t v, std::uint32_t k) {
  k &= 31;
  return k == 0 ? v : (v << k) | (v >> (32 - k));
}

// The exchange of the tail check with the last four data bytes, in the writer's order:
//   bytes 22-23 take the 4th- and 3rd-last data bytes, those take c', and bytes 24-25 change
//   places with the last two data bytes.
// The positions are those of the frame; with fewer than four data bytes they overlap the
// frame bytes, and the steps then apply one after the other as written.
struct Exchange {
  std::size_t t4, t3, t2, t1;
  explicit Exchange(std::size_t n) : t4(22 + n), t3(23 + n), t2(24 + n), t1(25 + n) {}
  // f[i] stands for frame byte base + i.
  template <class T>
  void Apply(T* f, std::size_t base, T c_hi, T c_lo) const {
    f[22 - base] = f[t4 - base];
    f[23 - base] = f[t3 - base];
    f[t4 - base] = c_hi;
    f[t3 - base] = c_lo;
    std::swap(f[24 - base], f[t2 - base]);
    std::swap(f[25 - base], f[t1 - base]);
  }
};

// Undoes the exchange and returns c'. With four data bytes or more the places are disjoint
// and the inverse is direct. With fewer they overlap frame bytes 22-25: the reader then runs
// the writer's steps over labels to find where each byte went; a byte the steps overwrote
// (a method byte, or the high byte of P with one data byte, where P is at most 1) reads as 0.
std::uint16_t UndoExchange(std::uint8_t* f, std::size_t n) {
  const Exchange x(n);
  if (n >= 4) {
    std::swap(f[24], f[x.t2]);
    std::swap(f[25], f[x.t1]);
    const auto c_prime = static_cast<std::uint16_t>((f[x.t4] << 8) | f[x.t3]);
    f[x.t4] = f[22];
    f[x.t3] = f[23];
    return c_prime;
  }
  constexpr std::size_t kBase = 22;
  constexpr int kCHi = -1;
  constexpr int kCLo = -2;
  const std::size_t used = 4 + n;  // frame bytes 22 .. 25 + n
  std::array<int, 8> label{};
  std::array<std::uint8_t, 8> value{};
  for (std::size_t i = 0; i < used; ++i) {
    label[i] = static_cast<int>(kBase + i);
    value[i] = f[kBase + i];
  }
  x.Apply(label.data(), kBase, kCHi, kCLo);
  auto find = [&](int wanted) -> std::uint8_t {
    for (std::size_t i = 0; i < used; ++i) {
      if (label[i] == wanted) return value[i];
    }
    return 0;
  };
  const auto c_prime = static_cast<std::uint16_t>((find(kCHi) << 8) | find(kCLo));
  std::array<std::uint8_t, 8> restored{};
  for (std::size_t i = 0; i < used; ++i) restored[i] = find(static_cast<int>(kBase + i));
  for (std::size_t i = 0; i < used; ++i) f[kBase + i] = restored[i];
  return c_prime;
}

void XorTailHead(std::span<std::uint8_t> tail, std::uint16_t c16) {
  if (!tail.empty()) tail[0] ^= static_cast<std::uint8_t>(c16 >> 8);
  if (tail.size() > 1) tail[1] ^= static_cast<std::uint8_t>(c16);
}

}  // namespace

Status BuildFrame(FrameChain& chain, ByteSpan data, const FrameValues& values, SegmentCipher* cipher, Bytes& out,
                  const SegmentBinding& binding) {
  Bytes frame(kFrameHeadSize, 0);
  AppendBytes(frame, data);
  RETURN_IF_ERROR(CompleteFrame(chain, frame, values, cipher, binding));
  AppendBytes(out, frame);
  return Status::Ok();
}

Status CompleteFrame(FrameChain& chain, Bytes& out, const FrameValues& values, SegmentCipher* cipher,
                     const SegmentBinding& binding) {
  if (out.size() < kFrameHeadSize) return Status::Internal();
  const bool aes = cipher != nullptr && cipher->mode() == CryptMode::kAes;
  const std::size_t n = out.size() - kFrameHeadSize;
  out.reserve(out.size() + 4 + kAesTrailerSize + 4);  // the sum, AES trailer and end marker
  std::uint8_t* f = out.data();

  // Step 1: the checked head.
  WriteBe32(f, static_cast<std::uint32_t>(n + (aes ? 64 : 30)));
  f[4] = aes ? kAesFrameByte : 0;
  WriteBe24(f + 5, values.data_length);
  const std::uint32_t s = chain.sequence;
  WriteBe32(f + 8, s);
  WriteBe32(f + 12, RotateLeft(chain.machine_word ^ s, s % 32));
  const std::uint16_t c16 = Crc16(ByteSpan(f, 16));
  WriteBe16(f + 16, c16);
  chain.sequence = s + 1;

  // Step 2: the chain word; the method's own bytes 22-23 are 0, 24-25 hold P.
  WriteBe32(f + 18, (std::uint32_t{c16} << 16) ^ s ^ chain.previous_sum);
  WriteBe16(f + 22, 0);
  WriteBe16(f + 24, values.plane_length);

  // Steps 3-5: the tail.
  const std::size_t tail_length = std::min<std::size_t>(n, 64);
  const std::span<std::uint8_t> tail(f + kFrameHeadSize + n - tail_length, tail_length);
  XorTailHead(tail, c16);
  const std::uint16_t c_prime = Crc16Scramble(tail);
  if (aes) {
    WriteBe16(f + 22, c_prime);
  } else {
    Exchange(n).Apply(f, 0, static_cast<std::uint8_t>(c_prime >> 8), static_cast<std::uint8_t>(c_prime));
  }

  // Step 6: encryption.
  SegmentSeal seal;
  if (cipher != nullptr) {
    RETURN_IF_ERROR(cipher->Encrypt(std::span<std::uint8_t>(f, kFrameHeadSize + n), binding, seal));
  }

  // Step 7: the sampled CRC (AES) and the scrambling CRC-32.
  const std::span<std::uint8_t> covered(f + 18, n + 8);
  const std::uint32_t sampled = aes ? SampledCrc32(covered) : 0;
  const std::uint32_t sum = Crc32Scramble(covered, 0xFFFFFFFFu);
  WriteBe32(f + 18, ReadBe32(f + 18) ^ sum);
  AppendBe32(out, sum);
  chain.previous_sum = sum;

  // Step 8: the AES trailer and the end marker.
  if (aes) {
    const std::size_t t = out.size();
    out.resize(t + kAesTrailerSize, 0);
    std::uint8_t* a = out.data() + t;
    f = out.data();
    WriteBe32(a, sampled ^ (std::uint32_t{c16} << 16));
    a[6] = 0x21;
    std::copy(seal.check.begin(), seal.check.end(), a + 7);
    a[11] = 0x17;
    std::copy(seal.tag.begin(), seal.tag.end(), a + 12);
    WriteBe16(a + 28, Crc16Scramble(std::span<std::uint8_t>(a, 28)));
    a[30] = kAesFrameByte;
    a[31] = f[1];
    a[32] = f[2];
    a[33] = f[3];
  }
  AppendBytes(out, kEndMarker);
  return Status::Ok();
}

Status FrameSize(ByteSpan head, bool aes, std::size_t& size, std::size_t max_data) {
  if (head.size() < kFrameCheckedHead) return kContainerFormatError;
  if (Crc16(head.first(16)) != ReadBe16(&head[16])) return kSegmentHeaderChecksumError;
  const std::size_t length = ReadBe32(head.data());
  const std::size_t overhead = aes ? 64 : 30;
  if (length < overhead || length - overhead > max_data) return kContainerFormatError;
  size = length + 4;
  return Status::Ok();
}

Status OpenFrame(std::span<std::uint8_t> frame, bool encrypted, bool aes, SegmentCipher* cipher, FrameChain& chain,
                 ByteSpan& data, FrameValues& values, const SegmentBinding& binding, KeyFailure* failure) {
  KeyFailure ignored = KeyFailure::kNone;
  KeyFailure& why = failure != nullptr ? *failure : ignored;
  std::size_t size = 0;
  // The caller read the frame with its method's bound; here only its length must agree.
  RETURN_IF_ERROR(FrameSize(frame, aes, size, frame.size()));
  if (size != frame.size()) return kContainerFormatError;
  const std::size_t n = size - (aes ? 68 : 34);
  std::uint8_t* f = frame.data();
  const std::uint16_t c16 = ReadBe16(f + 16);

  if (!std::equal(kEndMarker.begin(), kEndMarker.end(), f + size - 4)) return kContainerFormatError;
  if (aes && f[4] != kAesFrameByte) return kAesTrailerChecksumError;
  SegmentSeal seal;
  std::uint32_t sampled = 0;
  if (aes) {
    std::uint8_t* a = f + kFrameHeadSize + n + 4;
    const std::uint16_t stored = ReadBe16(a + 28);
    if (Crc16Unscramble(std::span<std::uint8_t>(a, 28)) != stored) return kAesTrailerChecksumError;
    if (a[4] != 0 || a[5] != 0 || a[6] != 0x21 || a[11] != 0x17 || a[30] != kAesFrameByte || a[31] != f[1] ||
        a[32] != f[2] || a[33] != f[3]) {
      return kAesTrailerChecksumError;
    }
    sampled = ReadBe32(a) ^ (std::uint32_t{c16} << 16);
    std::copy(a + 7, a + 11, seal.check.begin());
    std::copy(a + 12, a + 28, seal.tag.begin());
  }

  const std::uint32_t sum = ReadBe32(f + kFrameHeadSize + n);
  const std::uint32_t previous_sum = chain.previous_sum;
  chain.previous_sum = sum;
  WriteBe32(f + 18, ReadBe32(f + 18) ^ sum);
  const std::span<std::uint8_t> covered(f + 18, n + 8);
  if (Crc32Unscramble(covered, 0xFFFFFFFFu) != sum) return kSegmentChecksumError;
  if (aes && SampledCrc32(covered) != sampled) return kAesSampledChecksumError;

  if (encrypted) {
    if (cipher == nullptr) {
      why = KeyFailure::kMissing;
      return kKeyCheckFailed;
    }
    if (aes && ReadBe32(f + 18) != ((std::uint32_t{c16} << 16) ^ ReadBe32(f + 8) ^ previous_sum)) {
      why = KeyFailure::kChanged;
      return kKeyCheckFailed;
    }
    why = KeyFailure::kChanged;
    if (!cipher->Decrypt(std::span<std::uint8_t>(f, kFrameHeadSize + n), binding, seal, why).ok())
      return kKeyCheckFailed;
  }

  std::uint16_t c_prime = 0;
  if (aes) {
    c_prime = ReadBe16(f + 22);
  } else {
    c_prime = UndoExchange(f, n);
  }
  const std::size_t tail_length = std::min<std::size_t>(n, 64);
  const std::span<std::uint8_t> tail(f + kFrameHeadSize + n - tail_length, tail_length);
  if (Crc16Unscramble(tail) != c_prime) {
    if (!encrypted) return kSegmentChecksumError;
    why = aes ? KeyFailure::kChanged : KeyFailure::kWrongOrChanged;
    return kKeyCheckFailed;
  }
  XorTailHead(tail, c16);

  values.data_length = ReadBe24(f + 5);
  values.plane_length = ReadBe16(f + 24);
  data = ByteSpan(f + kFrameHeadSize, n);
  return Status::Ok();
}

}  // namespace vesk::container
