// The password in the process list: every spelling the program takes on its command line
// (a leading '-' or '+', any case, abbreviations, the hexadecimal and EBCDIC forms, cryptkey)
// is masked once the job has begun, with a mask of one length: what the process list shows
// is the same for a password of 3 bytes and one of 40.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testing/pty_session.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

const std::map<std::string, std::string> kEnv = {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};

class MaskingCli : public ::testing::Test {
 protected:
  // What the process list shows of a job given `argument` and waiting for its compressed
  // file, a named pipe nobody writes to.
  std::string ProcessList(const std::string& argument) {
    const std::string pipe = dir_.File("pipe" + std::to_string(++runs_) + ".vsk");
    EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    testing::PtySession session(testing::BinDir() + "/vesk4", {"decompress,show=error", argument, "veskfile=" + pipe},
                                kEnv, dir_.path());
    std::string cmdline;
    for (int i = 0; i < 600; ++i) {
      cmdline = testing::ReadFileText("/proc/" + std::to_string(session.pid()) + "/cmdline");
      if (cmdline.find("=*") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int writer = open(pipe.c_str(), O_WRONLY);
    EXPECT_GE(writer, 0);
    close(writer);  // an empty compressed file: the job ends with an error
    EXPECT_NE(session.WaitForExit(), 0);
    EXPECT_EQ(session.output().find("Secret"), std::string::npos) << session.output();
    // The line shown, without the pipe's own number.
    const std::string name = "pipe" + std::to_string(runs_);
    if (const auto at = cmdline.find(name); at != std::string::npos) cmdline.replace(at, name.size(), "pipe");
    return cmdline;
  }

  testing::TempDir dir_;
  int runs_ = 0;
};

TEST_F(MaskingCli, EverySpellingIsMaskedWithOneLength) {
  struct Spelling {
    const char* keyword;
    bool hex;  // the value in hexadecimal digits
  };
  const Spelling spellings[] = {{"password", false}, {"-password", false}, {"+PASSWORD", false},
                                {"Pas", false},      {"paascii", false},   {"paebcdic", false},
                                {"cryptkey", false}, {"-crykey", false},   {"paxword", true}};
  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.keyword);
    std::vector<std::string> shown;
    for (const std::size_t length : {3u, 40u}) {
      std::string value = "Secret" + std::string(length, 'x');
      if (s.hex) value = "5365637265742E" + std::string(2 * length, 'A');  // "Secret." and more
      shown.push_back(ProcessList(std::string(s.keyword) + "=" + value));
      EXPECT_EQ(shown.back().find("Secret"), std::string::npos) << shown.back();
      EXPECT_EQ(shown.back().find("5365"), std::string::npos) << shown.back();
      EXPECT_NE(shown.back().find(std::string(s.keyword) + "=*"), std::string::npos) << shown.back();
      EXPECT_NE(shown.back().find("veskfile="), std::string::npos) << shown.back();
    }
    EXPECT_EQ(shown[0], shown[1]) << "the process list tells the password's length";
  }
}

}  // namespace
}  // namespace vesk
