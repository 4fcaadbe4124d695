// Terminal services of the launcher.
#include "launcher/console.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "support/system.hpp"

namespace vesk::launcher {
namespace {

// The terminal's mode while a pause has changed it, for the signal handler.
int g_pause_fd = -1;
// These are globals rather than members, because the signal handler cannot reach the KeyWait
// object; the constructor, the destructor and the handler share them.
termios g_saved_mode{};

// Restores the saved mode, then resets the default action and raises the signal again. The
// delivered signal stays blocked while the handler runs, so the raised one arrives on return and
// ends the process by that same signal.
extern "C" void RestoreModeAndDie(int sig) {
  if (g_pause_fd >= 0) tcsetattr(g_pause_fd, TCSANOW, &g_saved_mode);
  signal(sig, SIG_DFL);
  raise(sig);
}

constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// One previous action per signal, at the same index as in kEndingSignals; the destructor puts them
// back.
struct sigaction g_old_actions[std::size(kEndingSignals)];

}  // namespace

KeyWait::KeyWait(int in_fd) : fd_(in_fd) {
  termios mode{};
  // The mode is changed only when in_fd is a terminal and its mode can be read. Otherwise the
  // destructor does nothing.
  terminal_ = isatty(fd_) == 1 && tcgetattr(fd_, &mode) == 0;
  if (!terminal_) return;
  // The mode and descriptor are stored before the handlers are installed, so a signal that arrives
  // at once already restores the right mode.
  g_saved_mode = mode;
  g_pause_fd = fd_;
  struct sigaction sa {};
  sa.sa_handler = RestoreModeAndDie;
  sigemptyset(&sa.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &sa, &g_old_actions[i]);
  termios raw = mode;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // With VMIN 1 and VTIME 0, read blocks until at least one byte is there.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &raw);
}

KeyWait::~KeyWait() {
  if (!terminal_) return;
  tcsetattr(fd_, TCSANOW, &g_saved_mode);
  g_pause_fd = -1;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &g_old_actions[i], nullptr);
}

void KeyWait::Wait() {
  char c = 0;
  // Only an interrupted read is retried; end of input (0) or any other error ends the wait.
  while (read(fd_, &c, 1) < 0 && errno == EINTR) {
  }
}

bool IsTerminal(std::FILE* stream) { return stream != nullptr && isatty(fileno(stream)) == 1; }

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

std::optional<std::string> FindInSearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // With no PATH set, this fixed list is searched. With PATH "/usr/bin::/bin" the candidates are
  // /usr/bin/NAME, ./NAME and /bin/NAME, in that order.
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (dir.empty()) dir = ".";  // an empty entry means the current directory
    std::string candidate;
    candidate.reserve(dir.size() + 1 + name.size());
    candidate.append(dir).append(1, '/').append(name);
    // The first directory whose candidate passes both tests wins.
    if (IsFile(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace vesk::launcher
