// Child processes of the launcher: fork and exec, with a close-on-exec pipe through which a
// failing exec reports its errno, so that the launcher knows whether the program started.
#include "launcher/child_process.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "support/system.hpp"

namespace vesk::launcher {
namespace {

std::uint64_t Milliseconds(const timeval& tv) {
  return static_cast<std::uint64_t>(tv.tv_sec) * 1000u + static_cast<std::uint64_t>(tv.tv_usec) / 1000u;
}

// Sends errno through the status pipe and ends the process; only async-signal-safe calls.
[[noreturn]] void ReportAndExit(int status_fd, int error) {
  while (write(status_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// Runs in the forked process: everything it touches was prepared before the fork.
[[noreturn]] void ExecChild(const ChildRequest& request, char* const* argv, int status_fd, int null_fd,
                            const struct sigaction* interrupt, const struct sigaction* quit) {
  sigaction(SIGINT, interrupt, nullptr);
  sigaction(SIGQUIT, quit, nullptr);
  if (request.idle_priority) (void)SetPriority(2);  // best effort: a refusal does not stop the start
  if (request.new_session && setsid() < 0) ReportAndExit(status_fd, errno);
  if (request.null_streams) {
    for (int fd = 0; fd <= 2; ++fd) {
      if (dup2(null_fd, fd) < 0) ReportAndExit(status_fd, errno);
    }
  }
  execv(request.program.c_str(), argv);
  ReportAndExit(status_fd, errno);
}

// Reads the errno a failed start sent; 0 when the pipe closed without one (exec succeeded).
int ReadStartError(int fd) {
  unsigned char bytes[sizeof(int)];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != sizeof bytes) return 0;
  int error = 0;
  std::memcpy(&error, bytes, sizeof error);
  return error != 0 ? error : EIO;
}

pid_t WaitFor(pid_t pid, int* status, rusage* usage) {
  pid_t r;
  do {
    r = wait4(pid, status, 0, usage);
  } while (r < 0 && errno == EINTR);
  return r;
}

// The argument vector for execv: the request's argv, or the program's name alone.
std::vector<char*> ArgumentVector(const ChildRequest& request) {
  std::vector<char*> argv;
  for (const std::string& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(request.program.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The files a start needs: the status pipe (close-on-exec) and, for null streams, /dev/null.
struct StartFiles {
  int status_read = -1;
  int status_write = -1;
  int null_fd = -1;
};

// Opens the start files; the errno of a failure, with none of them left open.
int OpenStartFiles(bool null_streams, StartFiles& files) {
  int status_pipe[2];
  if (pipe2(status_pipe, O_CLOEXEC) != 0) return errno;
  files.status_read = status_pipe[0];
  files.status_write = status_pipe[1];
  if (!null_streams) return 0;
  files.null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (files.null_fd >= 0) return 0;
  const int error = errno;
  close(files.status_read);
  close(files.status_write);
  return error;
}

// The launcher's interrupt and quit signals while it starts and waits for a child: ignored
// when shielded, restored when this ends. The child gets back the actions from before.
class SignalShield {
 public:
  explicit SignalShield(bool shield) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, shield ? &ignore : nullptr, &old_interrupt_);
    sigaction(SIGQUIT, shield ? &ignore : nullptr, &old_quit_);
  }
  ~SignalShield() {
    sigaction(SIGINT, &old_interrupt_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  SignalShield(const SignalShield&) = delete;
  SignalShield& operator=(const SignalShield&) = delete;

  const struct sigaction* old_interrupt() const { return &old_interrupt_; }
  const struct sigaction* old_quit() const { return &old_quit_; }

 private:
  struct sigaction old_interrupt_ {};
  struct sigaction old_quit_ {};
};

// Forks the child and closes the start files in the launcher. pid is the child's, or -1
// when fork failed; the result is the errno of a failed fork or exec, 0 once the program
// runs.
int StartChild(const ChildRequest& request, char* const* argv, const StartFiles& files, const SignalShield& signals,
               pid_t& pid) {
  pid = fork();
  if (pid == 0) {
    close(files.status_read);
    if (!request.wait) {
      // The intermediate process ends at once; the program's process is then nobody's
      // child here and is reaped by the system.
      const pid_t grandchild = fork();
      if (grandchild < 0) ReportAndExit(files.status_write, errno);
      if (grandchild > 0) _exit(0);
    }
    ExecChild(request, argv, files.status_write, files.null_fd, signals.old_interrupt(), signals.old_quit());
  }
  const int fork_error = pid < 0 ? errno : 0;
  close(files.status_write);
  if (files.null_fd >= 0) close(files.null_fd);
  const int start_error = pid < 0 ? fork_error : ReadStartError(files.status_read);
  close(files.status_read);
  return start_error;
}

// Waits until the child has ended without reaping it: its I/O counters vanish with it.
bool WaitWithoutReaping(pid_t pid) {
  siginfo_t info{};
  int wait_result;
  do {
    wait_result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (wait_result < 0 && errno == EINTR);
  return wait_result == 0;
}

// Reaps the child (its I/O counters first, when asked) and records how it ended and what
// it used. ended: WaitWithoutReaping succeeded; otherwise errno is its failure.
void ReapChild(pid_t pid, bool ended, bool collect_io, ChildOutcome& outcome) {
  if (ended && collect_io) {
    if (auto io = ReadIoCounters(pid)) outcome.stats.io = *io;
  }
  int status = 0;
  rusage usage{};
  if (!ended || WaitFor(pid, &status, &usage) < 0) {
    outcome.system_error = errno;
    outcome.exit_code = -3;
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
    outcome.exit_code = 128 + outcome.signal;
  } else {
    outcome.exit_code = WEXITSTATUS(status);
  }
  outcome.stats.kernel_ms = Milliseconds(usage.ru_stime);
  outcome.stats.user_ms = Milliseconds(usage.ru_utime);
  outcome.stats.maximum_memory = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u;
}

void RecordEnd(std::chrono::steady_clock::time_point start, ChildStatistics& stats) {
  stats.ended = std::time(nullptr);
  stats.run_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

ChildOutcome RunChild(const ChildRequest& request) {
  ChildOutcome outcome;
  const std::vector<char*> argv = ArgumentVector(request);
  StartFiles files;
  outcome.system_error = OpenStartFiles(request.null_streams, files);
  if (outcome.system_error != 0) return outcome;

  // A child on the launcher's terminal receives the terminal's interrupt itself; the
  // launcher outlives it to report how it ended.
  const SignalShield signals(request.wait && !request.new_session);
  std::fflush(nullptr);
  outcome.stats.started = std::time(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int start_error = StartChild(request, argv.data(), files, signals, pid);
  if (pid < 0 || start_error != 0 || !request.wait) {
    int status = 0;
    if (pid > 0) WaitFor(pid, &status, nullptr);  // the failed child, or the intermediate process
    outcome.system_error = start_error;
    outcome.started = start_error == 0;
    RecordEnd(start, outcome.stats);
    return outcome;
  }
  outcome.started = true;
  const bool ended = WaitWithoutReaping(pid);
  RecordEnd(start, outcome.stats);
  ReapChild(pid, ended, request.collect_io, outcome);
  return outcome;
}

}  // namespace vesk::launcher
