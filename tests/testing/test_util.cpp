// Shared test helpers.
#include "testing/test_util.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vesk::testing {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable copy ending in a zero.
  std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    // A failure is recorded, but construction goes on, so the test continues with an unusable
    // path.
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
  }
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector, since the iterators compare equal at
  // once.
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file is replaced rather than truncated in place: truncating a file that was just written
// makes the file system wait for its data, which slows tests that rewrite one file often.
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& data) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  // Binary mode writes the text without any line-ending translation.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  // A missing file gives empty text.
  ss << in.rdbuf();
  return ss.str();
}

// Both paths are compiled in from the build configuration.
std::string BinDir() { return VESK_BIN_DIR; }
std::string SourceDir() { return VESK_SOURCE_DIR; }

std::string CorpusLocation() {
  const char* given = std::getenv("VESK_CORPUS");
  // The environment variable wins only when it is set and not empty.
  return given != nullptr && *given != '\0' ? std::string(given) : std::string(VESK_CORPUS_DIR);
}

std::optional<std::string> CorpusDir() {
  const std::string dir = CorpusLocation();
  // Anything that is not an existing directory counts as absent.
  if (std::filesystem::is_directory(dir)) return dir;
  return std::nullopt;
}

void NoteCorpusSkip() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test there is nothing to record.
  if (info == nullptr) return;
  // One short line per test; O_APPEND keeps the lines of tests run side by side whole.
  const std::string line = std::string(info->test_suite_name()) + "." + info->name() + "\n";
  const int fd = open(VESK_CORPUS_SKIP_LOG, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  // When the log cannot be opened, the skip is simply not recorded.
  if (fd < 0) return;
  const ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& stdin_text,
                     const std::map<std::string, std::string>& env, const std::string& cwd) {
  RunResult r;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Every end is close-on-exec; dup2 clears that flag on the copies at 0, 1 and 2, so only those
  // three reach the program.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return r;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (const auto& [k, v] : env) {
      if (v.empty()) {
        unsetenv(k.c_str());
      } else {
        setenv(k.c_str(), v.c_str(), 1);
      }
    }
    // A failed chdir also exits with 127, so it looks the same as a failed execv.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent must close the child's ends; otherwise the output pipes never report end of file
  // and the loop below never finishes.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Feed standard input and drain both outputs without blocking on either.
  std::size_t fed = 0;
  int in_fd = in_pipe[1];
  // With no input text, the pipe is closed at once, so the child reads end of file immediately.
  if (stdin_text.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // Never block on a full pipe while the child waits for us to read its output.
    fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  // The loop ends only when both outputs have reached end of file and all input has been fed or
  // given up.
  while (out_open || err_open || in_fd >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      // POLLHUP also shows up here, and the read that follows returns 0, which marks that output
      // as closed.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t w = write(in_fd, stdin_text.data() + fed, stdin_text.size() - fed);
        if (w > 0) fed += static_cast<std::size_t>(w);
        // Feeding stops on a real write error, such as a child that has closed its input, and the
        // pipe is closed once all text has been written, so the child sees end of file.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || fed == stdin_text.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      const ssize_t got = read(fds[i].fd, buf, sizeof buf);
      std::string& target = fds[i].fd == out_pipe[0] ? r.out : r.err;
      if (got > 0) {
        target.append(buf, static_cast<std::size_t>(got));
      } else {
        // A read of 0 or an error closes that stream for the loop.
        if (fds[i].fd == out_pipe[0]) out_open = false;
        else err_open = false;
      }
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  // The child is reaped; exit_code stays -1 when a signal ended it.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

}  // namespace vesk::testing
