// The launcher's parts in-process: switch scan, title, statistics block, I/O counters and
// registration.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "launcher/command_line.hpp"
#include "launcher/launcher.hpp"
#include "launcher/statistics.hpp"
#include "launcher/texts.hpp"
#include "support/system.hpp"
#include "testing/test_util.hpp"

namespace vesk::launcher {
namespace {

const LauncherTexts& English() { return TextsFor(kLanguageEnglish); }
const LauncherTexts& German() { return TextsFor(kLanguageGerman); }

// The expected Switches are given in declaration order, and the second case shows that the fifth
// member is stat. Switches match in any letter case and any position and are removed from
// pass_through.
TEST(ScanArgumentsTest, SwitchesAnywhereInAnyCaseUntilExclamationMark) {
  struct Case {
    std::vector<std::string> args;
    Switches expected;
    std::vector<std::string> pass_through;
  };
  // A word that starts with '!' ends the scan: in the third case "/stat" after "!b" is neither a
  // switch nor passed on, while "/stat" before "!x" still counts. Only whole, exact words are
  // switches, so a near miss or an embedded '!' stays an argument.
  const Case cases[] = {
      {{"/NEWCON", "a", "/NoWait", "/nocon", "b", "/NOPAUSE", "/Stat"}, {true, true, true, true, true}, {"a", "b"}},
      {{"a", "/stat"}, {false, false, false, false, true}, {"a"}},
      {{"a", "!b", "/stat", "c"}, {}, {"a"}},
      {{"!", "/nopause"}, {}, {}},
      {{"/stat", "!x"}, {false, false, false, false, true}, {}},
      // Near misses are ordinary arguments.
      {{"/stats", "-stat", "stat", "/no pause", "/nopause,", " /nocon"},
       {},
       {"/stats", "-stat", "stat", "/no pause", "/nopause,", " /nocon"}},
      {{"", "a!b"}, {}, {"", "a!b"}},
      {{"/reg"}, {}, {"/reg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ScannedArguments scan = ScanArguments(c.args);
    EXPECT_EQ(scan.switches.newcon, c.expected.newcon);
    EXPECT_EQ(scan.switches.nowait, c.expected.nowait);
    EXPECT_EQ(scan.switches.nocon, c.expected.nocon);
    EXPECT_EQ(scan.switches.nopause, c.expected.nopause);
    EXPECT_EQ(scan.switches.stat, c.expected.stat);
    EXPECT_EQ(scan.pass_through, c.pass_through);
  }
}

// "/reg" counts in any letter case, but only as the single argument. A list that is empty, longer,
// or holds a different word is an ordinary call.
TEST(ScanArgumentsTest, RegistrationOnlyAsTheSingleArgument) {
  EXPECT_TRUE(IsRegistrationCall({"/reg"}));
  EXPECT_TRUE(IsRegistrationCall({"/REG"}));
  EXPECT_FALSE(IsRegistrationCall({"/reg", "x"}));
  EXPECT_FALSE(IsRegistrationCall({"x", "/reg"}));
  EXPECT_FALSE(IsRegistrationCall({"reg"}));
  EXPECT_FALSE(IsRegistrationCall({"/regx"}));
  EXPECT_FALSE(IsRegistrationCall({}));
}

TEST(TitleTest, SuffixReplacesAnEarlierOne) {
  const std::string long_name(250, 'n');
  struct Case {
    std::string current;
    bool success;
    bool german;
    std::string expected;
  };
  // The title is cut at its first '[' and one blank directly in front of it goes too. "a  [b"
  // keeps "a " and the suffix adds its own blank, which gives "a  [". An empty title or one that
  // starts with '[' leaves just the suffix with its leading blank.
  const Case cases[] = {
      {"veskcmd x", true, false, "veskcmd x [ VESK successfully finished ]"},
      {"veskcmd x", false, false, "veskcmd x [ VESK finished with ERRORS ]"},
      {"veskcmd x [ VESK successfully finished ]", false, false, "veskcmd x [ VESK finished with ERRORS ]"},
      {"veskcmd x [ VESK finished with ERRORS ]", true, false, "veskcmd x [ VESK successfully finished ]"},
      {"veskcmd x [ VESK erfolgreich beendet ]", false, true, "veskcmd x [ VESK mit FEHLER beendet ]"},
      {"veskcmd x", true, true, "veskcmd x [ VESK erfolgreich beendet ]"},
      // Cut before the first '[', one blank in front of it goes with it.
      {"a[b] [c]", true, false, "a [ VESK successfully finished ]"},
      {"a  [b", false, false, "a  [ VESK finished with ERRORS ]"},
      {"[x]", true, false, " [ VESK successfully finished ]"},
      {"", false, false, " [ VESK finished with ERRORS ]"},
      // Only the first 200 characters of the title are read.
      {long_name, true, false, long_name.substr(0, 200) + " [ VESK successfully finished ]"},
      {long_name.substr(0, 150) + " [old]", true, false, long_name.substr(0, 150) + " [ VESK successfully finished ]"},
      {long_name.substr(0, 199) + " [old]", true, false, long_name.substr(0, 199) + "  [ VESK successfully finished ]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(ComposeTitle(c.current, c.success, c.german ? German() : English()), c.expected);
  }
}

// In the expected texts every control byte of the title, including ESC, BEL, DEL and newline,
// becomes a blank, so the title cannot close the sequence early. Bytes of a multi-byte UTF-8
// character pass unchanged.
TEST(TitleTest, SequenceCannotBeEndedByTheTitle) {
  EXPECT_EQ(TitleSequence("veskcmd x"), "\x1b]2;veskcmd x\x07");
  EXPECT_EQ(TitleSequence("a\x1b]0;evil\x07z\x7f\n"), "\x1b]2;a ]0;evil z  \x07");
  EXPECT_EQ(TitleSequence("Gr\xc3\xbc\xc3\x9f"), "\x1b]2;Gr\xc3\xbc\xc3\x9f\x07");
}

// tm_isdst = -1 lets mktime decide whether daylight saving applies, so a summer date such as
// 2023-05-16 keeps the clock time given here in the local zone.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// In the expected texts the day always has two digits ("01.", "02.") and the month is a
// three-letter name in the chosen language, for example "Mrz", "Okt" and "Dez" in German.
TEST(StatisticsTest, DatesInTheUsersLanguage) {
  struct Case {
    std::time_t t;
    bool german;
    const char* expected;
  };
  const Case cases[] = {
      {LocalTime(2006, 3, 30, 7, 31, 4), false, "Thursday, 30. Mar 2006 07:31:04"},
      {LocalTime(2006, 3, 30, 7, 31, 4), true, "Donnerstag, 30. Mrz 2006 07:31:04"},
      {LocalTime(2006, 1, 1, 0, 0, 0), false, "Sunday, 01. Jan 2006 00:00:00"},
      {LocalTime(2024, 12, 28, 23, 59, 59), true, "Samstag, 28. Dez 2024 23:59:59"},
      {LocalTime(2023, 10, 2, 13, 5, 9), true, "Montag, 02. Okt 2023 13:05:09"},
      {LocalTime(2023, 5, 16, 12, 0, 0), true, "Dienstag, 16. Mai 2023 12:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(DateTimeText(c.t, c.german ? German() : English()), c.expected);
  }
}

// The run time 1856000 ms is 30 min 56 s, which is exactly 07:31:04 to 08:02:00. The 18-digit
// maximum takes 18 digits plus 5 dots, which fills all 23 columns after the 16-character label
// with no blank left.
TEST(StatisticsTest, BlockLayout) {
  ChildStatistics s;
  s.started = LocalTime(2006, 3, 30, 7, 31, 4);
  s.ended = LocalTime(2006, 3, 30, 8, 2, 0);
  s.run_ms = 1856000;
  s.kernel_ms = 999;
  s.user_ms = 1000;
  // The order is read ops, write ops, read bytes, write bytes, as the block's lines show.
  s.io = {12, 3456, 1234567, 9876543210};
  s.maximum_memory = 123456789012345678u;
  const std::string expected =
      "Started: Thursday, 30. Mar 2006 07:31:04\n"
      "Ended  : Thursday, 30. Mar 2006 08:02:00\n"
      "RunTime     ms :              1.856.000\n"
      "KernelTime  ms :                    999\n"
      "UserTime    ms :                  1.000\n"
      "ReadOps        :                     12\n"
      "WriteOps       :                  3.456\n"
      "ReadBytes      :              1.234.567\n"
      "WriteBytes     :          9.876.543.210\n"
      "OtherOps       :                      0\n"
      "OtherBytes     :                      0\n"
      "Minimum Memory :                      0\n"
      "Maximum Memory :123.456.789.012.345.678\n";
  EXPECT_EQ(StatisticsText(s, English()), expected);
}

// rchar maps to read_bytes, wchar to write_bytes, syscr to read_ops and syscw to write_ops. The
// kernel's own read_bytes line (4096) is not used, as the expected 21514 shows.
TEST(StatisticsTest, IoCountersFromTheKernelsText) {
  const IoCounters io = ParseIoCounters(
      "rchar: 21514\nwchar: 94\nsyscr: 18\nsyscw: 1\nread_bytes: 4096\nwrite_bytes: 0\n"
      "cancelled_write_bytes: 0\n");
  EXPECT_EQ(io.read_bytes, 21514u);
  EXPECT_EQ(io.write_bytes, 94u);
  EXPECT_EQ(io.read_ops, 18u);
  EXPECT_EQ(io.write_ops, 1u);

  // Damaged or unexpected text leaves the figures it does not give at 0.
  const IoCounters odd = ParseIoCounters("syscr: x1\nwchar:\nrchar 5\nsyscw: 7 8\n: 3\nsyscr");
  EXPECT_EQ(odd.read_ops, 0u);
  EXPECT_EQ(odd.write_bytes, 0u);
  EXPECT_EQ(odd.read_bytes, 0u);
  EXPECT_EQ(odd.write_ops, 7u);
  // A value too large for 64 bits saturates at UINT64_MAX rather than wrapping.
  EXPECT_EQ(ParseIoCounters("rchar: 99999999999999999999999\n").read_bytes, UINT64_MAX);
}

TEST(StatisticsTest, IoCountersOfThisProcess) {
  const auto io = ReadIoCounters(static_cast<int>(getpid()));
  ASSERT_TRUE(io.has_value());
  EXPECT_GT(io->read_ops, 0u);  // this test program has read at least its own files
  // -1 names no process, so no counters are returned.
  EXPECT_FALSE(ReadIoCounters(-1).has_value());
}

// The launcher in-process, for "/reg": its outputs go to temporary files.
class RegistrationTest : public ::testing::Test {
 protected:
  // The file at own_path is never created, yet the registration links to it, so the link is only
  // read back, never followed. places.root moves the system directories below the temporary
  // directory.
  void SetUp() override {
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    ASSERT_NE(err_, nullptr);
    setup_.own_path = dir_.File("opt/vesk/veskcmd");
    setup_.called_as = "veskcmd";
    setup_.places.root = dir_.File("root");
    setup_.out = out_;
    setup_.err = err_;
  }
  void TearDown() override {
    if (out_ != nullptr) std::fclose(out_);
    if (err_ != nullptr) std::fclose(err_);
  }
  // Flushing and rewinding first makes the buffered output readable from the start of the same
  // stream. The read leaves the position at the end, so later output appends.
  static std::string Text(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    return text;
  }

  testing::TempDir dir_;
  LauncherSetup setup_;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

// The registration creates root/usr/local/bin/veskcmd pointing at the launcher's file and a
// profile script that names the launcher's directory. It reports the link on stdout and writes
// nothing to stderr.
TEST_F(RegistrationTest, RegistersTheLauncherItself) {
  EXPECT_EQ(RunLauncher({"/REG"}, setup_), 0);
  const std::string link = dir_.File("root/usr/local/bin/veskcmd");
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), setup_.own_path);
  const std::string script = testing::ReadFileText(dir_.File("root/etc/profile.d/vesk.sh"));
  EXPECT_NE(script.find(dir_.File("opt/vesk")), std::string::npos) << script;
  const std::string out = Text(out_);
  EXPECT_NE(out.find("Command link set: "), std::string::npos) << out;
  EXPECT_NE(out.find(link + "=" + setup_.own_path + "\n"), std::string::npos) << out;
  EXPECT_EQ(Text(err_), "");
}

TEST_F(RegistrationTest, FailureIsReportedAndReturned) {
  // A root below a plain file cannot be created.
  testing::WriteFileText(dir_.File("plain"), "x");
  setup_.places.root = dir_.File("plain/root");
  const int rc = RunLauncher({"/reg"}, setup_);
  EXPECT_NE(rc, 0);
  char expected[64];
  // This format matches the fixture's ErrorLine: for rc 13 it gives "*ERROR* 13 (0xd)\n".
  std::snprintf(expected, sizeof expected, "*ERROR* %d (%#x)\n", rc, static_cast<unsigned>(rc));
  EXPECT_EQ(Text(err_), expected);
  EXPECT_EQ(Text(out_), "");
}

// Only the directory of own is searched and own itself need not exist. An empty file named vesk4
// is enough to be found.
TEST(FindMainProgramTest, BesideTheLauncherFirst) {
  testing::TempDir dir;
  const std::string own = dir.File("veskcmd");
  EXPECT_FALSE(FindMainProgram(own).has_value());
  testing::WriteFileText(dir.File("vesk4"), "");
  EXPECT_EQ(FindMainProgram(own), dir.File("vesk4"));
}

}  // namespace
}  // namespace vesk::launcher
