// The safe formatter: printf results for good formats, harmless output for damaged ones.
#include "support/format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vesk {
namespace {

TEST(FormatTest, Conversions) {
  EXPECT_EQ(Format("%04d-%02d", {7, 3}), "0007-03");
  EXPECT_EQ(Format("%4d|%-4d|%+d", {42, 42, 42}), "  42|42  |+42");
  EXPECT_EQ(Format("%08X %x %#x", {0xE0000055u, 255, 255}), "E0000055 ff 0xff");
  EXPECT_EQ(Format("%08X", {-1}), "FFFFFFFF");  // a negative 32-bit code shows its pattern
  EXPECT_EQ(Format("%4.2f", {75.0}), "75.00");
  EXPECT_EQ(Format("%2.2d:%03.3d", {5, 7}), "05:007");
  EXPECT_EQ(Format("%s=%s", {"mode", std::string("adc")}), "mode=adc");
  EXPECT_EQ(Format("%-6s|%.2s", {"ab", "xyz"}), "ab    |xy");
  EXPECT_EQ(Format("%c%%", {'A'}), "A%");
  EXPECT_EQ(Format("%ld %lu %lld", {1, 2u, 3}), "1 2 3");
  EXPECT_EQ(Format("%*d", {5, 1}), "    1");
}

TEST(FormatTest, DamagedFormatsStayHarmless) {
  int unused = 0;
  (void)unused;
  EXPECT_EQ(Format("%n%s", {"x"}), "%nx");               // never writes through %n
  EXPECT_EQ(Format("a %s %s %d", {"one"}), "a one  ");   // missing arguments print nothing
  EXPECT_EQ(Format("%d", {"text"}), "text");             // a text for a number prints the text
  EXPECT_EQ(Format("%s", {12}), "12");
  EXPECT_EQ(Format("%q", {1}), "%q");                    // unknown conversion: as written
  EXPECT_EQ(Format("100%", {}), "100%");
  EXPECT_EQ(Format("%99999999d", {1}).size(), 1024u);    // widths are capped
  EXPECT_EQ(Format("%s", {std::string_view("a\0b", 3)}), "a");
}

// Every step of a conversion: flags, width and precision from the format or from '*', the
// length modifiers, each conversion with each kind of argument, and formats that end early.
TEST(FormatTest, EachPartOfAConversion) {
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
    std::string out;
  };
  const Case cases[] = {
      {"%--5d|%0-3d|", {1, 2}, "1    |2  |"},                      // a flag given twice counts once
      {"%*d|%-*d|", {-4, 1, 3, 2}, "1   |2  |"},                    // a negative '*' width left-aligns
      {"%.*f|%.*d|", {2, 3.14159, -1, 5}, "3.14|5|"},               // a negative '*' precision is none
      {"%.d|%.f|", {0, 2.5}, "|2|"},                                // a lone '.' is precision 0
      {"%*d|%.*s|", {}, "||"},                                      // '*' without its argument
      {"%hhd %zu %jd %Lf %qd %td", {1, 2u, 3, 1.5, 4, 5}, "1 2 3 1.500000 4 5"},
      {"%i %o %X %u", {-3, 8, 255, 7u}, "-3 10 FF 7"},
      {"%d|%u|%s", {3000000000u, 1.9, 2.5}, "3000000000|1|2.500000"},
      {"%08X|%X", {INT32_MIN, std::int64_t{-4294967296}}, "80000000|FFFFFFFF00000000"},
      {"%x|%5f|%d", {"abc", "t", "n"}, "abc|    t|n"},               // text for a number: the text
      {"%c%c%c", {"hello", 0x141, 'z'}, "hAz"},
      {"%e %g %E %G %F", {1500.0, 0.5, 2.0, 1e-10, 1.25}, "1.500000e+03 0.5 2.000000E+00 1E-10 1.250000"},
      {"%p", {255u}, "0xff"},
      {"%5%|%.0s|%5.1s|", {"abc", "xyz"}, "%||    x|"},
      {"a%-", {}, "a%-"},                                           // unfinished at the end: text
      {"%5.", {1}, "%5."},
      {"%l", {1}, "%l"},
      {"%y%d", {1}, "%y1"},                                         // unknown: as written, no argument used
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatList(c.format, c.args.data(), c.args.size()), c.out);
  }
  EXPECT_EQ(Format("%c", {""}), std::string(1, '\0'));            // an empty text is character 0
  EXPECT_EQ(Format("%.99999d", {1}).size(), 1024u);                 // precisions are capped
  EXPECT_EQ(Format("%*d", {100000, 1}).size(), 1024u);              // and widths from '*'
  // '*' values beyond int, either sign: capped (the sign of a width still left-aligns).
  EXPECT_EQ(Format("%*d|", {2147483648u, 1}).size(), 1025u);
  EXPECT_EQ(Format("%*d|", {std::int64_t{-2147483648LL}, 1}), "1" + std::string(1023, ' ') + "|");
  EXPECT_EQ(Format("%*d|", {std::int64_t{INT64_MIN}, 1}).size(), 1025u);
  EXPECT_EQ(Format("%.*d|", {std::uint64_t{1} << 40, 1}).size(), 1025u);
  EXPECT_EQ(Format("%*d|", {1e300, 1}), "1|");                       // a double beyond int64 counts as 0
  EXPECT_EQ(Format("%2000.1500s|", {"x"}).size(), 1025u);
}

}  // namespace
}  // namespace vesk
