// An interrupted job leaves nothing under a final name and no temporary file behind, and its
// input as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.hpp"
#include "fault_util.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Starts vesk4 in dir with standard input from a pipe that the caller holds open; standard
// output and error go to /dev/null. Returns the child's id and the pipe's write end.
std::pair<pid_t, int> StartWaitingForInput(const std::string& dir, const std::string& parameters) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, -1};
  const std::string program = testing::BinDir() + "/vesk4";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0], 0);
    close(fds[0]);
    close(fds[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl(program.c_str(), program.c_str(), parameters.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  return {pid, fds[1]};
}

bool HasTemporaryFile(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().rfind(".out.", 0) == 0) return true;
  }
  return false;
}

class InterruptTest : public testing::CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(InterruptTest, RemovesTheTemporaryFiles) {
  const int sig = GetParam();
  Put("out.vsk", "previous");
  struct Job {
    const char* parameters;
    const char* target;
  };
  // Compressing from a pipe that stays open; decompressing from a pipe into a file; with
  // workers coding segments.
  const Job jobs[] = {{"compress,show=none,threads=8,veskfile=out.vsk", "out.vsk"},
                      {"decompress,show=none,threads=8,veskout=out.txt", "out.txt"}};
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.parameters);
    auto [pid, input] = StartWaitingForInput(cwd(), job.parameters);
    ASSERT_GT(pid, 0);
    if (std::string(job.target) == "out.txt") {
      // A compressed file of several blocks but its last bytes: the output file is opened and
      // written, and the job waits for the rest. (Reading from a pipe waits until 64 KiB
      // have come, so the file is larger than that.)
      std::string records;
      for (int i = 0; i < 200000; ++i) records += "record " + std::to_string(i) + "\n";
      const auto packed = Vesk4("compress,show=none", records);
      ASSERT_EQ(packed.exit_code, 0);
      ASSERT_GT(packed.out.size(), 70000u);
      const std::string part = packed.out.substr(0, packed.out.size() - 100);
      ASSERT_EQ(write(input, part.data(), part.size()), static_cast<ssize_t>(part.size()));
    } else {
      const std::string line = "a record\n";
      ASSERT_EQ(write(input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // Wait until the job has its temporary file (the bound only keeps a broken build from
    // hanging here).
    bool waiting = true;
    for (int round = 0; waiting && round < 6000; ++round) {
      waiting = !HasTemporaryFile(cwd());
      int status = 0;
      if (waiting && waitpid(pid, &status, WNOHANG) == pid) {
        close(input);
        FAIL() << "vesk4 ended before its temporary file appeared";
      }
      if (waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (waiting) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      close(input);
      FAIL() << "no temporary file appeared";
    }
    ASSERT_EQ(kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(input);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the program ends with the signal";
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(HasTemporaryFile(cwd())) << "the temporary file was removed";
    if (std::string(job.target) == "out.vsk") {
      EXPECT_EQ(Get("out.vsk"), "previous");
    } else {
      EXPECT_FALSE(Exists("out.txt"));
    }
  }
}

// Starts vesk4 in dir on files, its standard streams on /dev/null.
pid_t StartOnFiles(const std::string& dir, const std::string& parameters) {
  const std::string program = testing::BinDir() + "/vesk4";
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl(program.c_str(), program.c_str(), parameters.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// A job on large files, interrupted at a random point of its run: it ends by the signal with
// nothing new under the final name and no temporary file, or, when the signal came after its
// end, with its complete output. Either way the input is as it was. An existing file that it
// overwrites is readable only by its owner (0600), and stays so, old or new. The jobs compress
// with cx8, whose containers are the same bytes run after run (an adc container starts its
// segment sequence from a timer), so that a complete output can be told by its bytes.
TEST_P(InterruptTest, LargeFilesAtARandomPoint) {
  const int sig = GetParam();
  const std::string text = testing::SampleText(4u << 20, 7);
  Put("big.txt", text);
  testing::FixFileTimes(Path("big.txt"));
  ASSERT_EQ(Vesk4("compress,show=none,mode=cx8,veskin=big.txt,veskfile=big.vsk").exit_code, 0);
  const std::string packed = Get("big.vsk");
  struct Job {
    const char* parameters;
    const char* target;
  };
  const Job jobs[] = {{"compress,show=none,mode=cx8,threads=3,veskin=big.txt,veskfile=out.vsk", "out.vsk"},
                      {"decompress,show=none,threads=3,veskfile=big.vsk,veskout=out.txt", "out.txt"}};
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  int interrupted = 0;
  for (const Job& job : jobs) {
    // An uninterrupted run gives the complete output and the span in which the signals fall.
    testing::FixFileTimes(Path("big.txt"));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Vesk4(job.parameters).exit_code, 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const std::string complete = Get(job.target);
    std::uniform_int_distribution<std::int64_t> delay(0, span.count() + span.count() / 4);
    for (int round = 0; round < 6; ++round) {
      const bool previous = round % 2 == 0;
      // Once, the existing file has a second name: it is updated in place, after the data are
      // complete, and an interrupt then waits until the copy is done.
      const bool linked = round == 2;
      const std::int64_t after = delay(random);
      SCOPED_TRACE(std::string(job.parameters) + ", signal after " + std::to_string(after) + " us" +
                   (previous ? ", over an existing file" : "") + (linked ? " with a second name" : ""));
      fs::remove(Path(job.target));
      fs::remove(Path("other"));
      if (previous) {
        Put(job.target, "previous");
        ASSERT_EQ(chmod(Path(job.target).c_str(), 0600), 0);
      }
      if (linked) {
        ASSERT_EQ(link(Path(job.target).c_str(), Path("other").c_str()), 0);
      }
      testing::FixFileTimes(Path("big.txt"));
      const pid_t pid = StartOnFiles(cwd(), job.parameters);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(after));
      kill(pid, sig);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      if (WIFSIGNALED(status)) {
        ++interrupted;
        EXPECT_EQ(WTERMSIG(status), sig);
        // Nothing new under the final name; or the complete output, when the signal came
        // after the output got its final name, while the job was ending.
        if (Exists(job.target)) {
          const std::string now = Get(job.target);
          EXPECT_TRUE(now == complete || (previous && now == "previous")) << "partial output under the final name";
        } else {
          EXPECT_FALSE(previous) << "the existing file was removed";
        }
      } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(Get(job.target) == complete) << "the output of a finished job is not complete";
      }
      if (previous && Exists(job.target)) {
        struct stat st {};
        ASSERT_EQ(stat(Path(job.target).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file became readable by others";
      }
      if (linked) {
        EXPECT_TRUE(Get("other") == Get(job.target)) << "the second name sees other data";
      }
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
      EXPECT_TRUE(Get("big.txt") == text) << "the input was changed";
      EXPECT_TRUE(Get("big.vsk") == packed) << "the compressed input was changed";
    }
  }
  // How many rounds the signal caught the job running (in the test's XML report).
  RecordProperty("interrupted_rounds", interrupted);
}

// A signal that arrives while the temporary file is being made (the fault shim raises it
// right after the file was created) still has the file removed.
TEST_P(InterruptTest, WhileTheTemporaryFileIsMade) {
  if (std::string why; !testing::ShimTakesEffect(why)) GTEST_SKIP() << why;
  const int sig = GetParam();
  Put("in.txt", "a record\n");
  ASSERT_EQ(Vesk4("compress,show=none,veskin=in.txt,veskfile=in.vsk").exit_code, 0);
  const char* const jobs[] = {"compress,show=none,veskin=in.txt,veskfile=out.vsk",
                              "decompress,show=none,veskfile=in.vsk,veskout=out.txt"};
  for (const char* parameters : jobs) {
    SCOPED_TRACE(parameters);
    testing::ChildSetup setup;
    setup.args = {parameters};
    setup.cwd = cwd();
    setup.env = testing::WithShim({{"VESK_FAULT_SIGNAL_AT_FCHMOD", std::to_string(sig)}});
    const auto r = testing::RunVesk4(setup);
    EXPECT_EQ(r.signal, sig) << "the program ends with the signal\n" << r.err;
    EXPECT_FALSE(Exists("out.vsk"));
    EXPECT_FALSE(Exists("out.txt"));
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(p.param == SIGINT ? "Int" : p.param == SIGTERM ? "Term" : "Hup");
                         });

}  // namespace
}  // namespace vesk
