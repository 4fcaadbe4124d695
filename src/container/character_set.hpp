// The characters of the character representation (method cx7) in one code: the sixteen
// digits 'A' to 'P' (values 0 to 15), the pad character and the record type characters.
// EBCDIC digits are C1-C9 and D1-D7; CA-D0 are no digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "methods/method.hpp"
#include "support/bytes.hpp"

namespace vesk::container {

struct CharacterSet {
  Charset code;
  std::array<std::uint8_t, 16> digits;
  std::uint8_t pad;           // 0x20 ASCII, 0x40 EBCDIC
  std::uint8_t header_type;   // 'f'
  std::uint8_t segment_type;  // 'b'
  std::uint8_t trailer_type;  // 't'
  std::uint8_t zero;          // '0', the first character of a file header
  std::uint8_t two;           // '2', its third character

  static const CharacterSet& For(Charset code);
  // The code whose digits a block beginning with c uses: ASCII for 0x41..0x50, else EBCDIC.
  static Charset CodeOfBlock(std::uint8_t c) { return c >= 0x41 && c <= 0x50 ? Charset::kAscii : Charset::kEbcdic; }

  // The value of a digit character, -1 for any other byte.
  int Value(std::uint8_t c) const;
  bool IsType(std::uint8_t c) const { return c == header_type || c == segment_type || c == trailer_type; }

  // Appends v as `count` digits, most significant first.
  void AppendNumber(Bytes& out, std::uint32_t v, int count) const;
  // The number that chars write as digits, most significant first; false when one is no
  // digit.
  bool NumberOf(ByteSpan chars, std::size_t& n) const;
  // Appends each byte as two digits, high nibble first.
  void AppendPairs(Bytes& out, ByteSpan bytes) const;
  // The byte written as the two digits at chars[at], high nibble first; false when the
  // characters are missing or not digits.
  bool PairAt(ByteSpan chars, std::size_t at, std::uint8_t& out) const;
  // Appends the bytes that chars holds as digit pairs; false for an odd count or a character
  // that is no digit (out then holds the bytes before it).
  bool AppendBytesOfPairs(ByteSpan chars, Bytes& out) const;
};

}  // namespace vesk::container
