/*
 * Walks each member of a gzip file through a bit-level deflate decoder that never rebuilds the
 * data and only charges every consumed bit to a DeflateBits counter. AnalyseGzip skips each gzip
 * header and trailer, Deflate reads block headers and builds the fixed or dynamic code tables, and
 * Codes walks the symbols of a block; all share one Bits reader whose position the counters are
 * measured from. Any truncated or malformed stream makes the whole analysis return nothing, and
 * counters add up across members.
 */
#include "deflate_bits.hpp"

#include <array>
#include <cstddef>

namespace vesk::bench {
namespace {

// Bits of a deflate stream, least significant first.
class Bits {
 public:
  explicit Bits(std::span<const std::uint8_t> in) : in_(in) {}
  // Gathers n bits with the first bit read as bit 0 of v; from byte 0xB4, Read(3) at position 0
  // yields 4. On running out it returns false with the position at the end of input.
  bool Read(int n, std::uint32_t& v) {
    v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ >= in_.size() * 8) return false;
      v |= static_cast<std::uint32_t>((in_[pos_ / 8] >> (pos_ % 8)) & 1) << i;
      ++pos_;
    }
    return true;
  }
  // Rounds up to the next byte boundary: position 13 becomes 16, and 16 stays.
  void AlignToByte() { pos_ = (pos_ + 7) / 8 * 8; }
  std::size_t position() const { return pos_; }
  // A partly read byte counts as consumed: position 13 gives 2.
  std::size_t BytePosition() const { return (pos_ + 7) / 8; }
  void SkipBytes(std::size_t n) { pos_ += n * 8; }
  bool HasBytes(std::size_t n) const { return BytePosition() + n <= in_.size(); }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

// A canonical prefix code: the number of codes of each length and the symbols in code order.
struct Huffman {
  std::array<std::uint16_t, 16> count{};
  std::array<std::uint16_t, 320> symbol{};
};

// Counts lengths, turns the counts into start offsets per length and files each nonzero-length
// symbol there in canonical order; lengths {2,1,3,3} give counts 1,1,2, offsets 0,1,2 and symbol =
// {1,0,2,3}. It returns true for any input.
bool Build(Huffman& h, const std::uint8_t* lengths, int n) {
  h.count.fill(0);
  for (int s = 0; s < n; ++s) ++h.count[lengths[s]];
  std::array<std::uint16_t, 16> offset{};
  for (std::size_t len = 1; len < 15; ++len) offset[len + 1] = static_cast<std::uint16_t>(offset[len] + h.count[len]);
  for (int s = 0; s < n; ++s) {
    if (lengths[s] != 0) h.symbol[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }
  return true;
}

// Reads one bit per step, building the code most significant bit first; first is the smallest code
// of the current length and index the slot of that length's first symbol. With the table above,
// bits 1 then 0 miss at length 1 (1 − 1 is not below first 0) and match at length 2, giving symbol
// 0.
bool Decode(Bits& bits, const Huffman& h, int& symbol) {
  int code = 0;
  int first = 0;
  int index = 0;
  for (std::size_t len = 1; len <= 15; ++len) {
    std::uint32_t b = 0;
    if (!bits.Read(1, b)) return false;
    code |= static_cast<int>(b);
    const int count = h.count[len];
    if (code - count < first) {
      symbol = h.symbol[static_cast<std::size_t>(index + (code - first))];
      return true;
    }
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  // No code of 15 bits or fewer matched, so the bits do not fit this table.
  return false;
}

// Base and extra-bit count per length symbol from 257 on; symbol 266 is entry 9, base 13 with 1
// extra bit, so lengths 13 and 14.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                         33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A literal's bits go to literal_bits, the end-of-block code to header_bits, a length code with
// its extras to length_bits and a distance code with its extras to distance_bits; returns true at
// end of block.
bool Codes(Bits& bits, const Huffman& lit, const Huffman& dist, DeflateBits& out) {
  for (;;) {
    const std::size_t start = bits.position();
    int s = 0;
    if (!Decode(bits, lit, s)) return false;
    if (s < 256) {
      ++out.literals;
      out.literal_bits += bits.position() - start;
      continue;
    }
    if (s == 256) {
      out.header_bits += bits.position() - start;
      return true;
    }
    s -= 257;
    if (s >= 29) return false;
    std::uint32_t extra = 0;
    if (!bits.Read(kLengthExtra[static_cast<std::size_t>(s)], extra)) return false;
    const std::uint32_t length = kLengthBase[static_cast<std::size_t>(s)] + extra;
    const std::size_t mid = bits.position();
    int d = 0;
    if (!Decode(bits, dist, d) || d >= 30) return false;
    // Only the extra bits are consumed; the distance value itself is not needed.
    if (!bits.Read(kDistanceExtra[static_cast<std::size_t>(d)], extra)) return false;
    ++out.matches;
    out.match_bytes += length;
    out.length_bits += mid - start;
    out.distance_bits += bits.position() - mid;
  }
}

bool Deflate(Bits& bits, DeflateBits& out) {
  const std::size_t begin = bits.position();
  for (;;) {
    const std::size_t start = bits.position();
    std::uint32_t last = 0;
    std::uint32_t type = 0;
    if (!bits.Read(1, last) || !bits.Read(2, type)) return false;
    Huffman lit;
    Huffman dist;
    if (type == 0) {
      bits.AlignToByte();
      std::uint32_t len = 0;
      std::uint32_t nlen = 0;
      // LEN must be the one's complement of NLEN and all LEN bytes must follow; the stored bytes
      // then count as header bits.
      if (!bits.Read(16, len) || !bits.Read(16, nlen) || (len ^ 0xFFFF) != nlen || !bits.HasBytes(len)) return false;
      bits.SkipBytes(len);
      out.header_bits += bits.position() - start;
    } else if (type == 1) {
      std::array<std::uint8_t, 320> lengths{};
      // Fixed literal/length lengths: 8 for 0–143, 9 for 144–255, 7 for 256–279, 8 for 280–287.
      for (int s = 0; s < 288; ++s) lengths[static_cast<std::size_t>(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      Build(lit, lengths.data(), 288);
      for (int s = 0; s < 30; ++s) lengths[static_cast<std::size_t>(s)] = 5;
      Build(dist, lengths.data(), 30);
      out.header_bits += bits.position() - start;
      if (!Codes(bits, lit, dist, out)) return false;
    } else if (type == 2) {
      std::uint32_t hlit = 0;
      std::uint32_t hdist = 0;
      std::uint32_t hclen = 0;
      if (!bits.Read(5, hlit) || !bits.Read(5, hdist) || !bits.Read(4, hclen)) return false;
      // The fields hold counts minus their minimum; a raw hlit of 29 means 286 literal/length
      // lengths.
      hlit += 257;
      hdist += 1;
      hclen += 4;
      static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                              11, 4,  12, 3, 13, 2, 14, 1, 15};
      std::array<std::uint8_t, 320> lengths{};
      for (std::uint32_t i = 0; i < hclen; ++i) {
        std::uint32_t v = 0;
        if (!bits.Read(3, v)) return false;
        lengths[kOrder[i]] = static_cast<std::uint8_t>(v);
      }
      Huffman lencode;
      Build(lencode, lengths.data(), 19);
      // Literal and distance lengths are read as one sequence, so a repeat may run from one table
      // into the other.
      lengths.fill(0);
      std::uint32_t i = 0;
      while (i < hlit + hdist) {
        int s = 0;
        if (!Decode(bits, lencode, s)) return false;
        if (s < 16) {
          lengths[i++] = static_cast<std::uint8_t>(s);
          continue;
        }
        std::uint32_t repeat = 0;
        std::uint8_t value = 0;
        std::uint32_t v = 0;
        if (s == 16) {
          // Code 16 repeats the previous length 3 to 6 times and needs one before it; 17 and 18
          // repeat zero 3 to 10 and 11 to 138 times.
          if (i == 0 || !bits.Read(2, v)) return false;
          value = lengths[i - 1];
          repeat = 3 + v;
        } else if (s == 17) {
          if (!bits.Read(3, v)) return false;
          repeat = 3 + v;
        } else {
          if (!bits.Read(7, v)) return false;
          repeat = 11 + v;
        }
        if (i + repeat > hlit + hdist) return false;
        while (repeat-- > 0) lengths[i++] = value;
      }
      Build(lit, lengths.data(), static_cast<int>(hlit));
      Build(dist, lengths.data() + hlit, static_cast<int>(hdist));
      out.header_bits += bits.position() - start;
      if (!Codes(bits, lit, dist, out)) return false;
    } else {
      return false;
    }
    if (last == 1) {
      // Aligning before the total puts the last byte's padding into total_bits.
      bits.AlignToByte();
      out.total_bits += bits.position() - begin;
      return true;
    }
  }
}

}  // namespace

// Each member needs at least its 10-byte header and 8-byte trailer; bytes after the last member
// that do not form another gzip header make the result empty.
std::optional<DeflateBits> AnalyseGzip(std::span<const std::uint8_t> file) {
  DeflateBits out;
  std::size_t at = 0;
  while (at < file.size()) {
    if (file.size() - at < 18 || file[at] != 0x1F || file[at + 1] != 0x8B || file[at + 2] != 8) return std::nullopt;
    const std::uint8_t flags = file[at + 3];
    std::size_t p = at + 10;
    if ((flags & 4) != 0) {
      if (p + 2 > file.size()) return std::nullopt;
      // The extra field is a little-endian length then that many bytes; length bytes 0x05 0x01
      // skip 2 + 261.
      p += 2 + (std::size_t{file[p]} | (std::size_t{file[p + 1]} << 8));
    }
    for (std::uint8_t f : {std::uint8_t{8}, std::uint8_t{16}}) {
      if ((flags & f) == 0) continue;
      while (p < file.size() && file[p] != 0) ++p;
      ++p;
    }
    if ((flags & 2) != 0) p += 2;
    if (p > file.size()) return std::nullopt;
    Bits bits(file.subspan(p));
    if (!Deflate(bits, out)) return std::nullopt;
    // The next member begins after the last deflate byte and the 8-byte trailer, which is skipped
    // unchecked.
    at = p + bits.BytePosition() + 8;
  }
  return out;
}

}  // namespace vesk::bench
