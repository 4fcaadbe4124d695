// veskcmd on a pseudo-terminal: the title with the outcome, the final pause and the
// terminal's mode around it, interrupts, and "/nowait" leaving no zombie behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "launcher_fixture.hpp"

namespace vesk::launcher::test {
namespace {

const char kSuccessTitle[] = "\x1b]2;veskcmd x [ VESK successfully finished ]\x07";
const char kFailureTitle[] = "\x1b]2;veskcmd x [ VESK finished with ERRORS ]\x07";

class TerminalTest : public ::testing::Test {
 protected:
  std::unique_ptr<PtySession> Start(const std::vector<std::string>& args, const Env& extra = {},
                                    const std::string& stdout_file = {}) {
    return std::make_unique<PtySession>(dir_.veskcmd(), args, dir_.Environment(extra), dir_.work(), stdout_file);
  }
  // A named pipe for the fake main program's handshake.
  std::string MakeFifo() {
    const std::string path = dir_.work() + "/handshake";
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  LauncherDir dir_;
};

bool Canonical(const termios& mode) { return (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0; }

TEST_F(TerminalTest, PausesForAKeyAfterTheRun) {
  auto session = Start({"x"});
  ASSERT_TRUE(session->ReadUntil("..."));
  // The launcher waits for a single key: the terminal no longer collects a line, nor echoes.
  const termios waiting = session->Mode();
  EXPECT_EQ(waiting.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_TRUE(ChildrenOf(session->pid()).empty());  // the main program has ended and is reaped
  session->Send("k");
  EXPECT_EQ(session->WaitForExit(), 0);
  EXPECT_EQ(session->output(), std::string(kSuccessTitle) + "*SUCCESS*\n...\n");
  EXPECT_TRUE(Canonical(session->Mode()));
  EXPECT_EQ(dir_.Record().Field("fd1").rfind("/dev/pts/", 0), 0u);
}

TEST_F(TerminalTest, NopauseEndsWithoutAKey) {
  auto session = Start({"/NOPAUSE", "x"});
  EXPECT_EQ(session->WaitForExit(), 0);
  EXPECT_EQ(session->output(), "\x1b]2;veskcmd /NOPAUSE x [ VESK successfully finished ]\x07*SUCCESS*\n");
  EXPECT_EQ(dir_.Record().argv.size(), 2u);
}

TEST_F(TerminalTest, FailingRunAfterSuccessfulOneCarriesOnlyTheFailureSuffix) {
  auto first = Start({"/nopause", "x"});
  EXPECT_EQ(first->WaitForExit(), 0);
  EXPECT_NE(first->output().find(" [ VESK successfully finished ]\x07"), std::string::npos);

  auto second = Start({"x"}, {{"FAKE_EXIT", "3"}});
  ASSERT_TRUE(second->ReadUntil("..."));
  second->Send("\n");
  EXPECT_EQ(second->WaitForExit(), 3);
  EXPECT_EQ(second->output(), std::string(kFailureTitle) + "*ERROR* 3 (0x3)\n...\n");
  EXPECT_EQ(second->output().find("successfully"), std::string::npos);
}

TEST_F(TerminalTest, TitleInGerman) {
  auto session = Start({"/nopause", "x"}, {{"LANG", "de_DE.UTF-8"}, {"FAKE_EXIT", "1"}});
  EXPECT_EQ(session->WaitForExit(), 1);
  EXPECT_EQ(session->output(), "\x1b]2;veskcmd /nopause x [ VESK mit FEHLER beendet ]\x07*ERROR* 1 (0x1)\n");
}

TEST_F(TerminalTest, OutputRedirectedToAFileSkipsThePause) {
  const std::string file = dir_.work() + "/out.txt";
  auto session = Start({"x"}, {}, file);
  // Standard input is still the terminal: a pause would wait here for ever.
  EXPECT_EQ(session->WaitForExit(), 0);
  EXPECT_EQ(testing::ReadFileText(file), "*SUCCESS*\n");  // no title sequence, no prompt
  EXPECT_EQ(session->output(), "");
}

TEST_F(TerminalTest, HelpWaitsForAKey) {
  auto session = Start({});
  ASSERT_TRUE(session->ReadUntil("vesk4 help.\n..."));
  EXPECT_EQ(session->Mode().c_lflag & ICANON, 0u);
  session->Send(" ");
  EXPECT_EQ(session->WaitForExit(), 0);
  EXPECT_TRUE(Canonical(session->Mode()));
  EXPECT_FALSE(dir_.Record().present);
}

TEST_F(TerminalTest, InterruptEndsOnlyTheMainProgram) {
  const std::string fifo = MakeFifo();
  auto session = Start({"x"}, {{"FAKE_WAIT_FIFO", fifo}});
  ASSERT_TRUE(session->ReadUntil("ready\n"));
  session->Send("\x03");  // the terminal's interrupt character
  ASSERT_TRUE(session->ReadUntil("..."));
  EXPECT_NE(session->output().find(std::string(kFailureTitle) + "*Process Console aborted: *ERROR* 130 (0x82)\n..."),
            std::string::npos)
      << session->output();
  session->Send("k");
  EXPECT_EQ(session->WaitForExit(), 130);
}

TEST_F(TerminalTest, InterruptDuringThePauseRestoresTheTerminal) {
  auto session = Start({"x"});
  ASSERT_TRUE(session->ReadUntil("..."));
  session->Send("\x03");
  EXPECT_EQ(session->WaitForExit(), -1);  // ended by the interrupt
  EXPECT_TRUE(Canonical(session->Mode()));
}

TEST_F(TerminalTest, NowaitLeavesNoZombie) {
  // Orphans of this test's descendants come to this process, so that the main program can
  // be seen to have left the launcher's family and be reaped here.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string fifo = MakeFifo();
  auto session = Start({"/nowait", "x"}, {{"FAKE_WAIT_FIFO", fifo}});
  ASSERT_TRUE(session->ReadUntil("..."));
  ASSERT_TRUE(session->ReadUntil("ready\n"));
  // The launcher waits for its key while the main program still runs: it has no child,
  // neither a running one nor a zombie.
  EXPECT_TRUE(ChildrenOf(session->pid()).empty());
  const ChildRecord record = dir_.Record();
  ASSERT_TRUE(record.present);
  const pid_t main_pid = static_cast<pid_t>(std::stol(record.Field("pid")));
  for (const char* text : {"\x1b]2;veskcmd /nowait x [ VESK successfully finished ]\x07", "*SUCCESS*\n", "..."}) {
    EXPECT_NE(session->output().find(text), std::string::npos) << session->output();
  }

  // The main program ends first (the end of the launcher, leader of the terminal's session
  // here, would hang it up), and is reaped by this process.
  const int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  close(writer);
  int status = 0;
  EXPECT_EQ(waitpid(main_pid, &status, 0), main_pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  session->Send("k");
  EXPECT_EQ(session->WaitForExit(), 0);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace vesk::launcher::test
