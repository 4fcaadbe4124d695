// The launcher's terminal services: whether a stream is a terminal, the final pause, and
// what a new terminal window needs (a display and the system's terminal emulator).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace vesk::launcher {

bool IsTerminal(std::FILE* stream);

// The wait for one key of a pause. On a terminal the constructor switches in_fd to take a
// character without waiting for the line to end and without echo, so that a prompt printed
// afterwards is only seen once the key is awaited; the destructor restores the terminal's
// mode, and so does the end of the process by a terminal signal in between. Without a
// terminal Wait() reads one byte; end of input or an error ends the wait too.
class KeyWait {
 public:
  explicit KeyWait(int in_fd);
  ~KeyWait();
  KeyWait(const KeyWait&) = delete;
  KeyWait& operator=(const KeyWait&) = delete;
  void Wait();

 private:
  int fd_;
  bool terminal_ = false;
};

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool DisplayAvailable();

// The first executable file of that name in the directories of PATH.
std::optional<std::string> FindInSearchPath(const std::string& name);

}  // namespace vesk::launcher
