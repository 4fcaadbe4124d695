// veskcmd as a program, with pipes for its standard streams: help, the search for the main
// program, the arguments and priority the main program gets, exit codes and error lines,
// the switches, and the statistics block.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>

#include "launcher/command_line.hpp"
#include "launcher_fixture.hpp"
#include "support/format.hpp"
#include "support/system.hpp"

namespace vesk::launcher::test {
namespace {

using testing::RunResult;

// Help output must begin with this text, including its leading newline.
std::string Banner() {
  return "\nVeskCmd Version " + FileVersion() + " " + BuildStamp() + " + Command Line Tool for VESK(R)\n";
}

// The directory of bin/ as the system names it (the temporary directory may be reached
// through a link).
std::string RealBin(const LauncherDir& dir) { return std::filesystem::canonical(dir.bin()).string(); }

// The help speaks of this platform's programs and lists every switch of the switch table
// with its text, in the user's language.
TEST(VeskcmdTest, WithoutArgumentsShowsHelpAndStartsNothing) {
  LauncherDir dir;
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    const RunResult r = dir.Run({}, {{"LANG", german ? "de_DE.UTF-8" : "en_US.UTF-8"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind(Banner(), 0), 0u) << r.out;
    // Even through a pipe the help ends with the three dots and no newline after them.
    EXPECT_TRUE(r.out.ends_with("vesk4 help.\n...")) << r.out;
    EXPECT_NE(r.out.find(german ? "Aufruf: veskcmd [SCHALTER ...]" : "Usage: veskcmd [SWITCH ...]"), std::string::npos);
    for (const SwitchEntry& s : SwitchTable()) {
      // "%-9s" pads each switch name to nine characters, so every entry is checked as one exact
      // line of the help.
      const std::string line = Format("\n  %-9s %s\n", {s.name, german ? s.german : s.english});
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin:\n" << r.out;
    }
    // Words of the help's earlier wording must not appear in the help in either language.
    for (const char* stale : {".EXE", "Start", "menue", "backgroung", "VESK(4)", "console"}) {
      EXPECT_EQ(r.out.find(stale), std::string::npos) << stale;
    }
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(dir.Record().present);
}

TEST(VeskcmdTest, LanguageFollowsTheLocaleVariables) {
  LauncherDir dir;
  struct Case {
    Env env;
    const char* success;
  };
  // LC_ALL outranks LC_MESSAGES, which outranks LANG, and an empty variable is passed over. Any
  // "de_" locale gives German, and any other language falls back to English, as "fr_FR" shows.
  const Case cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, "*ERFOLG*\n"},
      {{{"LANG", "de_AT"}}, "*ERFOLG*\n"},
      {{{"LC_MESSAGES", "de_DE"}, {"LANG", "en_US"}}, "*ERFOLG*\n"},
      {{{"LC_ALL", "en_GB"}, {"LC_MESSAGES", "de_DE"}}, "*SUCCESS*\n"},
      {{{"LC_ALL", "de_CH"}, {"LANG", "en_US"}}, "*ERFOLG*\n"},
      {{{"LANG", "fr_FR"}}, "*SUCCESS*\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    const RunResult r = dir.Run({"x"}, c.env);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.success);
  }
}

TEST(VeskcmdTest, MainProgramMissing) {
  LauncherDir dir(LauncherDir::Main::kNone);
  struct Case {
    const char* lang;
    const char* text;
  };
  for (const Case& c :
       {Case{"C", "\nvesk4 or vesk not found.\n"}, Case{"de_DE", "\nvesk4 bzw. vesk nicht gefunden.\n"}}) {
    SCOPED_TRACE(c.lang);
    // The switch check comes after the search: even a conflict is not reported.
    const RunResult r = dir.Run({"/nocon", "/newcon", "x"}, {{"LANG", c.lang}});
    EXPECT_EQ(r.exit_code, 254);  // -2
    EXPECT_EQ(r.err, c.text);
    // Without a main program, stdout gets only the three dots and no newline.
    EXPECT_EQ(r.out, "...");
  }
}

TEST(VeskcmdTest, MainProgramBesideTheLauncherThenVeskHere) {
  struct Case {
    const char* name;
    bool vesk4_beside;
    bool vesk4_is_directory;
    bool vesk_here;
    const char* expected;  // the program that ran: "vesk4" or "vesk"
  };
  // bin/vesk4 beside the launcher wins over vesk in the current directory. A directory named vesk4
  // does not count, so the search falls through to work/vesk.
  const Case cases[] = {
      {"vesk4 beside", true, false, false, "vesk4"},
      {"both", true, false, true, "vesk4"},
      {"only vesk here", false, false, true, "vesk"},
      {"directory named vesk4", false, true, true, "vesk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherDir dir(LauncherDir::Main::kNone);
    if (c.vesk4_beside) LinkFakeProgram(dir.bin() + "/vesk4");
    if (c.vesk4_is_directory) std::filesystem::create_directory(dir.bin() + "/vesk4");
    if (c.vesk_here) LinkFakeProgram(dir.work() + "/vesk");
    const RunResult r = dir.Run({"p"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const ChildRecord record = dir.Record(c.expected);
    ASSERT_TRUE(record.present);
    // vesk4 gets its full path as argv[0], resolved through links, while vesk found in the current
    // directory gets just its name.
    const std::string argv0 = std::string(c.expected) == "vesk" ? "vesk" : RealBin(dir) + "/vesk4";
    EXPECT_EQ(record.argv, (std::vector<std::string>{argv0, "p"}));
  }
}

TEST(VeskcmdTest, CalledThroughALinkFindsTheMainProgramBesideItsFile) {
  LauncherDir dir;
  testing::TempDir elsewhere;
  // The link lives in another directory, and the run still finds bin/vesk4, so the launcher
  // locates its real file rather than the name it was called by.
  std::filesystem::create_symlink(dir.veskcmd(), elsewhere.File("veskcmd"));
  const RunResult r = testing::RunProgram(elsewhere.File("veskcmd"), {"p"}, {}, dir.Environment(), dir.work());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.Record().argv, (std::vector<std::string>{RealBin(dir) + "/vesk4", "p"}));
}

TEST(VeskcmdTest, ArgumentsPassThroughUnchanged) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> passed;
  };
  // Everything from the first word that starts with '!' is dropped, switches are removed, and
  // every other argument arrives byte for byte. Blanks, quotes, shell characters, empty strings
  // and line breaks are not reinterpreted, and "/nopause/stat" is not a switch.
  const Case cases[] = {
      {{"/NOPAUSE", "x"}, {"x"}},
      {{"a", "!b", "c"}, {"a"}},
      {{"a b", "\"q\"", "c,d", "", "'s'", "$HOME", "*", ";|&", "\\", " lead", "trail "},
       {"a b", "\"q\"", "c,d", "", "'s'", "$HOME", "*", ";|&", "\\", " lead", "trail "}},
      {{"compress,veskin=in file.txt", "/nopause", "mode=adc"}, {"compress,veskin=in file.txt", "mode=adc"}},
      {{"/statx", "nopause", "-nopause", "/nopause/stat"}, {"/statx", "nopause", "-nopause", "/nopause/stat"}},
      {{"/reg", "x"}, {"/reg", "x"}},
      {{"/REG", "!"}, {"/REG"}},
      {{"/nopause"}, {}},
      {{"!a", "b"}, {}},
      {{"\xc3\xa4\xc3\xb6\xc3\xbc", "line\nbreak", "tab\there"},
       {"\xc3\xa4\xc3\xb6\xc3\xbc", "line\nbreak", "tab\there"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Each case gets a fresh directory, so it can never read a record that an earlier case left
    // behind.
    LauncherDir dir;
    const RunResult r = dir.Run(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "*SUCCESS*\n");  // no title, no pause and no statistics through a pipe
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected = {RealBin(dir) + "/vesk4"};
    expected.insert(expected.end(), c.passed.begin(), c.passed.end());
    EXPECT_EQ(dir.Record().argv, expected);
  }
}

TEST(VeskcmdTest, MainProgramRunsAtIdlePriorityOnTheLaunchersStreams) {
  LauncherDir dir;
  const RunResult r = dir.Run({"x"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const ChildRecord record = dir.Record();
  // The main program is started under SCHED_IDLE with nice 19 and stays in the launcher's session.
  // The "pipe:" link text of its fd entries shows that it shares the launcher's pipes.
  EXPECT_EQ(record.Field("policy"), std::to_string(SCHED_IDLE));
  EXPECT_EQ(record.Field("nice"), "19");
  EXPECT_EQ(record.Field("session_leader"), "0");
  for (const char* fd : {"fd0", "fd1", "fd2"}) {
    SCOPED_TRACE(fd);
    EXPECT_EQ(record.Field(fd).rfind("pipe:", 0), 0u) << record.Field(fd);
  }
}

TEST(VeskcmdTest, ExitCodeOfTheMainProgram) {
  struct Case {
    int code;
    const char* lang;
    std::string out;
    std::string err;
  };
  // An exit code of 0 prints a success line on stdout. Any other code goes to stderr in decimal
  // and hex and becomes the launcher's own exit code, up to 255.
  const Case cases[] = {
      {0, "C", "*SUCCESS*\n", ""},
      {0, "de_DE", "*ERFOLG*\n", ""},
      {1, "C", "", "*ERROR* 1 (0x1)\n"},
      {3, "de_DE", "", "*ERROR* 3 (0x3)\n"},
      {231, "C", "", "*ERROR* 231 (0xe7)\n"},
      {255, "C", "", "*ERROR* 255 (0xff)\n"},
  };
  LauncherDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const RunResult r = dir.Run({"x"}, {{"FAKE_EXIT", std::to_string(c.code)}, {"LANG", c.lang}});
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(VeskcmdTest, MainProgramEndedBySignal) {
  struct Case {
    int signal;
    std::string err;
  };
  const Case cases[] = {
      // An interrupt reaches the main program with its default action, although the
      // launcher ignores it while waiting.
      {SIGINT, "*Process Console aborted: *ERROR* 130 (0x82)\n"},
      {SIGHUP, "*Process Console aborted: *ERROR* 129 (0x81)\n"},
      {SIGKILL, "*Process aborted: *ERROR* 137 (0x89)\n"},
      {SIGTERM, "*Process aborted: *ERROR* 143 (0x8f)\n"},
  };
  LauncherDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    const RunResult r = dir.Run({"x"}, {{"FAKE_SIGNAL", std::to_string(c.signal)}});
    // A signal ending the main program becomes 128 plus the signal number, for example 130 = 0x82
    // for SIGINT, while the launcher itself exits normally. SIGINT and SIGHUP are reported with
    // "Console", the others without.
    EXPECT_EQ(r.exit_code, 128 + c.signal);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(VeskcmdTest, MainProgramThatCannotBeStarted) {
  LauncherDir dir(LauncherDir::Main::kNone);
  testing::WriteFileText(dir.bin() + "/vesk4", "not a program");
  // Mode 0644 leaves the file without execute permission, so starting it fails with EACCES (13).
  // That number is reported as a system error and returned as the exit code.
  chmod((dir.bin() + "/vesk4").c_str(), 0644);
  const RunResult r = dir.Run({"x"});
  EXPECT_EQ(r.exit_code, EACCES);
  EXPECT_EQ(r.err, "*SYSERROR* 13 (0xd)\n");
  EXPECT_EQ(r.out, "");
}

TEST(VeskcmdTest, NoconWithNewconIsAnInvalidParameter) {
  LauncherDir dir;
  for (const auto& args : {std::vector<std::string>{"/nocon", "/newcon", "x"},
                           std::vector<std::string>{"/NEWCON", "x", "/NoCon", "/nopause", "/nowait"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // DISPLAY is set, so the 87 comes from the switch conflict and not from a missing display. The
    // second list shows that the conflict is found in any order and letter case, and that nothing
    // is started.
    const RunResult r = dir.Run(args, {{"DISPLAY", ":0"}});
    EXPECT_EQ(r.exit_code, 87);
    EXPECT_EQ(r.err, "*SYSERROR* 87 (0x57)\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(dir.Record().present);
}

TEST(VeskcmdTest, NewconWithoutDisplay) {
  LauncherDir dir;
  // Without a display, the run that would pause also prints "CreateProcess failed" before the
  // error line, while the /nopause run prints only the error line.
  const RunResult again = dir.Run({"/newcon", "x"});
  EXPECT_EQ(again.exit_code, 87);
  EXPECT_EQ(again.err, "CreateProcess failed\n*SYSERROR* 87 (0x57)\n");
  const RunResult direct = dir.Run({"/newcon", "/nopause", "x"});
  EXPECT_EQ(direct.exit_code, 87);
  EXPECT_EQ(direct.err, "*SYSERROR* 87 (0x57)\n");
  EXPECT_FALSE(dir.Record().present);
}

TEST(VeskcmdTest, NewconWithoutTerminalEmulator) {
  LauncherDir dir;
  // PATH holds only work/, which has no x-terminal-emulator, so the start fails with ENOENT (2).
  const RunResult r = dir.Run({"/newcon", "x"}, {{"DISPLAY", ":0"}, {"PATH", dir.work()}});
  EXPECT_EQ(r.exit_code, ENOENT);
  EXPECT_EQ(r.err, "CreateProcess failed\n*SYSERROR* 2 (0x2)\n");
  EXPECT_FALSE(dir.Record().present);
}

// A new window: the fake terminal emulator records its arguments and runs the command
// after "-e", which is the launcher again.
class NewWindowTest : public ::testing::Test {
 protected:
  // The fake program, linked as x-terminal-emulator, is the only terminal on the PATH that
  // WithDisplay sets.
  void SetUp() override { LinkFakeProgram(terminals_.File("x-terminal-emulator")); }
  // These entries are then merged over Environment's defaults by Run, and extra overrides both.
  Env WithDisplay(const Env& extra = {}) {
    Env env = {{"DISPLAY", ":0"}, {"PATH", terminals_.path()}};
    for (const auto& [k, v] : extra) env[k] = v;
    return env;
  }
  LauncherDir dir_;
  testing::TempDir terminals_;
};

TEST_F(NewWindowTest, LauncherRunsAgainWithoutSwitches) {
  const RunResult r = dir_.Run({"/newcon", "a b", "/stat", "c", "!d"}, WithDisplay({{"FAKE_EXIT", "4"}}));
  EXPECT_EQ(r.exit_code, 4);
  const ChildRecord terminal = dir_.Record("x-terminal-emulator");
  ASSERT_TRUE(terminal.present);
  // The window's launcher gets the full real path of veskcmd and the arguments without "/newcon",
  // "/stat" and everything from "!d". The main program's exit code 4 travels back through the
  // window's launcher and the terminal to this launcher.
  EXPECT_EQ(terminal.argv,
            (std::vector<std::string>{"x-terminal-emulator", "-e", RealBin(dir_) + "/veskcmd", "a b", "c"}));
  EXPECT_EQ(terminal.Field("session_leader"), "1");  // the window does not hang on this terminal
  EXPECT_EQ(terminal.Field("nice"), std::to_string(getpriority(PRIO_PROCESS, 0)));  // not lowered
  const ChildRecord main = dir_.Record();
  EXPECT_EQ(main.argv, (std::vector<std::string>{RealBin(dir_) + "/vesk4", "a b", "c"}));
  EXPECT_EQ(main.Field("nice"), "19");
  // Only the launcher in the window reports (here on the shared pipes); no statistics.
  EXPECT_EQ(r.err, "*ERROR* 4 (0x4)\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(NewWindowTest, WithNopauseTheWindowRunsTheMainProgramAndEnds) {
  const RunResult r = dir_.Run({"/NoPause", "x", "/newcon"}, WithDisplay());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const ChildRecord terminal = dir_.Record("x-terminal-emulator");
  EXPECT_EQ(terminal.argv,
            (std::vector<std::string>{"x-terminal-emulator", "-e", RealBin(dir_) + "/veskcmd", "/nopause", "x"}));
  EXPECT_EQ(dir_.Record().argv, (std::vector<std::string>{RealBin(dir_) + "/vesk4", "x"}));
  EXPECT_EQ(dir_.Record().Field("policy"), std::to_string(SCHED_IDLE));
  EXPECT_EQ(r.out, "*SUCCESS*\n*SUCCESS*\n");  // the window's launcher, then this one
}

TEST_F(NewWindowTest, NowaitReturnsAtOnce) {
  const RunResult r = dir_.Run({"/newcon", "/nowait", "x"}, WithDisplay({{"FAKE_EXIT", "9"}}));
  // With /nowait the result is 0 although the main program exits with 9.
  EXPECT_EQ(r.exit_code, 0);
  // The pipes stay open until the window's processes end, so the records are complete.
  EXPECT_TRUE(dir_.Record("x-terminal-emulator").present);
  EXPECT_EQ(dir_.Record().argv, (std::vector<std::string>{RealBin(dir_) + "/vesk4", "x"}));
}

TEST(VeskcmdTest, NoconDetachesTheMainProgram) {
  LauncherDir dir;
  // /nocon puts the main program in its own session with all three standard streams on /dev/null.
  // Its failure is still reported on the launcher's stderr, and its code is returned.
  const RunResult r = dir.Run({"/nocon", "/nopause", "x"}, {{"FAKE_EXIT", "6"}});
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_EQ(r.err, "*ERROR* 6 (0x6)\n");
  const ChildRecord record = dir.Record();
  EXPECT_EQ(record.argv, (std::vector<std::string>{RealBin(dir) + "/vesk4", "x"}));
  EXPECT_EQ(record.Field("session_leader"), "1");
  EXPECT_EQ(record.Field("policy"), std::to_string(SCHED_IDLE));
  for (const char* fd : {"fd0", "fd1", "fd2"}) {
    SCOPED_TRACE(fd);
    EXPECT_EQ(record.Field(fd), "/dev/null");
  }
}

TEST(VeskcmdTest, NowaitReportsTheStart) {
  LauncherDir dir;
  // With /nowait, success is reported once the main program has started, so exit code 5 never
  // reaches the result.
  const RunResult r = dir.Run({"/nowait", "x"}, {{"FAKE_EXIT", "5"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "*SUCCESS*\n");
  EXPECT_EQ(r.err, "");
  // The pipes stay open until the main program ends, so its record is complete.
  const ChildRecord record = dir.Record();
  EXPECT_EQ(record.argv, (std::vector<std::string>{RealBin(dir) + "/vesk4", "x"}));
  EXPECT_EQ(record.Field("nice"), "19");

  // A start that fails is still seen without waiting.
  LauncherDir broken(LauncherDir::Main::kNone);
  testing::WriteFileText(broken.bin() + "/vesk4", "not a program");
  // A failed start (EACCES) is still reported and returned under /nowait, also with /nocon.
  const RunResult f = broken.Run({"/nowait", "/nocon", "x"});
  EXPECT_EQ(f.exit_code, EACCES);
  EXPECT_EQ(f.err, "*SYSERROR* 13 (0xd)\n");
}

// The statistics block: the labels in order, each figure right-aligned in 23 characters
// with '.' between groups of three digits. Returns the figures by label.
std::map<std::string, std::uint64_t> ParseStatistics(const std::string& out, const std::string& weekday_pattern) {
  std::map<std::string, std::uint64_t> figures;
  // Each label is 16 characters and the figure takes the 23 characters after it.
  const char* labels[] = {"RunTime     ms :", "KernelTime  ms :", "UserTime    ms :", "ReadOps        :",
                          "WriteOps       :", "ReadBytes      :", "WriteBytes     :", "OtherOps       :",
                          "OtherBytes     :", "Minimum Memory :", "Maximum Memory :"};
  std::istringstream in(out);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  const auto started =
      std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Started: ", 0) == 0; });
  EXPECT_NE(started, lines.end()) << out;
  // A complete block is the Started line, the Ended line and the 11 figure lines, 13 lines in all,
  // counted from Started.
  if (started == lines.end() || lines.end() - started < 13) return figures;
  const std::regex date("(Started: |Ended  : )" + weekday_pattern +
                        ", [0-3][0-9]\\. [A-Z][a-z]{2} [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
  EXPECT_TRUE(std::regex_match(started[0], date)) << started[0];
  EXPECT_TRUE(std::regex_match(started[1], date)) << started[1];
  // A figure is leading blanks and then either 0 or digits in groups of three joined by dots, with
  // no leading zero.
  const std::regex figure(" *(0|[1-9][0-9]{0,2}(\\.[0-9]{3})*)");
  for (std::size_t i = 0; i < std::size(labels); ++i) {
    const std::string& l = started[static_cast<std::ptrdiff_t>(i) + 2];
    SCOPED_TRACE(l);
    EXPECT_EQ(l.substr(0, 16), labels[i]);
    const std::string value = l.size() > 16 ? l.substr(16) : "";
    EXPECT_EQ(value.size(), 23u);
    EXPECT_TRUE(std::regex_match(value, figure));
    std::string digits;
    for (const char c : value) {
      if (c >= '0' && c <= '9') digits.push_back(c);
    }
    // Each figure is keyed by its label up to the first blank or colon, so "Maximum Memory :"
    // becomes "Maximum" and "RunTime     ms :" becomes "RunTime".
    figures[std::string(labels[i]).substr(0, std::string(labels[i]).find_first_of(" :"))] =
        digits.empty() ? 0 : std::stoull(digits);
  }
  return figures;
}

TEST(VeskcmdTest, StatisticsOfTheMainProgram) {
  LauncherDir dir;
  const std::uint64_t kWritten = 1000000;
  const RunResult r =
      dir.Run({"/stat", "x"}, {{"FAKE_WRITE_BYTES", std::to_string(kWritten)}, {"FAKE_TOUCH_MB", "64"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("*SUCCESS*\nStarted: ", 0), 0u) << r.out;
  auto figures = ParseStatistics(r.out, "(Sunday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday)");
  EXPECT_GE(figures["WriteBytes"], kWritten);
  EXPECT_GE(figures["WriteOps"], kWritten / 4096);
  EXPECT_GE(figures["Maximum"], 64u << 20);
  EXPECT_EQ(figures["OtherOps"], 0u);
  EXPECT_EQ(figures["OtherBytes"], 0u);
  EXPECT_EQ(figures["Minimum"], 0u);
  // The 1000 ms margin allows for rounding and for the sampling of the two figures.
  EXPECT_LE(figures["KernelTime"], figures["RunTime"] + 1000);  // processor time within the run
}

TEST(VeskcmdTest, StatisticsInGermanAndAfterFailure) {
  LauncherDir dir;
  // "/STAT" after the argument still switches on the block, which is printed after a failure too,
  // with German weekday names.
  const RunResult r = dir.Run({"x", "/STAT"}, {{"LANG", "de_DE.UTF-8"}, {"FAKE_EXIT", "2"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "*ERROR* 2 (0x2)\n");
  ParseStatistics(r.out, "(Sonntag|Montag|Dienstag|Mittwoch|Donnerstag|Freitag|Samstag)");
}

// The real main program under the launcher. Until vesk4 has its job driver the job itself
// fails; the statistics block is checked either way, the job's files once it succeeds.
TEST(VeskcmdTest, RealMainProgramWithStatistics) {
  testing::TempDir work;
  std::string input;
  // The input is 2000 lines of text, so a successful job must read at least its size.
  for (int i = 0; i < 2000; ++i) input += "record " + std::to_string(i) + " of the launcher test\n";
  testing::WriteFileText(work.File("in.txt"), input);
  const std::string parameters = "compress,veskin=" + work.File("in.txt") + ",veskfile=" + work.File("out.vsk");
  // This runs the built veskcmd from the build's bin directory, not a fixture copy, so it finds
  // the real vesk4 beside it.
  const RunResult r = testing::RunProgram(testing::BinDir() + "/veskcmd", {"/stat", "/nopause", parameters}, {},
                                          {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C"}}, work.path());
  // Exit code 254 is the launcher's result when no main program was found.
  EXPECT_NE(r.exit_code, 254) << "vesk4 not found beside veskcmd";
  auto figures = ParseStatistics(r.out, "[A-Z][a-z]+day");
  EXPECT_GT(figures["ReadOps"], 0u);  // vesk4 reads at least its message file
  EXPECT_GT(figures["ReadBytes"], 0u);
  EXPECT_GT(figures["Maximum"], 0u);
  if (r.exit_code == 0) {
    EXPECT_EQ(r.out.rfind("*SUCCESS*\n", 0), 0u);
    EXPECT_GE(figures["ReadBytes"], input.size());
    const auto written = FileSize(work.File("out.vsk"));
    ASSERT_TRUE(written.has_value());
    EXPECT_GE(figures["WriteBytes"], *written);
  } else {
    // When the job fails, stderr must hold the error line for exactly the exit code returned.
    EXPECT_NE(r.err.find(ErrorLine(r.exit_code)), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace vesk::launcher::test
