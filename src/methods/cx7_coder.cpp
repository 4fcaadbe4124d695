// The cx7 piece code: code bytes are letters and digits of the data's own character set,
// so that text records compress into text.
//
// Code alphabet C[0..63]: A..Z a..f (literals of 1..32 bytes, the bytes follow), two
// blanks (never written; the decoder skips blanks between codes), g..z 0..9 (runs of 3..32
// copies of the byte that follows). 0x7F is the end marker after the last coded byte.
#include "methods/cx7_coder.hpp"

#include <array>
#include <cstring>

#include "methods/piece_coder.hpp"

namespace vesk {
namespace {

// The 64 code characters in alphabet order.
constexpr std::array<std::uint8_t, 64> kAsciiAlphabet = {
    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D,  // A..M
    0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A,  // N..Z
    0x61, 0x62, 0x63, 0x64, 0x65, 0x66,                                            // a..f
    0x20, 0x20,                                                                    // blanks
    0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70,                    // g..p
    0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,                    // q..z
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,                    // 0..9
};
constexpr std::array<std::uint8_t, 64> kEbcdicAlphabet = {
    0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,        // A..I
    0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,        // J..R
    0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9,              // S..Z
    0x81, 0x82, 0x83, 0x84, 0x85, 0x86,                          // a..f
    0x40, 0x40,                                                  // blanks
    0x87, 0x88, 0x89,                                            // g..i
    0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,        // j..r
    0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,              // s..z
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,  // 0..9
};

constexpr std::size_t kLiteralBase = 0;  // C[N - 1], N = 1..32
constexpr std::size_t kRunBase = 31;     // C[N + 31], N = 3..32
constexpr std::size_t kMaxCount = 32;

// Decoder classes of a code byte.
enum : std::uint8_t { kInvalid = 0, kLiteral = 1, kRun = 2, kBlank = 3, kEnd = 4 };

class Cx7Coder final : public PieceCoder {
 public:
  explicit Cx7Coder(Charset charset) {
    alphabet_ = charset == Charset::kAscii ? kAsciiAlphabet : kEbcdicAlphabet;
    kind_.fill(kInvalid);
    count_.fill(0);
    for (std::size_t i = 0; i < 32; ++i) {
      kind_[alphabet_[i]] = kLiteral;
      count_[alphabet_[i]] = static_cast<std::uint8_t>(i + 1);
    }
    for (std::size_t i = 34; i < 64; ++i) {
      kind_[alphabet_[i]] = kRun;
      count_[alphabet_[i]] = static_cast<std::uint8_t>(i - kRunBase);
    }
    kind_[alphabet_[32]] = kBlank;
    kind_[0x7F] = kEnd;
  }

  std::size_t Encode(const std::uint8_t* raw, std::size_t n, std::uint8_t* out) const override {
    std::uint8_t* o = out;
    Tokenize(
        raw, n,
        [&o, this](const std::uint8_t* bytes, std::size_t count) {
          while (count > kMaxCount) {
            *o++ = alphabet_[kLiteralBase + kMaxCount - 1];
            std::memcpy(o, bytes, kMaxCount);
            o += kMaxCount;
            bytes += kMaxCount;
            count -= kMaxCount;
          }
          *o++ = alphabet_[kLiteralBase + count - 1];
          std::memcpy(o, bytes, count);
          o += count;
        },
        [&o, this](std::uint8_t v, std::size_t count) {
          while (count > kMaxCount + 3) {
            *o++ = alphabet_[kRunBase + kMaxCount];
            *o++ = v;
            count -= kMaxCount;
          }
          if (count > kMaxCount) {
            // 33..35 copies: 3, then the rest (30..32).
            *o++ = alphabet_[kRunBase + 3];
            *o++ = v;
            count -= 3;
          }
          *o++ = alphabet_[kRunBase + count];
          *o++ = v;
        });
    return static_cast<std::size_t>(o - out);
  }

  Status Decode(ByteSpan coded, std::uint8_t* out, std::size_t& decoded) const override {
    const std::uint8_t* in = coded.data();
    const std::size_t m = coded.size();
    std::size_t pos = 0;
    std::size_t o = 0;
    while (pos < m) {
      const std::uint8_t c = in[pos++];
      const std::size_t count = count_[c];
      switch (kind_[c]) {
        case kLiteral:
          if (count > m - pos || count > kMaxPieceBytes - o) return kMalformedData;
          std::memcpy(out + o, in + pos, count);
          pos += count;
          o += count;
          break;
        case kRun:
          if (pos >= m || count > kMaxPieceBytes - o) return kMalformedData;
          std::memset(out + o, in[pos++], count);
          o += count;
          break;
        case kBlank: break;
        case kEnd: return kEarlyEndMarker;
        default: return kMalformedData;
      }
    }
    decoded = o;
    return Status::Ok();
  }

 private:
  std::array<std::uint8_t, 64> alphabet_{};
  std::array<std::uint8_t, 256> kind_{};
  std::array<std::uint8_t, 256> count_{};
};

}  // namespace

NibbleLetters::NibbleLetters(Charset charset) {
  // The letters A..P stand for the nibble values 0..15.
  std::array<std::uint8_t, 16> letters{};
  for (std::size_t i = 0; i < 16; ++i) {
    if (charset == Charset::kAscii) {
      letters[i] = static_cast<std::uint8_t>(0x41 + i);
    } else {
      letters[i] = static_cast<std::uint8_t>(i < 9 ? 0xC1 + i : 0xD1 + (i - 9));
    }
  }
  high_value_.fill(0);
  low_value_.fill(0);
  for (std::size_t i = 0; i < 16; ++i) {
    high_value_[letters[i]] = static_cast<std::uint8_t>(i << 4);
    low_value_[letters[i]] = static_cast<std::uint8_t>(i);
  }
  for (std::size_t b = 0; b < 256; ++b) {
    high_[b] = letters[b >> 4];
    low_[b] = letters[b & 15];
  }
}

std::unique_ptr<PieceCoder> MakeCx7Coder(Charset charset) { return std::make_unique<Cx7Coder>(charset); }

}  // namespace vesk
