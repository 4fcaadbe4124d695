// vesk4 on a pseudo-terminal: compressed data is never written to a terminal nor read from
// one, and a long job shows a status line on a terminal's standard error (and erases it),
// but never when standard error is redirected, with show=none or with progress=no.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli_fixture.hpp"

namespace vesk {
namespace {

using Clock = std::chrono::steady_clock;

// Which standard streams are the terminal; the others are a pipe from the test (input), a
// file (output) or a pipe to the test (standard error).
struct Streams {
  bool in_terminal = false;
  bool out_terminal = false;
  bool err_terminal = true;
};

// How the test feeds standard input when it is a pipe: `first` bytes at once, then a pause
// of `pause`, then more until `until` says stop (or `most` bytes were fed), then the end.
struct Feed {
  std::string first = {};
  std::chrono::milliseconds pause{0};
  std::string chunk = {};  // fed over and over after the pause
  std::size_t most = 0;    // bytes after the pause at most
  std::string until = {};  // stop feeding once the terminal has shown this (empty: feed `most`)
};

struct Outcome {
  int exit_code = -1;
  std::string terminal;  // what the terminal showed, as written
  std::string err;       // standard error when it is a pipe
};

class Vesk4TerminalTest : public testing::CliTest {
 protected:
  Outcome Run(const std::vector<std::string>& args, const Streams& streams, const Feed& feed = {}) {
    Outcome o;
    int in_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (!streams.in_terminal && pipe2(in_pipe, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    if (!streams.err_terminal && pipe2(err_pipe, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    const std::string program = testing::BinDir() + "/vesk4";
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      setenv("LANG", "C", 1);
      unsetenv("LC_ALL");
      unsetenv("LC_MESSAGES");
      if (chdir(cwd().c_str()) != 0) _exit(126);
      if (!streams.in_terminal) dup2(in_pipe[0], 0);
      if (!streams.out_terminal) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
      }
      if (!streams.err_terminal) dup2(err_pipe[1], 2);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    if (pid < 0) {
      ADD_FAILURE() << "forkpty: " << std::strerror(errno);
      return o;
    }
    if (in_pipe[0] >= 0) close(in_pipe[0]);
    if (err_pipe[1] >= 0) close(err_pipe[1]);
    int in = in_pipe[1];
    if (in >= 0) fcntl(in, F_SETFL, O_NONBLOCK);

    // Feeds the input and drains the terminal and the error pipe until the program ends.
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(120);
    std::string pending = feed.first;
    bool paused = false;
    std::size_t fed_after_pause = 0;
    bool master_open = true;
    bool err_open = err_pipe[0] >= 0;
    while ((master_open || err_open) && Clock::now() < deadline) {
      if (in >= 0 && pending.empty()) {
        if (!paused) {
          if (Clock::now() - start >= feed.pause) paused = true;
        }
        const bool seen = !feed.until.empty() && o.terminal.find(feed.until) != std::string::npos;
        if (paused && (seen || fed_after_pause >= feed.most || feed.chunk.empty())) {
          close(in);
          in = -1;
        } else if (paused) {
          pending = feed.chunk;
          fed_after_pause += feed.chunk.size();
        }
      }
      pollfd fds[3] = {{master_open ? master : -1, POLLIN, 0},
                       {err_open ? err_pipe[0] : -1, POLLIN, 0},
                       {in >= 0 && !pending.empty() ? in : -1, POLLOUT, 0}};
      if (poll(fds, 3, 20) < 0 && errno != EINTR) break;
      char buf[8192];
      if (fds[0].revents != 0) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) o.terminal.append(buf, static_cast<std::size_t>(n));
        if (n <= 0 && errno != EINTR && errno != EAGAIN) master_open = false;
      }
      if (fds[1].revents != 0) {
        const ssize_t n = read(err_pipe[0], buf, sizeof buf);
        if (n > 0) o.err.append(buf, static_cast<std::size_t>(n));
        if (n == 0) err_open = false;
      }
      if (fds[2].revents & POLLOUT) {
        const ssize_t n = write(in, pending.data(), pending.size());
        if (n > 0) pending.erase(0, static_cast<std::size_t>(n));
      }
      if (fds[2].revents & (POLLERR | POLLHUP)) {
        close(in);
        in = -1;
      }
    }
    if (in >= 0) close(in);
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "vesk4 did not end within two minutes";
      kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    if (err_pipe[0] >= 0) close(err_pipe[0]);
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
  }

  // Text lines, about a megabyte.
  static std::string Lines() {
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i) {
      text += "record " + std::to_string(i) + " of the status line test, with some text to compress\n";
    }
    return text;
  }
};

TEST_F(Vesk4TerminalTest, CompressedDataNeverGoesToOrComesFromATerminal) {
  // Compressing to standard output on a terminal ("-h" is the keyword header).
  Outcome o = Run({"compress", "-h"}, Streams{.in_terminal = false, .out_terminal = true}, Feed{.first = "a line\n"});
  EXPECT_EQ(o.exit_code, 93) << o.terminal;
  EXPECT_NE(o.terminal.find("93: Compressed data is not written to a terminal: name the compressed file with "
                            "veskfile=, or redirect the output"),
            std::string::npos)
      << o.terminal;
  EXPECT_EQ(o.terminal.find('\0'), std::string::npos) << "binary data on the terminal";

  // Decompressing from standard input on a terminal: refused at once, nothing is waited for.
  o = Run({"decompress,show=error,veskout=out.txt"}, Streams{.in_terminal = true, .out_terminal = false});
  EXPECT_EQ(o.exit_code, 94) << o.terminal;
  EXPECT_NE(o.terminal.find("94: Compressed data is not read from a terminal: name the compressed file with "
                            "veskfile=, or redirect the input"),
            std::string::npos)
      << o.terminal;
  EXPECT_FALSE(Exists("out.txt"));

  // A named compressed file is written and read while the terminal is standard output, and
  // text lines come back to the terminal.
  o = Run({"compress,show=none,veskfile=lines.vsk"}, Streams{.in_terminal = false, .out_terminal = true},
          Feed{.first = "first\nsecond\n"});
  EXPECT_EQ(o.exit_code, 0) << o.terminal;
  o = Run({"decompress,show=none,veskfile=lines.vsk"}, Streams{.in_terminal = true, .out_terminal = true});
  EXPECT_EQ(o.exit_code, 0) << o.terminal;
  EXPECT_NE(o.terminal.find("first\r\nsecond\r\n"), std::string::npos) << o.terminal;
}

// The status lines a terminal showed: each is "\rvesk4: " up to the erase of the line's rest.
std::vector<std::string> StatusLines(const std::string& terminal) {
  std::vector<std::string> lines;
  for (std::size_t p = terminal.find("\rvesk4: "); p != std::string::npos; p = terminal.find("\rvesk4: ", p + 1)) {
    const std::size_t end = terminal.find("\x1b[K", p);
    lines.push_back(terminal.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1));
  }
  return lines;
}

TEST_F(Vesk4TerminalTest, ALongJobShowsAStatusLineAndErasesIt) {
  const std::string lines = Lines();
  const Feed slow{.first = lines,
                  .pause = std::chrono::milliseconds(1300),
                  .chunk = lines,
                  .most = 400u << 20,
                  .until = "\rvesk4: STDIN$"};
  const Outcome o = Run({"compress,mode=cx8,show=error"}, Streams{}, slow);
  EXPECT_EQ(o.exit_code, 0) << o.terminal;
  const std::vector<std::string> shown = StatusLines(o.terminal);
  ASSERT_FALSE(shown.empty()) << o.terminal;
  for (const std::string& line : shown) {
    // Standard input has no size: bytes and speed, no percentage.
    EXPECT_EQ(line.rfind("vesk4: STDIN$  ", 0), 0u) << line;
    EXPECT_NE(line.find("B/s"), std::string::npos) << line;  // kB/s or MB/s
    EXPECT_EQ(line.find('%'), std::string::npos) << line;
    EXPECT_LT(line.size(), 80u);
  }
  // Every line is erased to its end, and the last is erased when the job ends.
  const std::size_t last = o.terminal.rfind("\rvesk4: ");
  EXPECT_NE(o.terminal.find("\x1b[K\r\x1b[K", last), std::string::npos) << o.terminal.substr(last);
}

TEST_F(Vesk4TerminalTest, NoStatusLineWhenRedirectedOrTurnedOff) {
  const std::string lines = Lines();
  const Feed slow{.first = lines, .pause = std::chrono::milliseconds(1300), .chunk = lines, .most = 16u << 20};
  struct Case {
    const char* what;
    std::string parameters;
    Streams streams;
  };
  const Case cases[] = {
      {"standard error is a pipe", "compress,mode=cx8,show=error", Streams{.err_terminal = false}},
      {"show=none", "compress,mode=cx8,show=none", Streams{}},
      {"progress=no", "compress,mode=cx8,show=error,progress=no", Streams{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Run({c.parameters}, c.streams, slow);
    EXPECT_EQ(o.exit_code, 0) << o.terminal << o.err;
    EXPECT_EQ(o.terminal.find("vesk4: "), std::string::npos) << o.terminal;
    EXPECT_EQ(o.err.find("vesk4: "), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\r'), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace vesk
