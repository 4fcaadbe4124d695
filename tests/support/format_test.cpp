// The safe formatter: printf results for good formats, harmless output for damaged ones.
#include "support/format.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vesk
