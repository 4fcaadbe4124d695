// An interrupted job leaves nothing under a final name and no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.hpp"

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
  // Compressing from a pipe that stays open; decompressing from a pipe into a file.
  const Job jobs[] = {{"compress,show=none,veskfile=out.vsk", "out.vsk"},
                      {"decompress,show=none,veskout=out.txt", "out.txt"}};
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.parameters);
    auto [pid, input] = StartWaitingForInput(cwd(), job.parameters);
    ASSERT_GT(pid, 0);
    if (std::string(job.target) == "out.txt") {
      // A compressed file of several blocks but its last bytes: the output file is opened and
      // written, and the job waits for the rest. (Reading from a pipe waits until 64 KiB
      // have come, so the file is larger than that.)
      std::string records;
      for (int i = 0; i < 100000; ++i) records += "record " + std::to_string(i) + "\n";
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

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(p.param == SIGINT ? "Int" : p.param == SIGTERM ? "Term" : "Hup");
                         });

}  // namespace
}  // namespace vesk
