// A write that the system refuses ends the job with the system's error: its number as the exit
// code and its text in the report, whether the write fails while the records go out or only
// when the last of them is flushed at the close. A full device (/dev/full) as the output file,
// the compressed file or the standard output, and a standard output whose reader has gone
// while SIGPIPE is ignored (as a shell with `trap '' PIPE` or a Python parent leaves it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cli_fixture.hpp"
#include "fault_util.hpp"

namespace vesk {
namespace {

enum class Out { kFile, kDevFull, kClosedPipe };

// Runs vesk4 in dir with standard output on /dev/full, on a pipe whose read end is closed
// (SIGPIPE ignored), or on a file; standard error is collected.
testing::RunResult RunWithOutput(const std::string& dir, const std::string& parameters, Out out) {
  testing::RunResult r;
  testing::TempDir capture;
  const std::string err_name = capture.File("stderr");
  int fds[2] = {-1, -1};
  if (out == Out::kClosedPipe) {
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "pipe failed";
      return r;
    }
    close(fds[0]);  // nobody reads: every write fails with EPIPE
  }
  const std::string program = testing::BinDir() + "/vesk4";
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return r;
  }
  if (pid == 0) {
    int target = -1;
    switch (out) {
      case Out::kFile: target = open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); break;
      case Out::kDevFull: target = open("/dev/full", O_WRONLY); break;
      case Out::kClosedPipe: target = fds[1]; break;
    }
    const int err = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (target < 0 || err < 0 || in < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(target, 1);
    dup2(err, 2);
    signal(SIGPIPE, SIG_IGN);  // kept across exec
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    execl(program.c_str(), program.c_str(), parameters.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (fds[1] >= 0) close(fds[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.err = testing::ReadFileText(err_name);
  return r;
}

class WriteErrorTest : public testing::CliTest {};

TEST_F(WriteErrorTest, EndsWithTheSystemsErrorNumberAndText) {
  // small.txt goes out in one write at the close; big.txt in 64 KiB pieces while the records
  // are written, the first of which fails.
  Put("small.txt", testing::SampleText(2000, 1));
  Put("big.txt", testing::SampleText(400000, 2));
  for (const char* name : {"small", "big"}) {
    const std::string step = std::string("compress,show=none,veskin=") + name + ".txt,veskfile=" + name + ".vsk";
    ASSERT_EQ(Vesk4(step).exit_code, 0) << step;
  }
  struct Case {
    const char* what;
    const char* parameters;  // NAME stands for small or big
    Out out;
    int error;
  };
  const Case cases[] = {
      {"output file on a full device", "decompress,show=error,veskfile=NAME.vsk,veskout=/dev/full", Out::kFile, ENOSPC},
      {"compressed file on a full device", "compress,show=error,veskin=NAME.txt,veskfile=/dev/full", Out::kFile,
       ENOSPC},
      {"decompressing to a full standard output", "decompress,show=error,veskfile=NAME.vsk", Out::kDevFull, ENOSPC},
      {"compressing to a full standard output", "compress,show=error,veskin=NAME.txt", Out::kDevFull, ENOSPC},
      {"decompressing to a pipe nobody reads", "decompress,show=error,veskfile=NAME.vsk", Out::kClosedPipe, EPIPE},
      {"compressing to a pipe nobody reads", "compress,show=error,veskin=NAME.txt", Out::kClosedPipe, EPIPE},
  };
  for (const Case& c : cases) {
    for (const std::string name : {"small", "big"}) {
      std::string parameters = c.parameters;
      for (auto at = parameters.find("NAME"); at != std::string::npos; at = parameters.find("NAME")) {
        parameters.replace(at, 4, name);
      }
      SCOPED_TRACE(std::string(c.what) + ", " + name);
      const auto r = RunWithOutput(cwd(), parameters, c.out);
      EXPECT_EQ(r.signal, 0) << r.err;
      EXPECT_EQ(r.exit_code, c.error) << r.err;
      EXPECT_NE(r.err.find(std::strerror(c.error)), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("FLUSH ERROR"), std::string::npos) << r.err;
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace vesk
