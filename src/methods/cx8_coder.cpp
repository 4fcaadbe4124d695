// The cx8 piece code: a byte-oriented run-length code with short run codes for 0x00,
// the space character and the zero character of the segment's character set.
//
// Code byte   meaning
// 00..7B      literal of code+1 bytes, the bytes follow
// 7C          invalid
// 7D k        literal of k+1 bytes
// 7E kh kl    literal of k+1 bytes, k = 256..2048
// 7F          end marker; valid only just after the last coded byte
// 80/A0/C0 k  k+1 copies of 0x00 / space / zero character
// 81/A1/C1 kh kl   the same, k+1 = 257..2048
// 82..9F, A2..BF, C2..DF   (code & 1F)+1 copies (3..32) of the class's byte
// E0 k v, E1 kh kl v (k+1 = 257..2048), E2..FF v   runs of any byte v
#include <array>
#include <cstring>

#include "methods/piece_coder.hpp"

namespace vesk {
namespace {

class Cx8Coder final : public PieceCoder {
 public:
  explicit Cx8Coder(Charset charset) {
    const std::uint8_t space = charset == Charset::kAscii ? 0x20 : 0x40;
    const std::uint8_t zero = charset == Charset::kAscii ? 0x30 : 0xF0;
    base_.fill(0xE0);
    base_[0x00] = 0x80;
    base_[space] = 0xA0;
    base_[zero] = 0xC0;
    fill_ = {0x00, space, zero};
  }

  std::size_t Encode(const std::uint8_t* raw, std::size_t n, std::uint8_t* out) const override {
    std::uint8_t* o = out;
    Tokenize(
        raw, n,
        [&o](const std::uint8_t* bytes, std::size_t count) {
          const std::size_t k = count - 1;
          if (count <= 124) {
            *o++ = static_cast<std::uint8_t>(k);
          } else if (count <= 256) {
            *o++ = 0x7D;
            *o++ = static_cast<std::uint8_t>(k);
          } else {
            *o++ = 0x7E;
            *o++ = static_cast<std::uint8_t>(k >> 8);
            *o++ = static_cast<std::uint8_t>(k);
          }
          std::memcpy(o, bytes, count);
          o += count;
        },
        [&o, this](std::uint8_t v, std::size_t count) {
          const std::uint8_t b = base_[v];
          const std::size_t k = count - 1;
          if (count <= 32) {
            *o++ = static_cast<std::uint8_t>(b | k);
          } else if (count <= 256) {
            *o++ = b;
            *o++ = static_cast<std::uint8_t>(k);
          } else {
            *o++ = static_cast<std::uint8_t>(b | 1);
            *o++ = static_cast<std::uint8_t>(k >> 8);
            *o++ = static_cast<std::uint8_t>(k);
          }
          if (b == 0xE0) *o++ = v;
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
      std::size_t count;
      if (c < 0x80) {
        // Literals. Short ones are copied 16 bytes at a time where input and output have
        // the room; the bytes past the literal are overwritten by what follows.
        if (c < 16 && m - pos >= 16 && kMaxPieceBytes - o >= 16) {
          std::memcpy(out + o, in + pos, 16);
          pos += std::size_t{c} + 1;
          o += std::size_t{c} + 1;
          continue;
        }
        if (c <= 0x7B) {
          count = std::size_t{c} + 1;
        } else if (c == 0x7D) {
          if (pos >= m) return kMalformedData;
          count = std::size_t{in[pos++]} + 1;
        } else if (c == 0x7E) {
          if (m - pos < 2) return kMalformedData;
          const std::size_t k = ReadBe16(in + pos);
          pos += 2;
          if (k < 256 || k > 2048) return kMalformedData;
          count = k + 1;
        } else if (c == 0x7F) {
          return kEarlyEndMarker;
        } else {
          return kMalformedData;  // 0x7C
        }
        if (count > m - pos || count > kMaxPieceBytes - o) return kMalformedData;
        std::memcpy(out + o, in + pos, count);
        pos += count;
        o += count;
        continue;
      }
      // Runs: the class's byte, or v after the count for class E0.
      const std::uint8_t low = c & 0x1F;
      if (low == 0) {
        if (pos >= m) return kMalformedData;
        count = std::size_t{in[pos++]} + 1;
      } else if (low == 1) {
        if (m - pos < 2) return kMalformedData;
        count = std::size_t{ReadBe16(in + pos)} + 1;
        pos += 2;
        if (count < 257 || count > 2048) return kMalformedData;
      } else {
        count = std::size_t{low} + 1;
      }
      std::uint8_t v;
      if (c >= 0xE0) {
        if (pos >= m) return kMalformedData;
        v = in[pos++];
      } else {
        v = fill_[(c >> 5) & 3];
      }
      if (count <= 32 && kMaxPieceBytes - o >= 32) {
        std::memset(out + o, v, 32);
      } else if (count <= kMaxPieceBytes - o) {
        std::memset(out + o, v, count);
      } else {
        return kMalformedData;
      }
      o += count;
    }
    decoded = o;
    return Status::Ok();
  }

 private:
  std::array<std::uint8_t, 256> base_{};  // coder table: run code base of each byte
  std::array<std::uint8_t, 3> fill_{};    // bytes of the classes 80, A0, C0
};

}  // namespace

std::unique_ptr<PieceCoder> MakeCx8Coder(Charset charset) { return std::make_unique<Cx8Coder>(charset); }

}  // namespace vesk
