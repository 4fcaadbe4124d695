// Start-up of vesk4: the parameter string, the banner, support-file failures, the language,
// and the exit code of an unexpected fault.
#include "frame/startup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <regex>

#include "testing/test_util.hpp"

namespace vesk {
namespace {

using testing::RunProgram;
using testing::TempDir;

// The arguments after the program name are joined with commas, and one leading - or + is removed
// from each. The cases show which empty or sign-only arguments become empty fields and which are
// dropped.
TEST(StartupTest, BuildParameterString) {
  struct Case {
    std::vector<const char*> args;
    const char* expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{"-compress", "-mode=adc", "in.txt"}, "compress,mode=adc,in.txt"},
      {{"-a", "", "+b"}, "a,b"},
      {{"-", "a"}, ",a"},
      {{"--x"}, "-x"},  // only one sign is removed
      {{"a", "-", "+", "b"}, "a,b"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"vesk4"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(BuildParameterString(static_cast<int>(argv.size()), argv.data()), c.expected);
  }
}

// A copy of the program and its support files in a directory of the test's own.
class InstalledCopy {
 public:
  // Copies the program and both support files, so a test can delete or damage them without
  // touching the build directory.
  InstalledCopy() {
    namespace fs = std::filesystem;
    for (const char* f : {"vesk4", "veskmsg.dat", "veskdef.dat"}) {
      fs::copy_file(testing::BinDir() + "/" + f, dir_.File(f));
    }
  }
  std::string program() const { return dir_.File("vesk4"); }
  std::string file(const char* name) const { return dir_.File(name); }

 private:
  TempDir dir_;
};

// Forces English messages whatever the runner's locale, by setting LANG=C and clearing LC_ALL and
// LC_MESSAGES.
const std::map<std::string, std::string> kEnglish = {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};

// With no arguments the program exits 1, and the banner and help pointer go to stderr only.
TEST(StartupTest, NoArgumentsPrintsTheBannerAndExits1) {
  const auto r = RunProgram(testing::BinDir() + "/vesk4", {}, {}, kEnglish);
  EXPECT_EQ(r.exit_code, 1);
  // The banner, and where the help is.
  EXPECT_TRUE(std::regex_match(
      r.err,
      std::regex(
          R"(VESK\(R\) Version \d+\.\d+\.\d+\.\d+ \S{3} [ \d]\d \d{4} \d\d:\d\d:\d\d\nvesk4 help: how to use it\n)")))
      << r.err;
  EXPECT_EQ(r.out, "");
}

// A missing support file ends the run with a code other than 0 or 1, names the full path, and
// prints no banner.
TEST(StartupTest, MissingSupportFileIsNamedInFull) {
  for (const char* missing : {"veskmsg.dat", "veskdef.dat"}) {
    InstalledCopy copy;
    std::filesystem::remove(copy.file(missing));
    const auto r = RunProgram(copy.program(), {}, {}, kEnglish);
    EXPECT_NE(r.exit_code, 0) << missing;
    EXPECT_NE(r.exit_code, 1) << missing;
    EXPECT_NE(r.err.find(copy.file(missing)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("VESK(R)"), std::string::npos);
  }
}

TEST(StartupTest, DamagedDefinitionFileIsRefusedWith47InTheUsersLanguage) {
  InstalledCopy copy;
  auto def = testing::ReadFileBytes(copy.file("veskdef.dat"));
  // Flipping one bit of the definition file must be detected. The English and German runs both
  // exit 47 and name the file, but in different texts.
  def[100] ^= 0x01;
  testing::WriteFileBytes(copy.file("veskdef.dat"), def);
  const auto en = RunProgram(copy.program(), {}, {}, kEnglish);
  EXPECT_EQ(en.exit_code, 47);
  EXPECT_NE(en.err.find(copy.file("veskdef.dat")), std::string::npos) << en.err;
  const auto de = RunProgram(copy.program(), {}, {}, {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}});
  EXPECT_EQ(de.exit_code, 47);
  EXPECT_NE(de.err, en.err);  // the German text
  EXPECT_NE(de.err.find(copy.file("veskdef.dat")), std::string::npos) << de.err;
}

TEST(StartupTest, DamagedMessageFileIsRefused) {
  InstalledCopy copy;
  testing::WriteFileText(copy.file("veskmsg.dat"), "garbage that is not a message file");
  const auto r = RunProgram(copy.program(), {}, {}, kEnglish);
  // Text that is not a message file gives exit code 45, with the file's full path in the error.
  EXPECT_EQ(r.exit_code, 45);
  EXPECT_NE(r.err.find(copy.file("veskmsg.dat")), std::string::npos) << r.err;
}

TEST(StartupTest, AFatalSignalEndsTheRunWithMinus3) {
#if defined(VESK_SANITIZED)
  GTEST_SKIP() << "sanitizer builds keep their own fault reports";
#else
  // EXPECT_EXIT runs the block in a child process. A status of 253 is -3 taken as an unsigned
  // 8-bit exit code, and stderr must contain unexpected fault.
  EXPECT_EXIT(
      {
        InstallFatalSignalHandlers();
        std::raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(253), "unexpected fault");
#endif
}

}  // namespace
}  // namespace vesk
