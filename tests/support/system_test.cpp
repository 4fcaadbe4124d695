// System services: number and time texts, name helpers, directories, language.
#include "support/system.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <regex>

#include "testing/test_util.hpp"

namespace vesk {
namespace {

// Groups of three digits are set off with dots from the right, and a minus sign stays in front of
// the first group.
TEST(SystemTest, GroupedNumbers) {
  EXPECT_EQ(Grouped64(1234567), "1.234.567");
  EXPECT_EQ(Grouped64(999), "999");
  EXPECT_EQ(Grouped64(1000), "1.000");
  EXPECT_EQ(Grouped64(0), "0");
  EXPECT_EQ(Grouped64(-1234), "-1.234");
  EXPECT_EQ(GroupedPair(1, 1000000000), "3.000.000.000");
  // The largest 32-bit signed value comes out as ten digits in four groups.
  EXPECT_EQ(Grouped32(2147483647), "2.147.483.647");
}

TEST(SystemTest, DurationsAndRates) {
  // The argument counts 100-nanosecond ticks: 36610000000 is 3661 seconds, so 1 h 1 min 1 s. With
  // zero hours the hour field is left empty before the colon, and 12345678 ticks show as .234
  // because the fraction is cut, not rounded.
  EXPECT_EQ(DurationText(36610000000ull), "1:01:01.000");
  EXPECT_EQ(DurationText(610000000ull), ":01:01.000");
  EXPECT_EQ(DurationText(12345678ull), ":00:01.234");
  // 25 left of 100 is 75.00 percent saved; a zero on either side gives empty text instead of a
  // number.
  EXPECT_EQ(SavedPercent(25, 100), "75.00");
  EXPECT_EQ(SavedPercent(0, 100), "");
  EXPECT_EQ(SavedPercent(25, 0), "");
  // With the first and third arguments zero, 50 of 200 gives the same 75.00.
  EXPECT_EQ(SavedPercentPair(0, 50, 0, 200), "75.00");
}

TEST(SystemTest, NamesAndPaths) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"/a/b/c.txt", "c.txt"}, {"c.txt", "c.txt"}, {"C:\\dir\\x.dat", "x.dat"},
      {"C:x.dat", "x.dat"},    {"dir/", ""},       {"a\\b/c", "c"},
  };
  // The name is the text after the last '/' or '\\' or after a drive colon; a path ending in a
  // separator has an empty name.
  for (const auto& c : cases) EXPECT_EQ(NameOf(c.path), c.name) << c.path;
  EXPECT_EQ(DirectoryOf("/a/b/c.txt"), "/a/b");
  // A path without a separator is returned whole, not as an empty directory.
  EXPECT_EQ(DirectoryOf("c.txt"), "c.txt");

  // Backslashes become '/', characters such as '|', '<' and '>' become '_', and a doubled slash
  // keeps only one separator.
  EXPECT_EQ(CleanFileName("a//b|c"), "a_/b_c");
  EXPECT_EQ(CleanFileName("C:\\dir\\x<1>.txt"), "C:/dir/x_1_.txt");
  EXPECT_EQ(CleanFileName("ab:c"), "ab_c");
  EXPECT_EQ(CleanFileName("a:b"), "a:b");  // a drive colon at index 1 stays

  // "." and ".." are resolved, ".." at the root stays at the root, and a relative path becomes
  // absolute.
  EXPECT_EQ(FullPath("/a/./b/../c"), "/a/c");
  EXPECT_EQ(FullPath("/"), "/");
  EXPECT_EQ(FullPath("/x/../../y"), "/y");
  EXPECT_EQ(FullPath("rel")[0], '/');
}

TEST(SystemTest, MakeDirectoriesCreatesTheMissingLevels) {
  testing::TempDir dir;
  const std::string deep = dir.File("a/b/c");
  // A trailing slash is accepted; every missing level from a down to c is created.
  EXPECT_EQ(MakeDirectories(deep + "/"), Status::Ok());
  EXPECT_TRUE(IsDirectory(deep));
  EXPECT_EQ(MakeDirectoryFor(dir.File("a/b/d")), Status::Ok());
  EXPECT_TRUE(IsDirectory(dir.File("a/b/d")));
  testing::WriteFileText(dir.File("f"), "x");
  EXPECT_EQ(MakeDirectoryFor(dir.File("f/g")), Status::Os(ENOTDIR));  // a file stands in the way
  // The deeper path fails the same way, and the file blocking it is left a file.
  EXPECT_EQ(MakeDirectories(dir.File("f/g/h")), Status::Os(ENOTDIR));
  EXPECT_TRUE(IsFile(dir.File("f")));
  EXPECT_FALSE(IsFile(dir.path()));
  EXPECT_EQ(FileSize(dir.File("f")), 1u);
}

// LC_ALL takes precedence over LC_MESSAGES, which takes precedence over LANG. "C" in LC_ALL gives
// English even with German below it, and nothing set gives English.
TEST(SystemTest, UserLanguageFollowsTheLocaleVariables) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", kLanguageGerman}, {nullptr, nullptr, "en_US.UTF-8", kLanguageEnglish},
      {nullptr, "de_AT", "en_US", kLanguageGerman},       {"C", "de_DE", "de_DE", kLanguageEnglish},
      {nullptr, nullptr, nullptr, kLanguageEnglish},
  };
  for (const auto& c : cases) {
    // A null value unsets the name, so each case sees only its own three settings.
    auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
    set("LC_ALL", c.lc_all);
    set("LC_MESSAGES", c.lc_messages);
    set("LANG", c.lang);
    EXPECT_EQ(UserLanguage(), c.expected) << (c.lang ? c.lang : "-");
  }
  // The locale variables are cleared so that later tests do not inherit the last case's settings.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
}

TEST(SystemTest, BannerAndRulers) {
  // The banner shows a four-part version and a date with German month names, the day padded with a
  // blank.
  EXPECT_TRUE(std::regex_match(
      ListingLine(0), std::regex(R"(VESK\(R\) Version \d+\.\d+\.\d+\.\d+ )"
                                 R"((Jan|Feb|Mrz|Apr|Mai|Jun|Jul|Aug|Sep|Okt|Nov|Dez) [ \d]\d \d{4} \d\d:\d\d:\d\d)")))
      << ListingLine(0);
  EXPECT_EQ(ListingLine(4), std::string(70, '+'));
  EXPECT_EQ(ListingLine(11), std::string(41, '='));
  EXPECT_EQ(ListingLine(7, 3).size(), 70u);
  EXPECT_NE(ListingLine(7, 3).find("Member #0003"), std::string::npos);
  // Kind 8 is 41 characters wide, and the member number is padded to four digits.
  EXPECT_EQ(ListingLine(8, 12), "------------- Member #0012 --------------");
  // An unknown kind gives an empty line.
  EXPECT_EQ(ListingLine(99), "");
  EXPECT_FALSE(SystemName().empty());
}

}  // namespace
}  // namespace vesk
