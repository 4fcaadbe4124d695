// The pseudo-terminal session of the tests.
#include "testing/pty_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace vesk::testing {
namespace {

// One time limit is shared by ReadUntil and WaitForExit; each computes its deadline from it once.
constexpr auto kPatience = std::chrono::seconds(60);

// Runs in the child after the fork, so the changes reach only the started program.
void ApplyEnvironment(const std::map<std::string, std::string>& env) {
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
}

}  // namespace

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const std::string& cwd,
                       const std::string& stdout_file) {
  // argv points into program and args, which live until execv replaces the child.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child gets the terminal as standard input, output and error; the parent keeps the master
  // side in master_.
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ == 0) {
    ApplyEnvironment(env);
    // The child exits with 126 when it cannot set itself up and with 127 when execv fails, so the
    // test sees a plain exit code.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (!stdout_file.empty()) {
      const int fd = open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Only descriptor 1 is redirected; input and error stay on the terminal.
      if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
      close(fd);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (pid_ < 0) ADD_FAILURE() << "forkpty failed: " << std::strerror(errno);
}

PtySession::~PtySession() {
  if (pid_ > 0) {
    // The process is killed and then reaped; after WaitForExit, pid_ is -1 and this step is
    // skipped.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

// Returns true while reading may go on (data, timeout or interruption) and false once the output
// has ended or poll fails.
bool PtySession::ReadSome(int timeout_ms) {
  if (eof_ || master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  const int ready = poll(&p, 1, timeout_ms);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buf[4096];
  const ssize_t n = read(master_, buf, sizeof buf);
  if (n > 0) {
    raw_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  eof_ = true;  // EIO: the program's side of the terminal is closed
  return false;
}

// The deadline is fixed once, and each read waits only for the time that is left.
bool PtySession::ReadUntil(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (output().find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "no \"" << text << "\" on the terminal within a minute; it showed:\n" << output();
      return false;
    }
    // When the output ends early, the text may still have come with the last data read.
    if (!ReadSome(static_cast<int>(left.count()))) return output().find(text) != std::string::npos;
  }
  return true;
}

void PtySession::Send(const std::string& text) {
  // One write with no retry; a short write counts as a test failure.
  const ssize_t n = write(master_, text.data(), text.size());
  EXPECT_EQ(n, static_cast<ssize_t>(text.size()));
}

int PtySession::WaitForExit() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // The output is drained up to its end before waitpid, so the program is never left blocked on a
  // full terminal.
  while (!eof_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "the program did not end within a minute; the terminal showed:\n" << output();
      return -1;
    }
    ReadSome(static_cast<int>(left.count()));
  }
  int status = 0;
  const pid_t r = waitpid(pid_, &status, 0);
  // Clearing pid_ keeps the destructor from killing a process that has already been reaped.
  pid_ = -1;
  // Returns -1 when waitpid fails or the program ended by a signal.
  if (r < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

termios PtySession::Mode() const {
  termios mode{};
  EXPECT_EQ(tcgetattr(master_, &mode), 0);
  return mode;
}

std::string PtySession::output() const {
  std::string out;
  for (const char c : raw_) {
    // The terminal usually turns each "\n" into "\r\n"; dropping every '\r' lets tests match plain
    // text, while raw_ keeps the bytes as they came.
    if (c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace vesk::testing
