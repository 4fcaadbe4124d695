// The terminal without echo.
#include "support/terminal_secret.hpp"

#include <fcntl.h>
#include <signal.h>
#include <string.h>  // explicit_bzero
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace vesk {
namespace {

constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// The terminal to give back when a signal ends the program while echo is off.
volatile sig_atomic_t g_terminal = -1;
termios g_saved_mode;

void RestoreAndRaise(int signal_number) {
  const int fd = g_terminal;
  if (fd >= 0) tcsetattr(fd, TCSAFLUSH, &g_saved_mode);
  struct sigaction original {};
  original.sa_handler = SIG_DFL;
  sigemptyset(&original.sa_mask);
  sigaction(signal_number, &original, nullptr);
  raise(signal_number);
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Echo off for the time of one line; the previous mode and signal actions come back when it
// ends.
class QuietTerminal {
 public:
  explicit QuietTerminal(int fd) : fd_(fd) {}
  ~QuietTerminal() { Restore(); }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

  Status Begin() {
    if (tcgetattr(fd_, &saved_) != 0) return Status::Os(static_cast<std::uint32_t>(errno));
    g_saved_mode = saved_;
    g_terminal = fd_;
    struct sigaction action {};
    action.sa_handler = RestoreAndRaise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) sigaction(kEndingSignals[i], &action, &previous_[i]);
    handlers_ = true;
    termios quiet = saved_;
    // No echo of the characters; the line end still shows, so that the cursor moves on.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    quiet.c_lflag |= ECHONL | ICANON;
    if (tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) return Status::Os(static_cast<std::uint32_t>(errno));
    changed_ = true;
    return Status::Ok();
  }

 private:
  void Restore() {
    if (changed_) tcsetattr(fd_, TCSAFLUSH, &saved_);
    changed_ = false;
    if (handlers_) {
      for (std::size_t i = 0; i < kEndingSignals.size(); ++i) sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
    handlers_ = false;
    g_terminal = -1;
  }

  int fd_;
  termios saved_{};
  std::array<struct sigaction, kEndingSignals.size()> previous_{};
  bool changed_ = false;
  bool handlers_ = false;
};

}  // namespace

Status ReadSecretLine(std::string_view prompt, std::span<std::uint8_t> buffer, SecretLine& line) {
  line = SecretLine();
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Status::Os(static_cast<std::uint32_t>(errno));
  Status status;
  {
    QuietTerminal quiet(fd);
    // Echo goes off (and typed-ahead input is dropped) before the prompt shows.
    status = quiet.Begin();
    if (status.ok()) WriteAll(fd, prompt);
    std::uint8_t byte = 0;
    while (status.ok()) {
      // One byte at a time, so that nothing of the secret is left in a read buffer.
      const ssize_t n = read(fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        status = Status::Os(static_cast<std::uint32_t>(errno));
      } else if (n == 0) {
        status = kEndOfData;
      } else if (byte == '\n') {
        break;
      } else if (line.length < buffer.size()) {
        buffer[line.length++] = byte;
      } else {
        line.too_long = true;
      }
    }
    explicit_bzero(&byte, sizeof byte);
  }
  close(fd);
  if (!status.ok()) {
    explicit_bzero(buffer.data(), line.length);
    line.length = 0;
  }
  return status;
}

}  // namespace vesk
