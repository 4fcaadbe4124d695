// The two character sets of the character representation.
#include "container/character_set.hpp"

namespace vesk::container {
namespace {

// clang-format off
constexpr CharacterSet kAsciiSet = {
    Charset::kAscii,
    {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50},
    0x20, 0x66, 0x62, 0x74, 0x30, 0x32};
// clang-format on

// clang-format off
constexpr CharacterSet kEbcdicSet = {
    Charset::kEbcdic,
    {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7},
    0x40, 0x86, 0x82, 0xA3, 0xF0, 0xF2};
// clang-format on

}  // namespace

// Every code other than kAscii gets the EBCDIC set.
const CharacterSet& CharacterSet::For(Charset code) { return code == Charset::kAscii ? kAsciiSet : kEbcdicSet; }

// This inverts the digit table. The ASCII digits form one run, while the EBCDIC digits form two
// runs for values 0..8 and 9..15. Any other character, the pad character included, gives -1.
int CharacterSet::Value(std::uint8_t c) const {
  if (code == Charset::kAscii) return c >= 0x41 && c <= 0x50 ? c - 0x41 : -1;
  if (c >= 0xC1 && c <= 0xC9) return c - 0xC1;
  if (c >= 0xD1 && c <= 0xD7) return c - 0xD1 + 9;
  return -1;
}

// Only the low `count` hex digits of v are written, high first. For example, v 0x1234 with count 3
// writes the digits for 2, 3 and 4.
void CharacterSet::AppendNumber(Bytes& out, std::uint32_t v, int count) const {
  for (int i = count - 1; i >= 0; --i) out.push_back(digits[(v >> (4 * i)) & 0x0F]);
}

// The digits are folded high first, so the values 1, 2, 3 give 0x123. Empty input gives 0 and
// true.
bool CharacterSet::NumberOf(ByteSpan chars, std::size_t& n) const {
  n = 0;
  for (std::uint8_t d : chars) {
    const int v = Value(d);
    if (v < 0) return false;
    n = (n << 4) | static_cast<std::size_t>(v);
  }
  return true;
}

// Each byte becomes two digits, its high nibble first.
void CharacterSet::AppendPairs(Bytes& out, ByteSpan bytes) const {
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
}

bool CharacterSet::PairAt(ByteSpan chars, std::size_t at, std::uint8_t& out) const {
  if (at + 2 > chars.size()) return false;
  const int hi = Value(chars[at]);
  const int lo = Value(chars[at + 1]);
  if (hi < 0 || lo < 0) return false;
  out = static_cast<std::uint8_t>((hi << 4) | lo);
  return true;
}

// On a bad pair the bytes decoded before it are already in out.
bool CharacterSet::AppendBytesOfPairs(ByteSpan chars, Bytes& out) const {
  if ((chars.size() % 2) != 0) return false;
  for (std::size_t at = 0; at < chars.size(); at += 2) {
    std::uint8_t b = 0;
    if (!PairAt(chars, at, b)) return false;
    out.push_back(b);
  }
  return true;
}

}  // namespace vesk::container
