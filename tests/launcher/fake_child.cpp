// A stand-in for the main program (and for the terminal emulator) in the launcher's tests.
// It records how it was started into FAKE_RECORD_DIR/<name it was called by>.rec: every
// argument (hex-encoded, so that any byte survives), its scheduling policy and nice value,
// whether it leads its own session, where its standard streams point, and its process ids.
// Then it does what the environment asks and ends with FAKE_EXIT (or FAKE_SIGNAL).
// Called as "x-terminal-emulator" it runs the command after "-e", as a terminal would.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Hex(const char* s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char* p = s; *p != '\0'; ++p) {
    const auto u = static_cast<unsigned char>(*p);
    out.push_back(kDigits[u >> 4]);
    out.push_back(kDigits[u & 15]);
  }
  return out;
}

std::string LinkOf(const std::string& path) {
  char buf[4096];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("?");
}

long EnvNumber(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::strtol(v, nullptr, 10) : 0;
}

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Written to a temporary name and renamed, so that a reader never sees half a record.
void WriteRecord(const std::string& dir, const std::string& name, int argc, char** argv) {
  std::string text;
  text += "pid=" + std::to_string(getpid()) + "\n";
  text += "ppid=" + std::to_string(getppid()) + "\n";
  text += "policy=" + std::to_string(sched_getscheduler(0)) + "\n";
  errno = 0;
  const int nice_value = getpriority(PRIO_PROCESS, 0);
  text += "nice=" + std::to_string(errno == 0 ? nice_value : 999) + "\n";
  text += std::string("session_leader=") + (getsid(0) == getpid() ? "1" : "0") + "\n";
  for (int fd = 0; fd <= 2; ++fd) {
    text += "fd" + std::to_string(fd) + "=" + LinkOf("/proc/self/fd/" + std::to_string(fd)) + "\n";
  }
  for (int i = 0; i < argc; ++i) text += "arg=" + Hex(argv[i]) + "\n";
  const std::string path = dir + "/" + name + ".rec";
  const std::string tmp = path + ".tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || !WriteAll(fd, text.data(), text.size()) || close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
    std::perror("fake child: record");
    _exit(120);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* slash = std::strrchr(argv[0], '/');
  const std::string name = slash != nullptr ? slash + 1 : argv[0];
  if (const char* dir = std::getenv("FAKE_RECORD_DIR"); dir != nullptr) WriteRecord(dir, name, argc, argv);

  if (name == "x-terminal-emulator") {
    for (int i = 1; i + 1 < argc; ++i) {
      if (std::strcmp(argv[i], "-e") == 0) {
        execv(argv[i + 1], argv + i + 1);
        std::perror("fake terminal: exec");
        return 121;
      }
    }
    return 122;
  }

  // Output: FAKE_WRITE_BYTES bytes into a file beside the records, in 4096-byte writes.
  if (const long bytes = EnvNumber("FAKE_WRITE_BYTES"); bytes > 0) {
    const std::string path = std::string(std::getenv("FAKE_RECORD_DIR")) + "/written.bin";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> block(4096, 'w');
    for (long left = bytes; left > 0; left -= 4096) {
      WriteAll(fd, block.data(), static_cast<std::size_t>(left < 4096 ? left : 4096));
    }
    close(fd);
  }
  // Memory: FAKE_TOUCH_MB megabytes, every page touched.
  if (const long mb = EnvNumber("FAKE_TOUCH_MB"); mb > 0) {
    std::vector<char> memory(static_cast<std::size_t>(mb) << 20);
    for (std::size_t i = 0; i < memory.size(); i += 4096) memory[i] = 1;
    if (std::getenv("FAKE_NEVER_SET") != nullptr) std::puts(memory.data());
  }
  // A handshake with a test: say "ready", then wait until the test has opened and closed
  // the named pipe FAKE_WAIT_FIFO.
  if (const char* fifo = std::getenv("FAKE_WAIT_FIFO"); fifo != nullptr) {
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    const int fd = open(fifo, O_RDONLY);
    if (fd < 0) return 123;
    char c;
    while (read(fd, &c, 1) > 0) {
    }
    close(fd);
  }
  if (const long sig = EnvNumber("FAKE_SIGNAL"); sig > 0) {
    raise(static_cast<int>(sig));
    return 124;  // the signal was ignored
  }
  return static_cast<int>(EnvNumber("FAKE_EXIT"));
}
