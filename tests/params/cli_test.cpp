// vesk4 with parameters, through the real program: list, the echo with a password, errors
// with their numbers as exit codes, the log file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_util.hpp"

namespace vesk {
namespace {

using testing::RunResult;

// Runs the built vesk4 with LANG=C and empty LC_ALL and LC_MESSAGES, so its messages come in the C
// locale whose texts the tests search for.
RunResult Vesk4(const std::vector<std::string>& args) {
  return testing::RunProgram(testing::BinDir() + "/vesk4", args, {},
                             {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}});
}

// The exit code of a status: its low byte, as the process status carries it.
int ExitCode(int status) { return status & 0xFF; }

// The list goes to standard error, and each expected line is looked up on its own, so only its
// presence is checked, not its order.
TEST(Vesk4Parameters, ListPrintsTheSiteDefaults) {
  const RunResult r = Vesk4({"list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // What the shipped veskdef.txt says.
  for (const char* line :
       {"Default Code Table ascii_ebcic:\n", "Default Code Table ebcic_ ascii:\n", "attributes=all\n",
        "cryptmode=none\n", "veskcode=ascii\n", "maxbuffer=32768\n", "maxrecords=65535\n", "mode=ADC\n",
        "inrecformat=text\n", "recformat=variable\n", "recdelim=0a\n", "show=statistic\n", "threads=0\n"}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\nin:\n" << r.err;
  }
}

TEST(Vesk4Parameters, EchoMasksThePassword) {
  testing::TempDir dir;
  const std::string in = dir.File("in.txt");
  const std::string out = dir.File("out.vsk");
  testing::WriteFileText(in, "one line\n");
  // The same job is spelled two ways: as one comma-joined argument, and as separate arguments with
  // leading dashes. Both must give the same masked echo.
  const std::vector<std::vector<std::string>> calls = {
      {"compress,password=secret,mode=adc,info=yes,veskin=" + in + ",veskfile=" + out},
      {"-compress", "-password=secret", "-mode=adc", "-info=yes", "veskin=" + in, "veskfile=" + out},
  };
  for (const auto& args : calls) {
    SCOPED_TRACE(args[0]);
    const RunResult r = Vesk4(args);
    // The echo starts on a new line with Parameter:, joins the items with blanks and shows the
    // password as a single '*'.
    EXPECT_NE(r.err.find("\nParameter:compress password=* mode=adc info=yes veskin="), std::string::npos) << r.err;
    // Neither the messages nor, below, the written output file may contain the password.
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    { EXPECT_EQ(testing::ReadFileText(out).find("secret"), std::string::npos); }
  }
}

TEST(Vesk4Parameters, ErrorsEndWithTheirNumber) {
  struct Case {
    std::string parameters;
    int status;
    const char* text;
  };
  // Status 999 does not fit in a byte, so its exit code is 999 & 0xFF, which is 231. The priority
  // case is matched by its echoed item rather than an *ERROR* prefix. In that prefix the number is
  // padded to three columns.
  const Case cases[] = {
      {"bogus,password=secret", 81, "*ERROR*  81: "},
      {"mode=adc", 20, "*ERROR*  20: "},
      {"compress,mode=cx8,password=secret", 22, "*ERROR*  22: "},
      {"compress,priority=fast", 90, "priority=fast"},
      {"defaults=(recformat=fix)", 35, "*ERROR*  35: "},
      {"compress,format=x", 999, "*ERROR* 999: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    const RunResult r = Vesk4({c.parameters});
    EXPECT_EQ(r.exit_code, ExitCode(c.status)) << r.err;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
  }
  // This differs from the status-35 case only by recsize=80, so a fixed record format is accepted
  // once its record size is given.
  const RunResult ok = Vesk4({"defaults=(recformat=fix,recsize=80)"});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  // A job at idle priority runs: from standard input (empty here) to standard output.
  const RunResult idle = Vesk4({"compress,priority=idle,info=no"});
  EXPECT_EQ(idle.exit_code, 0) << idle.err;
  // Even empty input gives a non-empty compressed output.
  EXPECT_FALSE(idle.out.empty()) << "the compressed file goes to standard output";
}

TEST(Vesk4Parameters, LogfileRedirectsTheMessagesAtOnce) {
  testing::TempDir dir;
  const std::string log = dir.File("vesk.log");
  // logfile comes before bogus, so the error for bogus is written to the log alone and standard
  // error stays empty.
  const RunResult r = Vesk4({"compress,logfile=" + log + ",bogus"});
  EXPECT_EQ(r.exit_code, 81);
  EXPECT_EQ(r.err, "");
  const std::string logged = testing::ReadFileText(log);
  EXPECT_NE(logged.find(" 81: Unknown keyword or option: bogus"), std::string::npos) << logged;
  // The line counter starts again at 1 in the log file.
  EXPECT_NE(logged.find("0001 *ERROR*"), std::string::npos) << logged;

  // A log that cannot be opened gives status 90, which is reported on standard error because there
  // is no log to write to.
  const RunResult bad = Vesk4({"compress,logfile=" + dir.File("no/such/dir/log")});
  EXPECT_EQ(bad.exit_code, 90);
  EXPECT_NE(bad.err.find("logfile="), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace vesk
