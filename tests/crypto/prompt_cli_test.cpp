// The password kept out of sight: typed at the terminal, vesk4 on a pseudo-terminal asks for
// it with echo off (twice when compressing), never shows it, gives the terminal back as it
// was, and ends with 29 when the entries differ or no user can be asked; given on the
// command line, it is masked in the process list once the job has begun.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "testing/pty_session.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

const std::string kTyped = "typed s3cret";
const std::map<std::string, std::string> kEnv = {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};

bool Echoing(const termios& mode) { return (mode.c_lflag & ECHO) != 0 && (mode.c_lflag & ICANON) != 0; }

class PromptCli : public ::testing::Test {
 protected:
  std::unique_ptr<testing::PtySession> Start(const std::string& parameters) {
    return std::make_unique<testing::PtySession>(testing::BinDir() + "/vesk4", std::vector<std::string>{parameters},
                                                 kEnv, dir_.path());
  }
  // Waits for the prompt and checks that the terminal does not echo while it waits.
  void Answer(testing::PtySession& session, const std::string& prompt, const std::string& answer) {
    ASSERT_TRUE(session.ReadUntil(prompt));
    EXPECT_EQ(session.Mode().c_lflag & ECHO, 0u) << "echo is on at \"" << prompt << "\"";
    session.Send(answer + "\n");
  }

  testing::TempDir dir_;
  const std::string input_ = dir_.File("in.txt");
  const std::string container_ = dir_.File("c.vsk");
};

TEST_F(PromptCli, CompressAsksTwiceWithoutEcho) {
  testing::WriteFileText(input_, "first line\nsecond line\n");
  auto session = Start("compress,mode=adc,show=error,password=?,veskin=" + input_ + ",veskfile=" + container_);
  Answer(*session, "Password: ", kTyped);
  Answer(*session, "Password again: ", kTyped);
  EXPECT_EQ(session->WaitForExit(), 0) << session->output();
  EXPECT_EQ(session->output().find(kTyped), std::string::npos) << session->output();
  EXPECT_TRUE(Echoing(session->Mode()));
  // The password typed is the key: the own cipher, as a password without a crypt mode
  // brings (and warns of).
  EXPECT_NE(session->output().find(" 358: "), std::string::npos) << session->output();
  const auto back = testing::RunProgram(
      testing::BinDir() + "/vesk4", {"decompress,show=error,password=" + kTyped + ",veskfile=" + container_}, {}, kEnv);
  EXPECT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(back.out, "first line\nsecond line\n");
}

TEST_F(PromptCli, DifferentEntriesEndTheJobBeforeAnythingIsWritten) {
  testing::WriteFileText(input_, "data\n");
  auto session =
      Start("compress,mode=adc,cryptmode=aes,show=error,password=?,veskin=" + input_ + ",veskfile=" + container_);
  Answer(*session, "Password: ", kTyped);
  Answer(*session, "Password again: ", kTyped + "!");
  EXPECT_EQ(session->WaitForExit(), 29);
  EXPECT_NE(session->output().find("29: Password or encryption check failed: the two passwords typed differ"),
            std::string::npos)
      << session->output();
  EXPECT_EQ(session->output().find(kTyped), std::string::npos);
  EXPECT_TRUE(Echoing(session->Mode()));
  EXPECT_FALSE(fs::exists(container_));
}

TEST_F(PromptCli, AesWithoutPasswordAsksAtATerminalOnly) {
  testing::WriteFileText(input_, "aes line\n");
  const auto made = testing::RunProgram(testing::BinDir() + "/vesk4",
                                        {"compress,mode=adc,show=error,cryptmode=aes,password=" + kTyped +
                                         ",veskin=" + input_ + ",veskfile=" + container_},
                                        {}, kEnv);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // At the terminal: asked once, since decompressing.
  const std::string output = dir_.File("out.txt");
  auto session = Start("decompress,show=error,cryptmode=aes,veskfile=" + container_ + ",veskout=" + output);
  Answer(*session, "Password: ", kTyped);
  EXPECT_EQ(session->WaitForExit(), 0) << session->output();
  EXPECT_EQ(session->output().find("again"), std::string::npos);
  EXPECT_EQ(testing::ReadFileText(output), "aes line\n");
  // Without a terminal (standard input a pipe): the password is missing, as it always was.
  fs::remove(output);
  const auto piped = testing::RunProgram(
      testing::BinDir() + "/vesk4",
      {"decompress,show=error,cryptmode=aes,veskfile=" + container_ + ",veskout=" + output}, kTyped + "\n", kEnv);
  EXPECT_EQ(piped.exit_code, 29);
  EXPECT_NE(piped.err.find("password missing"), std::string::npos) << piped.err;
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(PromptCli, InterruptAtThePromptGivesTheTerminalBack) {
  testing::WriteFileText(input_, "data\n");
  auto session = Start("compress,mode=adc,show=error,password=?,veskin=" + input_ + ",veskfile=" + container_);
  ASSERT_TRUE(session->ReadUntil("Password: "));
  EXPECT_EQ(session->Mode().c_lflag & ECHO, 0u);
  session->Send("\x03");                  // the terminal's interrupt character
  EXPECT_EQ(session->WaitForExit(), -1);  // ended by the signal
  EXPECT_TRUE(Echoing(session->Mode()));
  EXPECT_FALSE(fs::exists(container_));
}

TEST_F(PromptCli, PasswordOnTheCommandLineLeavesTheProcessList) {
  // The compressed file is a named pipe: the job waits in its open, after the parameters
  // were taken, until a writer comes.
  const std::string pipe = dir_.File("pipe.vsk");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  auto session = Start("decompress,show=error,password=" + kTyped + ",veskfile=" + pipe);
  std::string cmdline;
  for (int i = 0; i < 600; ++i) {
    cmdline = testing::ReadFileText("/proc/" + std::to_string(session->pid()) + "/cmdline");
    if (cmdline.find("password=*") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(cmdline.find("password=*"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("s3cret"), std::string::npos) << cmdline;
  const int writer = open(pipe.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  close(writer);  // an empty compressed file: the job ends with an error
  EXPECT_NE(session->WaitForExit(), 0);
  EXPECT_EQ(session->output().find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace vesk
