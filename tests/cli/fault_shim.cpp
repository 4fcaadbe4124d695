// Faults for the fault tests, preloaded into vesk4 (LD_PRELOAD) and set by the environment:
//   VESK_FAULT_READ_MAX=n        every read() returns at most n bytes
//   VESK_FAULT_WRITE_PATH=text   writes to files whose path contains text are counted ...
//   VESK_FAULT_WRITE_ROOM=n      ... and fail with ENOSPC once n bytes went to such files (the
//                                write that crosses the limit is cut short first, as on a
//                                file system that fills up)
//   VESK_FAULT_SIGNAL_AT_FCHMOD=s  the first fchmod() raises signal s after it is done
//   VESK_FAULT_WRITE_KILL=1      ... the write that would fail for want of room ends the
//                                process with SIGKILL instead (its part that fits is written
//                                first), as a kill or a power cut at that point would
//   VESK_FAULT_NO_FALLOCATE=text fallocate() on files whose path contains text fails with
//                                EOPNOTSUPP, as on file systems that cannot reserve room
//   VESK_FAULT_FSYNC_FAIL=text   fsync() and fdatasync() of files (and directories) whose path
//                                contains text fail with EIO
//   VESK_FAULT_PAUSE_PATH=text   the first write to a file whose path contains text waits ...
//   VESK_FAULT_PAUSE_MS=n        ... n milliseconds before it is done
// Without these settings every call passes straight through.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using FchmodFn = int (*)(int, mode_t);
using FallocateFn = int (*)(int, int, off_t, off_t);
using FsyncFn = int (*)(int);

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

std::size_t NumberFrom(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : fallback;
}

struct Settings {
  std::size_t read_max = 0;          // 0: reads are not cut
  const char* write_path = nullptr;  // nullptr: writes are not counted
  std::size_t write_room = 0;
  int fchmod_signal = 0;
  bool write_kill = false;
  const char* no_fallocate = nullptr;
  const char* fsync_fail = nullptr;
  const char* pause_path = nullptr;
  long pause_ms = 0;
};

const char* TextFrom(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

const Settings& TheSettings() {
  static const Settings settings = [] {
    Settings s;
    s.read_max = NumberFrom("VESK_FAULT_READ_MAX", 0);
    const char* path = std::getenv("VESK_FAULT_WRITE_PATH");
    if (path != nullptr && *path != '\0') s.write_path = path;
    s.write_room = NumberFrom("VESK_FAULT_WRITE_ROOM", 0);
    s.fchmod_signal = static_cast<int>(NumberFrom("VESK_FAULT_SIGNAL_AT_FCHMOD", 0));
    s.write_kill = NumberFrom("VESK_FAULT_WRITE_KILL", 0) != 0;
    s.no_fallocate = TextFrom("VESK_FAULT_NO_FALLOCATE");
    s.fsync_fail = TextFrom("VESK_FAULT_FSYNC_FAIL");
    s.pause_path = TextFrom("VESK_FAULT_PAUSE_PATH");
    s.pause_ms = static_cast<long>(NumberFrom("VESK_FAULT_PAUSE_MS", 0));
    return s;
  }();
  return settings;
}

std::atomic<std::size_t> g_written{0};
std::atomic<bool> g_signal_raised{false};
std::atomic<bool> g_paused{false};

// Whether fd is open on a file whose path contains text.
bool PathContains(int fd, const char* text) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return std::strstr(path, text) != nullptr;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  static const ReadFn real = Next<ReadFn>("read");
  const Settings& s = TheSettings();
  if (s.read_max > 0 && count > s.read_max) count = s.read_max;
  return real(fd, buf, count);
}

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  static const WriteFn real = Next<WriteFn>("write");
  const Settings& s = TheSettings();
  if (s.pause_path != nullptr && count > 0 && !g_paused.load() && PathContains(fd, s.pause_path) &&
      !g_paused.exchange(true)) {
    timespec t{s.pause_ms / 1000, (s.pause_ms % 1000) * 1000000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
  }
  if (s.write_path == nullptr || count == 0 || !PathContains(fd, s.write_path)) return real(fd, buf, count);
  const std::size_t used = g_written.load();
  const std::size_t room = used < s.write_room ? s.write_room - used : 0;
  if (s.write_kill && count > room) {
    if (room > 0 && real(fd, buf, room) > 0) g_written += room;
    raise(SIGKILL);
  }
  if (room == 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t n = real(fd, buf, count < room ? count : room);
  if (n > 0) g_written += static_cast<std::size_t>(n);
  return n;
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t len) {
  static const FallocateFn real = Next<FallocateFn>("fallocate");
  const Settings& s = TheSettings();
  if (s.no_fallocate != nullptr && PathContains(fd, s.no_fallocate)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return real(fd, mode, offset, len);
}

namespace {

int SyncThrough(const char* name, int fd) {
  const Settings& s = TheSettings();
  if (s.fsync_fail != nullptr && PathContains(fd, s.fsync_fail)) {
    errno = EIO;
    return -1;
  }
  return Next<FsyncFn>(name)(fd);
}

}  // namespace

extern "C" int fsync(int fd) { return SyncThrough("fsync", fd); }

extern "C" int fdatasync(int fd) { return SyncThrough("fdatasync", fd); }

extern "C" int fchmod(int fd, mode_t mode) {
  static const FchmodFn real = Next<FchmodFn>("fchmod");
  const int rc = real(fd, mode);
  const int sig = TheSettings().fchmod_signal;
  if (sig > 0 && !g_signal_raised.exchange(true)) {
    const int saved = errno;
    raise(sig);
    errno = saved;
  }
  return rc;
}
