// Hexadecimal digits as the parameters, the message file and the attribute records write
// bytes and numbers in them. Header only, so that the sample key exit can use it as well.
#pragma once

namespace vesk {

// The value of a hexadecimal digit (0-9, a-f, A-F), -1 for any other character. Takes a
// char or a byte alike.
constexpr int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte that two hexadecimal digits write, high digit first; -1 when either is no digit.
constexpr int HexPairValue(int high, int low) {
  const int h = HexDigitValue(high);
  const int l = HexDigitValue(low);
  return h < 0 || l < 0 ? -1 : h * 16 + l;
}

}  // namespace vesk
