// Hexadecimal digits: the three ranges and the characters just outside each, bytes above 0x7F
// (EBCDIC letters, Latin-1) as chars and as bytes, and the pairs.
#include "support/hex_digits.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vesk {
namespace {

TEST(HexDigitsTest, EveryCharacter) {
  const std::string digits = "0123456789abcdef";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    int expected = -1;
    const std::size_t at = digits.find(static_cast<char>(b >= 'A' && b <= 'F' ? b - 'A' + 'a' : b));
    if (at != std::string::npos) expected = static_cast<int>(at);
    EXPECT_EQ(HexDigitValue(static_cast<std::uint8_t>(b)), expected);
    EXPECT_EQ(HexDigitValue(static_cast<char>(b)), expected);  // a signed char above 0x7F too
  }
  // The neighbours of each range.
  for (const char c : {'/', ':', '@', 'G', '`', 'g'}) EXPECT_EQ(HexDigitValue(c), -1) << c;
}

TEST(HexDigitsTest, Pairs) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {
      {"00", 0}, {"0a", 10}, {"A0", 160}, {"fF", 255}, {"7e", 126},
      {"g0", -1}, {"0g", -1}, {"  ", -1}, {"0:", -1}, {"\xC1\xC1", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(HexPairValue(c.text[0], c.text[1]), c.value) << c.text;
  static_assert(HexPairValue('0', 'd') == 0x0D);  // usable in constant expressions
}

}  // namespace
}  // namespace vesk
