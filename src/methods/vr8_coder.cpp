// The vr8 piece code: a bit-packed control stream of literal and run tokens, followed by
// the data stream (literal bytes and run bytes in token order). A data stream of 16 or
// more bytes is coded: every byte is mapped through a character code table T, each code
// is replaced by its exclusive-or with the next one, and the differences are written in
// groups of four with only the significant high bits of each group.
//
// Control stream (MSB first): marker 1000, tokens, end 1111, zero bits to a byte boundary.
//   literal 1..4     00 + 2 bits      run 3..6      01 + 2 bits
//   literal 5..20    100 + 4 bits     run 7..22     101 + 4 bits
//   literal 21..84   1100 + 6 bits    run 23..86    1101 + 6 bits
//   literal 85..2132 11100 + 11 bits  run 87..2134  11101 + 11 bits
// Coded data stream: 000, T[first byte] (8), last byte unmapped (8 bits, the check byte),
// then the groups of four differences (the last filled up with T[last byte] and zeros):
//   some byte has bit 0 set      00000 0^k 1, then 4*(1+k) bytes (1+k groups, k = 0..5)
//   bit 1 set                    1111 + 4 x bits 7..1
//   bits 2 and 3 set             001  + 4 x bits 7..2
//   bit 3 set (not 2)            1100 + 4 x bits 7..3
//   bit 2 set (not 3)            10   + 4 x (bits 7..4, bit 2)
//   lowest bit 4 / 5 / 6 or 7    01 / 1110 / 0001 + 4 x bits 7..4 / 7..5 / 7..6
//   all zero                     1101 0^(j-1) 1 for j = 1..7 zero groups
// Bits of the last group that only hold fill are dropped in whole bytes from the end.
#include <algorithm>
#include <array>
#include <cstring>

#include "methods/piece_coder.hpp"

namespace vesk {
namespace {

// Character code tables T (byte -> code); the EBCDIC table gives a character the same
// code as the ASCII table does.
constexpr std::array<std::uint8_t, 256> kAsciiCodes = {
    0x84, 0x44, 0xC4, 0x24, 0x39, 0x72, 0xF3, 0xA2, 0x26, 0x64, 0x3A, 0xC9, 0x04, 0xF4, 0x29, 0x74,  // 0_
    0xD4, 0x96, 0x16, 0xE6, 0x9C, 0xF2, 0x19, 0xDA, 0x46, 0x86, 0x62, 0x5A, 0xEC, 0xB2, 0x73, 0x22,  // 1_
    0x08, 0x81, 0x52, 0x21, 0xC1, 0x3C, 0x30, 0xCA, 0x0A, 0x8A, 0xDC, 0xA1, 0xD0, 0xB0, 0x50, 0x70,  // 2_
    0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x10, 0x90, 0x60, 0xE0, 0xF0, 0x61, 0x5C, 0x11, 0xE1, 0x92,  // 3_
    0xBC, 0x58, 0x8C, 0x68, 0x18, 0x88, 0x0C, 0xB8, 0xE8, 0x98, 0x02, 0x2C, 0x78, 0xF8, 0x48, 0x38,  // 4_
    0xAC, 0x82, 0xC8, 0x28, 0xA8, 0xD8, 0xCC, 0x6C, 0x42, 0xC2, 0x4C, 0x27, 0xA7, 0x7B, 0x41, 0x4A,  // 5_
    0x01, 0xB6, 0x76, 0xF6, 0x0E, 0x8E, 0x4E, 0xCE, 0x2E, 0xAE, 0xEE, 0x1E, 0x9E, 0x5E, 0xDE, 0x3E,  // 6_
    0xBE, 0x7E, 0xFE, 0x51, 0xD1, 0x31, 0x71, 0xF1, 0x09, 0x89, 0xB1, 0xFB, 0xE2, 0x87, 0x91, 0x14,  // 7_
    0x36, 0xA4, 0xE4, 0x94, 0x54, 0x49, 0x66, 0xA6, 0xC6, 0x23, 0xE3, 0x33, 0x7C, 0x2A, 0x8B, 0xD2,  // 8_
    0x6E, 0x93, 0x34, 0x06, 0xFA, 0x7A, 0xBA, 0x9A, 0x1A, 0xA3, 0x13, 0xB3, 0xFC, 0xAA, 0x4B, 0x32,  // 9_
    0x03, 0x43, 0x53, 0x1C, 0xB4, 0xE9, 0x99, 0x59, 0xEA, 0xD9, 0x2B, 0x77, 0x4F, 0x2F, 0x1F, 0xDF,  // A_
    0x57, 0xD7, 0xB7, 0x37, 0x67, 0xE7, 0x97, 0x17, 0x47, 0xC7, 0xAB, 0xB9, 0x79, 0x63, 0x9F, 0x3F,  // B_
    0xA9, 0xD3, 0x0B, 0xF9, 0x05, 0x85, 0x45, 0x6A, 0x4D, 0x8D, 0x6B, 0xF7, 0x3B, 0xAF, 0x5B, 0xBF,  // C_
    0x69, 0x0D, 0xF5, 0x75, 0xB5, 0x35, 0xD5, 0x55, 0x95, 0x15, 0xEB, 0x0F, 0xCF, 0x6F, 0x5F, 0x7F,  // D_
    0x83, 0xC3, 0xE5, 0x65, 0x12, 0xA5, 0x25, 0xC5, 0xCD, 0x2D, 0x1B, 0x8F, 0xBB, 0xEF, 0xDB, 0xFF,  // E_
    0xAD, 0x6D, 0xED, 0x56, 0x1D, 0x9D, 0x5D, 0xDD, 0xD6, 0x3D, 0x9B, 0xBD, 0x07, 0x7D, 0xCB, 0xFD,  // F_
};
constexpr std::array<std::uint8_t, 256> kEbcdicCodes = {
    0x84, 0x44, 0xC4, 0x24, 0xA4, 0x64, 0xE4, 0x14, 0x94, 0x54, 0x49, 0xC9, 0x04, 0xF4, 0x29, 0x74,  // 0_
    0xD4, 0x96, 0x16, 0xE6, 0x66, 0xA6, 0x26, 0xC6, 0x46, 0x86, 0x23, 0x93, 0xEC, 0xB2, 0x73, 0x22,  // 1_
    0x34, 0x06, 0xFA, 0x7A, 0xBA, 0x3A, 0xDA, 0x5A, 0x9A, 0x1A, 0xA3, 0x53, 0x1C, 0x72, 0xF3, 0xA2,  // 2_
    0xB4, 0xE9, 0x19, 0x99, 0x59, 0xEA, 0xD9, 0x39, 0xB9, 0x79, 0x63, 0xD3, 0x9C, 0xF2, 0x0B, 0x62,  // 3_
    0x08, 0xF9, 0x05, 0x85, 0x45, 0x6A, 0x4D, 0x8D, 0x0D, 0xF5, 0x01, 0x50, 0x5C, 0x0A, 0xA1, 0xE2,  // 4_
    0x30, 0x75, 0xB5, 0x35, 0xD5, 0x55, 0x95, 0x15, 0xE5, 0x65, 0x81, 0xC1, 0xDC, 0x8A, 0x61, 0x12,  // 5_
    0xB0, 0x70, 0xA5, 0x25, 0xC5, 0xCD, 0x2D, 0xAD, 0x6D, 0xED, 0x41, 0xD0, 0x3C, 0x4A, 0xE1, 0x92,  // 6_
    0x56, 0x1D, 0x9D, 0x5D, 0xDD, 0xD6, 0x3D, 0xBD, 0x7D, 0xFD, 0xF0, 0x21, 0xBC, 0xCA, 0x11, 0x52,  // 7_
    0x36, 0xB6, 0x76, 0xF6, 0x0E, 0x8E, 0x4E, 0xCE, 0x2E, 0xAE, 0xE3, 0x33, 0x7C, 0x2A, 0x8B, 0xD2,  // 8_
    0x6E, 0xEE, 0x1E, 0x9E, 0x5E, 0xDE, 0x3E, 0xBE, 0x7E, 0xFE, 0x13, 0xB3, 0xFC, 0xAA, 0x4B, 0x32,  // 9_
    0x03, 0x43, 0x51, 0xD1, 0x31, 0x71, 0xF1, 0x09, 0x89, 0xB1, 0x2B, 0x77, 0x4F, 0x2F, 0x1F, 0xDF,  // A_
    0x57, 0xD7, 0xB7, 0x37, 0x67, 0xE7, 0x97, 0x17, 0x47, 0xC7, 0xAB, 0x27, 0xA7, 0x7B, 0x9F, 0x3F,  // B_
    0xA9, 0x58, 0x8C, 0x68, 0x18, 0x88, 0x0C, 0xB8, 0xE8, 0x98, 0x6B, 0xF7, 0x3B, 0xAF, 0x5B, 0xBF,  // C_
    0x69, 0x02, 0x2C, 0x78, 0xF8, 0x48, 0x38, 0xAC, 0x82, 0xC8, 0xEB, 0x0F, 0xCF, 0x6F, 0x5F, 0x7F,  // D_
    0x83, 0xC3, 0x28, 0xA8, 0xD8, 0xCC, 0x6C, 0x42, 0xC2, 0x4C, 0x1B, 0x8F, 0xBB, 0xEF, 0xDB, 0xFF,  // E_
    0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x10, 0x90, 0x60, 0xE0, 0x9B, 0xFB, 0x07, 0x87, 0xCB, 0x91,  // F_
};

constexpr std::size_t kMaxTokens = 1024;
constexpr std::size_t kCodedDataMin = 16;  // shorter data streams are stored as they are

// MSB-first bit writer into a buffer with room (the caller guarantees it).
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : p_(out) {}
  // REQUIRES: 1 <= bits <= 56; value < 2^bits.
  void Put(std::uint64_t value, unsigned bits) {
    acc_ = (acc_ << bits) | value;
    pending_ += bits;
    total_ += bits;
    while (pending_ >= 8) {
      pending_ -= 8;
      *p_++ = static_cast<std::uint8_t>(acc_ >> pending_);
    }
  }
  // Fills the last byte with zero bits; returns the end of the written bytes.
  std::uint8_t* Finish() {
    if (pending_ > 0) {
      *p_++ = static_cast<std::uint8_t>(acc_ << (8 - pending_));
      pending_ = 0;
    }
    return p_;
  }
  std::size_t total_bits() const { return total_; }

 private:
  std::uint8_t* p_;
  std::uint64_t acc_ = 0;
  unsigned pending_ = 0;
  std::size_t total_ = 0;
};

// MSB-first bit reader; bits past the end read as zero and are counted, so the caller
// can tell how far it went.
class BitReader {
 public:
  explicit BitReader(ByteSpan data) : p_(data.data()), size_(data.size()) {}
  // Makes at least 56 bits available for Peek (a group takes at most 39).
  void Refill() {
    if (size_ - std::min(size_, next_) >= 8) {
      // Whole bytes from one big-endian word; the bits of a byte only partly taken are
      // taken again, unchanged, by the next refill.
      const std::uint64_t w = (std::uint64_t{ReadBe32(p_ + next_)} << 32) | ReadBe32(p_ + next_ + 4);
      buf_ |= w >> avail_;
      const unsigned bytes = (63 - avail_) >> 3;
      next_ += bytes;
      avail_ += 8 * bytes;
      return;
    }
    while (avail_ <= 56) {
      const std::uint64_t b = next_ < size_ ? p_[next_] : 0;
      ++next_;
      buf_ |= b << (56 - avail_);
      avail_ += 8;
    }
  }
  // REQUIRES: 1 <= n <= 32 and n bits available.
  std::uint32_t Peek(unsigned n) const { return static_cast<std::uint32_t>(buf_ >> (64 - n)); }
  void Skip(unsigned n) {
    buf_ <<= n;
    avail_ -= n;
    consumed_ += n;
  }
  std::uint32_t Read(unsigned n) {
    const std::uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  std::size_t consumed_bits() const { return consumed_; }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* p_;
  std::size_t size_;
  std::size_t next_ = 0;
  std::uint64_t buf_ = 0;
  unsigned avail_ = 0;
  std::size_t consumed_ = 0;
};

// The class of a group by the OR of its four bytes (bit 0 clear, not zero).
struct GroupClass {
  std::uint8_t prefix = 0;  // code bits
  std::uint8_t prefix_bits = 0;
  std::uint8_t kept = 0;  // bits kept per byte
  bool squeezed = false;  // bits 7..4 and bit 2, through the squeeze table
};

constexpr GroupClass ClassOf(unsigned v) {
  if (v & 0x02) return {0b1111, 4, 7, false};
  if ((v & 0x0C) == 0x0C) return {0b001, 3, 6, false};
  if (v & 0x08) return {0b1100, 4, 5, false};
  if (v & 0x04) return {0b10, 2, 5, true};
  if (v & 0x10) return {0b01, 2, 4, false};
  if (v & 0x20) return {0b1110, 4, 3, false};
  return {0b0001, 4, 2, false};
}

// Decoder view of the next 11 bits of the data stream.
enum GroupKind : std::uint8_t { kInvalidGroup, kRawGroups, kZeroGroups, kKeptGroup };
struct GroupCode {
  GroupKind kind = kInvalidGroup;
  std::uint8_t bits = 0;    // code length (without kept bits or raw bytes)
  std::uint8_t groups = 0;  // raw and zero runs
  std::uint8_t kept = 0;    // kept group: bits per byte
  bool squeezed = false;
};

constexpr unsigned kGroupPeek = 11;

GroupCode GroupCodeOf(unsigned x) {
  auto bit = [x](unsigned i) { return (x >> (kGroupPeek - 1 - i)) & 1u; };
  GroupCode g;
  if ((x >> 6) == 0) {  // 00000: raw run, k zeros then 1
    for (unsigned k = 0; k <= 5; ++k) {
      if (bit(5 + k)) {
        g.kind = kRawGroups;
        g.bits = static_cast<std::uint8_t>(6 + k);
        g.groups = static_cast<std::uint8_t>(1 + k);
        return g;
      }
    }
    return g;
  }
  if ((x >> 6) == 1) return g;  // 00001
  if ((x >> 7) == 0b1101) {     // zero run, j - 1 zeros then 1
    for (unsigned j = 1; j <= 7; ++j) {
      if (bit(3 + j)) {
        g.kind = kZeroGroups;
        g.bits = static_cast<std::uint8_t>(4 + j);
        g.groups = static_cast<std::uint8_t>(j);
        return g;
      }
    }
    return g;
  }
  g.kind = kKeptGroup;
  const unsigned top4 = x >> 7;
  const unsigned top3 = x >> 8;
  const unsigned top2 = x >> 9;
  if (top4 == 0b0001) {
    g.bits = 4, g.kept = 2;
  } else if (top3 == 0b001) {
    g.bits = 3, g.kept = 6;
  } else if (top2 == 0b01) {
    g.bits = 2, g.kept = 4;
  } else if (top2 == 0b10) {
    g.bits = 2, g.kept = 5, g.squeezed = true;
  } else if (top4 == 0b1100) {
    g.bits = 4, g.kept = 5;
  } else if (top4 == 0b1110) {
    g.bits = 4, g.kept = 3;
  } else {  // 1111
    g.bits = 4, g.kept = 7;
  }
  return g;
}

inline std::uint8_t Or4(const std::uint8_t* d) { return static_cast<std::uint8_t>(d[0] | d[1] | d[2] | d[3]); }

// Bits 7..4 and bit 2 of a byte whose bits 0, 1 and 3 are clear, as a 5-bit value.
inline unsigned Squeeze(std::uint8_t b) { return ((unsigned{b} >> 4) << 1) | ((unsigned{b} >> 2) & 1u); }
inline std::uint8_t Unsqueeze(unsigned x) { return static_cast<std::uint8_t>(((x >> 1) << 4) | ((x & 1u) << 2)); }

class Vr8Coder final : public PieceCoder {
 public:
  explicit Vr8Coder(Charset charset) {
    code_ = charset == Charset::kAscii ? kAsciiCodes : kEbcdicCodes;
    for (std::size_t b = 0; b < 256; ++b) byte_of_[code_[b]] = static_cast<std::uint8_t>(b);
    for (unsigned v = 0; v < 256; ++v) class_[v] = ClassOf(v);
    for (unsigned x = 0; x < (1u << kGroupPeek); ++x) group_code_[x] = GroupCodeOf(x);
  }

  std::size_t Encode(const std::uint8_t* raw, std::size_t n, std::uint8_t* out) const override {
    std::array<std::uint8_t, kMaxPieceBytes> data;
    std::size_t nd = 0;
    BitWriter w(out);
    w.Put(0b1000, 4);
    Tokenize(
        raw, n,
        [&](const std::uint8_t* bytes, std::size_t count) {
          if (count <= 4) {
            w.Put(count - 1, 4);
          } else if (count <= 20) {
            w.Put((0b100u << 4) | (count - 5), 7);
          } else if (count <= 84) {
            w.Put((0b1100u << 6) | (count - 21), 10);
          } else {
            w.Put((0b11100u << 11) | (count - 85), 16);
          }
          std::memcpy(data.data() + nd, bytes, count);
          nd += count;
        },
        [&](std::uint8_t v, std::size_t count) {
          if (count <= 6) {
            w.Put((0b01u << 2) | (count - 3), 4);
          } else if (count <= 22) {
            w.Put((0b101u << 4) | (count - 7), 7);
          } else if (count <= 86) {
            w.Put((0b1101u << 6) | (count - 23), 10);
          } else {
            w.Put((0b11101u << 11) | (count - 87), 16);
          }
          data[nd++] = v;
        });
    w.Put(0b1111, 4);
    std::uint8_t* d = w.Finish();
    if (nd < kCodedDataMin) {
      std::memcpy(d, data.data(), nd);
      return static_cast<std::size_t>(d + nd - out);
    }
    return static_cast<std::size_t>(d - out) + EncodeData(data.data(), nd, d);
  }

  Status Decode(ByteSpan coded, std::uint8_t* out, std::size_t& decoded) const override {
    Control control;
    RETURN_IF_ERROR(ReadControl(coded, control));
    const ByteSpan part = coded.subspan(control.bytes);
    std::array<std::uint8_t, kMaxPieceBytes> data;
    if (control.need < kCodedDataMin) {
      if (part.size() != control.need) return kDecodedLengthMismatch;
      if (control.need > 0) std::memcpy(data.data(), part.data(), control.need);
    } else {
      RETURN_IF_ERROR(DecodeData(part, control.need, data.data()));
    }
    ExpandTokens(control, data, out);
    decoded = control.total;
    return Status::Ok();
  }

 private:
  struct Token {
    std::uint16_t count;
    bool run;
  };
  // The control stream of a piece, as read.
  struct Control {
    std::array<Token, kMaxTokens> tokens;
    std::size_t token_count = 0;
    std::size_t total = 0;  // bytes the tokens produce
    std::size_t need = 0;   // data bytes they take
    std::size_t bytes = 0;  // the stream's length in whole bytes
  };

  // One token code: false for the end code.
  static bool ReadToken(BitReader& r, std::size_t& count, bool& run) {
    r.Refill();
    const std::uint32_t w = r.Peek(16);
    unsigned bits;
    if ((w >> 14) <= 1) {
      run = (w >> 14) == 1;
      count = ((w >> 12) & 3u) + (run ? 3 : 1);
      bits = 4;
    } else if ((w >> 14) == 2) {
      run = ((w >> 13) & 1u) != 0;
      count = ((w >> 9) & 15u) + (run ? 7 : 5);
      bits = 7;
    } else if ((w >> 12) == 0b1111) {
      r.Skip(4);
      return false;
    } else if ((w >> 13) == 0b110) {
      run = ((w >> 12) & 1u) != 0;
      count = ((w >> 6) & 63u) + (run ? 23 : 21);
      bits = 10;
    } else {  // 1110x
      run = ((w >> 11) & 1u) != 0;
      count = (w & 0x7FFu) + (run ? 87 : 85);
      bits = 16;
    }
    r.Skip(bits);
    return true;
  }

  // The leading 1 bit, three bits passed over, the tokens and the end code.
  static Status ReadControl(ByteSpan coded, Control& control) {
    BitReader r(coded);
    r.Refill();
    if (coded.empty() || r.Read(1) != 1) return kMalformedData;
    r.Skip(3);
    std::size_t count;
    bool run;
    while (ReadToken(r, count, run)) {
      if (r.consumed_bits() > coded.size() * 8) return kMalformedData;
      if (control.token_count == kMaxTokens) return kTooManyTokens;
      control.total += count;
      if (control.total > kMaxPieceBytes) return kMalformedData;
      control.need += run ? 1 : count;
      control.tokens[control.token_count++] = {static_cast<std::uint16_t>(count), run};
    }
    if (r.consumed_bits() > coded.size() * 8) return kMalformedData;
    control.bytes = (r.consumed_bits() + 7) / 8;
    return Status::Ok();
  }

  // Expands the tokens. Short ones are written 16 bytes wide where the room allows; the
  // bytes past a token are overwritten by the next one.
  static void ExpandTokens(const Control& control, const std::array<std::uint8_t, kMaxPieceBytes>& data,
                           std::uint8_t* out) {
    const std::uint8_t* src = data.data();
    const std::uint8_t* const src_end = data.data() + data.size();
    std::uint8_t* o = out;
    std::uint8_t* const out_end = out + kMaxPieceBytes;
    for (std::size_t t = 0; t < control.token_count; ++t) {
      const std::size_t count = control.tokens[t].count;
      const bool wide = count <= 16 && out_end - o >= 16;
      // Constant widths, so that the compiler writes the short tokens with single stores.
      if (control.tokens[t].run) {
        if (wide) {
          std::memset(o, *src, 16);
        } else {
          std::memset(o, *src, count);
        }
        ++src;
      } else {
        if (wide && src_end - src >= 16) {
          std::memcpy(o, src, 16);
        } else {
          std::memcpy(o, src, count);
        }
        src += count;
      }
      o += count;
    }
  }

  // Codes the data stream d[0..n), n >= 16, into out; returns the coded length.
  std::size_t EncodeData(const std::uint8_t* d, std::size_t n, std::uint8_t* out) const {
    const std::size_t groups = (n + 2) / 4;
    // Codes, with zeros behind the last one: the last difference of the stream is then
    // T[last byte] and the rest of the last group zeros, the fill the format asks for.
    std::array<std::uint8_t, kMaxPieceBytes + 8> c{};
    for (std::size_t i = 0; i < n; ++i) c[i] = code_[d[i]];
    std::array<std::uint8_t, kMaxPieceBytes + 8> diff{};
    for (std::size_t i = 0; i < groups * 4; ++i) diff[i] = static_cast<std::uint8_t>(c[i] ^ c[i + 1]);

    BitWriter w(out);
    w.Put(0, 3);
    w.Put(c[0], 8);
    w.Put(d[n - 1], 8);
    unsigned zero_counter = 0;  // once per piece, not reset between zero runs
    unsigned last_kept = 0;
    std::size_t g = 0;
    while (g < groups) {
      const std::uint8_t* q = diff.data() + 4 * g;
      const std::uint8_t v = Or4(q);
      if (v & 1u) {
        unsigned k = 0;
        while (k < 5 && g + 1 + k < groups && (Or4(q + 4 * (1 + k)) & 1u)) ++k;
        w.Put(1, 6 + k);
        for (unsigned j = 0; j <= k; ++j) w.Put(ReadBe32(q + 4 * j), 32);
        g += 1 + k;
        last_kept = 8;
      } else if (v == 0) {
        unsigned chunk = 1;
        ++g;
        while (g < groups && Or4(diff.data() + 4 * g) == 0) {
          ++zero_counter;
          if (zero_counter < 7) {
            ++chunk;
          } else {
            PutZeroRun(w, chunk);
            zero_counter = 1;
            chunk = 1;
          }
          ++g;
        }
        PutZeroRun(w, chunk);
        last_kept = 0;
      } else {
        const GroupClass& cls = class_[v];
        const unsigned kept = cls.kept;
        std::uint64_t bits = 0;
        for (unsigned j = 0; j < 4; ++j) {
          const unsigned part = cls.squeezed ? Squeeze(q[j]) : (q[j] >> (8 - kept));
          bits = (bits << kept) | part;
        }
        w.Put((std::uint64_t{cls.prefix} << (4 * kept)) | bits, cls.prefix_bits + 4 * kept);
        ++g;
        last_kept = kept;
      }
    }
    const std::size_t total_bits = w.total_bits();
    const std::size_t written = static_cast<std::size_t>(w.Finish() - out);
    const std::size_t free_bits = written * 8 - total_bits;
    const std::size_t fill = (4 - (n - 1) % 4) % 4;
    return written - (fill * last_kept + free_bits) / 8;
  }

  static void PutZeroRun(BitWriter& w, unsigned groups) { w.Put((std::uint64_t{0b1101} << groups) | 1u, 4 + groups); }

  // Decodes a coded data stream of `need` bytes (>= 16) from part into data.
  Status DecodeData(ByteSpan part, std::size_t need, std::uint8_t* data) const {
    BitReader r(part);
    r.Refill();
    if (r.Read(3) != 0) return kUnsupportedFormatBits;
    const std::uint8_t first = static_cast<std::uint8_t>(r.Read(8));
    const std::uint8_t check = static_cast<std::uint8_t>(r.Read(8));
    const std::size_t nd = need - 1;
    std::array<std::uint8_t, kMaxPieceBytes + 8> diff;
    std::size_t filled = 0;
    std::size_t end_of_data_bits = 0;  // where the bits of the last needed difference end
    while (filled < nd) {
      r.Refill();
      const GroupCode& gc = group_code_[r.Peek(kGroupPeek)];
      if (gc.kind == kInvalidGroup) return kRecordTooLongOrVr8Damaged;
      r.Skip(gc.bits);
      const std::size_t left = nd - filled;
      std::uint8_t* q = diff.data() + filled;
      if (gc.kind == kKeptGroup) {
        const unsigned kept = gc.kept;
        const std::uint32_t bits = r.Read(4 * kept);
        const unsigned mask = (1u << kept) - 1;
        for (unsigned j = 0; j < 4; ++j) {
          const unsigned part_bits = (bits >> (kept * (3 - j))) & mask;
          q[j] = gc.squeezed ? Unsqueeze(part_bits) : static_cast<std::uint8_t>(part_bits << (8 - kept));
        }
        if (left <= 4) end_of_data_bits = r.consumed_bits() - (4 - left) * kept;
        filled += 4;
        continue;
      }
      if (4 * (std::size_t{gc.groups} - 1) >= left) return kDecodedLengthMismatch;
      if (gc.kind == kZeroGroups) {
        std::memset(q, 0, 4 * std::size_t{gc.groups});
        filled += 4 * std::size_t{gc.groups};
        end_of_data_bits = r.consumed_bits();
        continue;
      }
      for (unsigned j = 0; j < gc.groups; ++j) {
        r.Refill();
        WriteBe32(q + 4 * j, r.Read(32));
      }
      filled += 4 * std::size_t{gc.groups};
      if (filled >= nd) end_of_data_bits = r.consumed_bits() - 8 * (filled - nd);
    }
    // The coded bytes must hold every needed bit and nothing past the last group.
    const std::size_t used_bytes = (r.consumed_bits() + 7) / 8;
    if (part.size() < (end_of_data_bits + 7) / 8 || part.size() > used_bytes) return kDecodedLengthMismatch;

    std::uint8_t c = first;
    data[0] = byte_of_[c];
    for (std::size_t i = 0; i < nd; ++i) {
      c = static_cast<std::uint8_t>(c ^ diff[i]);
      data[i + 1] = byte_of_[c];
    }
    if (data[need - 1] != check) return kCheckByteMismatch;
    return Status::Ok();
  }

  std::array<std::uint8_t, 256> code_{};     // T: byte -> code
  std::array<std::uint8_t, 256> byte_of_{};  // inverse of T
  std::array<GroupClass, 256> class_{};
  std::array<GroupCode, 1u << kGroupPeek> group_code_{};
};

}  // namespace

std::unique_ptr<PieceCoder> MakeVr8Coder(Charset charset) { return std::make_unique<Vr8Coder>(charset); }

}  // namespace vesk
