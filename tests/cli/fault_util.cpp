// Running vesk4 under a fault.
#include "fault_util.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <random>

namespace vesk::testing {
namespace {

// Opens an existing file write-only (no O_CREAT) and writes the text in a single call, so it is
// true only when that one call took every byte; the /proc/self map files of a user namespace are
// written this way because the kernel takes each one in a single write.
bool WriteWhole(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Precondition: microseconds stay below 1000000, since tv_nsec must stay under a billion; 200
// becomes 200000 ns.
void Pause(long microseconds) {
  timespec t{0, microseconds * 1000};
  // On a signal nanosleep writes the time left into t, so the loop sleeps only for the rest.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// Feeds text into fd in pieces of 1 to max_piece bytes, pausing now and then so that the
// reader finds the pipe empty. A reader that is gone ends the feeding.
void FeedInPieces(int fd, const std::string& text, std::size_t max_piece, unsigned seed) {
  // The same seed gives the same piece sizes, so a failing run repeats exactly.
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> piece(1, max_piece);
  std::size_t fed = 0;
  unsigned count = 0;
  while (fed < text.size()) {
    // The last piece is clamped to what is left: with 10 bytes left and a draw of 40, n is 10.
    const std::size_t n = std::min(piece(random), text.size() - fed);
    const ssize_t w = write(fd, text.data() + fed, n);
    if (w < 0) {
      // An interrupted write is retried; any other error, such as a pipe whose reader has closed
      // while SIGPIPE is ignored, ends the feeding.
      if (errno == EINTR) continue;
      return;
    }
    // A partial write advances only by what was taken; the rest goes out in later rounds.
    fed += static_cast<std::size_t>(w);
    if (++count % 16 == 0) Pause(200);
  }
}

}  // namespace

// Each line has 0 to 12 "word number" pairs, so empty lines occur; the text only ever grows by
// whole lines, so it ends at least `bytes` long and bytes 0 gives an empty string.
std::string SampleText(std::size_t bytes, unsigned seed) {
  static const char* const kWords[] = {"account", "amount", "booking", "credit", "debit", "date",
                                       "ledger",  "payee",  "record",  "saldo",  "total", "value"};
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> words_per_line(0, 12);
  std::uniform_int_distribution<std::uint32_t> number(0, 999999);
  std::string text;
  while (text.size() < bytes) {
    const int n = words_per_line(random);
    for (int i = 0; i < n; ++i) {
      text += kWords[word(random)];
      text += ' ';
      text += std::to_string(number(random));
      // A blank goes between pairs but not after the last, so no line ends in a blank.
      text += i + 1 < n ? " " : "";
    }
    text += '\n';
  }
  return text;
}

// Only whole records are added, so the size is bytes rounded up to a multiple of record_size: 1000
// bytes of 300-byte records give 1200.
std::string SampleFix(std::size_t bytes, std::size_t record_size, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string data;
  while (data.size() < bytes) {
    for (std::size_t i = 0; i < record_size; ++i) {
      // Runs of one byte now and then, so that the methods find something to pack.
      const char c = static_cast<char>(i % 16 < 6 ? 0x40 : byte(random));
      data.push_back(c);
    }
  }
  return data;
}

std::string SampleVar(std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> length(0, 300);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string data;
  while (data.size() < bytes) {
    const std::size_t n = length(random);
    const std::size_t total = n + 2;
    // The big-endian length counts its own two bytes: n 0 gives 00 02, n 300 gives total 302,
    // bytes 01 2E.
    data.push_back(static_cast<char>(total >> 8));
    data.push_back(static_cast<char>(total & 0xFF));
    for (std::size_t i = 0; i < n; ++i) data.push_back(static_cast<char>(i % 8 < 3 ? 'x' : byte(random)));
  }
  return data;
}

void FixFileTimes(const std::string& path) {
  // The first entry is the access time, the second the modification time.
  const timespec times[2] = {{978307200, 0}, {946684800, 0}};  // 2001-01-01, 2000-01-01
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) ADD_FAILURE() << "utimensat " << path;
}

std::string FaultShimPath() { return VESK_FAULT_SHIM; }

std::map<std::string, std::string> WithShim(std::map<std::string, std::string> settings) {
  settings["LD_PRELOAD"] = FaultShimPath();
#ifdef VESK_SANITIZED
  // The address sanitizer's runtime wants to be loaded first; the shim goes before it.
  const char* options = std::getenv("ASAN_OPTIONS");
  // Appends to the test process's own ASAN_OPTIONS; when that is unset the value starts with a
  // colon.
  settings["ASAN_OPTIONS"] = std::string(options != nullptr ? options : "") + ":verify_asan_link_order=0";
#endif
  return settings;
}

bool ShimTakesEffect(std::string& why) {
#ifdef VESK_SANITIZED
  // Cached in a static, so the probe child runs once per test process.
  static int state = 0;  // 0 not tried, 1 in effect, -1 not
  if (state == 0) {
    // A compressed file may take no byte: the job must fail.
    TempDir dir;
    ChildSetup setup;
    setup.args = {"compress,show=none,veskfile=probe.vsk"};
    setup.cwd = dir.path();
    // With a room of 0 for probe.vsk the job cannot write its compressed file, so a zero exit
    // means the shim was bypassed; standard input is /dev/null, the RunVesk4 default.
    setup.env = WithShim({{"VESK_FAULT_WRITE_PATH", "probe.vsk"}, {"VESK_FAULT_WRITE_ROOM", "0"}});
    const RunResult r = RunVesk4(setup);
    // A run ended by a signal also counts as not in effect.
    state = r.exit_code != 0 && r.signal == 0 ? 1 : -1;
  }
  if (state != 1) why = "the fault shim does not take effect in this sanitized build";
  return state == 1;
#else
  (void)why;
  return true;
#endif
}

RunResult RunVesk4(const ChildSetup& setup) {
  RunResult r;
  TempDir capture;
  const std::string out_name = capture.File("stdout");
  const std::string err_name = capture.File("stderr");
  int in_pipe[2] = {-1, -1};
  // Close-on-exec keeps the write end out of vesk4; the read end survives because dup2 clears that
  // flag on descriptor 0.
  if (setup.stdin_pieces && pipe2(in_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return r;
  }
  const std::string program = BinDir() + "/vesk4";
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return r;
  }
  if (pid == 0) {
    int in = -1;
    if (setup.stdin_pieces) {
      in = in_pipe[0];
    } else {
      in = open(setup.stdin_file.empty() ? "/dev/null" : setup.stdin_file.c_str(), O_RDONLY);
    }
    const int out = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 marks a child that could not be set up, which the parent reports below; 127 marks a
    // failed execv.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Locale settings are reset so message texts do not depend on the caller's environment.
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("VESKKME_SAMPLE");
    // Applied after the defaults, so a setting may override LANG; an empty value unsets.
    for (const auto& [k, v] : setup.env) {
      if (v.empty()) {
        unsetenv(k.c_str());
      } else {
        setenv(k.c_str(), v.c_str(), 1);
      }
    }
    if (setup.file_size_limit) {
      // With SIGXFSZ ignored a write beyond the limit fails with EFBIG instead of killing vesk4;
      // soft and hard limits are both set to the same value.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{*setup.file_size_limit, *setup.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (setup.user) {
      // Supplementary groups go first and setgid comes before setuid, since after setuid the
      // process may no longer change its groups; the uid also serves as the gid.
      if (setgroups(0, nullptr) != 0 || setgid(*setup.user) != 0 || setuid(*setup.user) != 0) _exit(126);
    }
    // chdir follows the user change, so that user must be able to reach the directory.
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : setup.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (setup.stdin_pieces) {
    // The parent closes its read end, so writes fail with EPIPE once vesk4 has closed its end; the
    // old SIGPIPE handling is restored afterwards.
    close(in_pipe[0]);
    // A program that ends early must not end the test with SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    FeedInPieces(in_pipe[1], *setup.stdin_pieces, setup.max_piece, setup.seed);
    close(in_pipe[1]);
    sigaction(SIGPIPE, &previous, nullptr);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal leaves exit_code as RunResult sets it and fills signal instead.
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = ReadFileText(out_name);
  r.err = ReadFileText(err_name);
  if (r.exit_code == 126) ADD_FAILURE() << "the child could not be set up";
  return r;
}

bool PrivateMountNamespace(std::string& why) {
  // Static, so only the first call tries; later calls return the same result and reason.
  static int state = 0;  // 0 not tried, 1 entered, -1 refused
  static std::string reason;
  if (state == 0) {
    state = -1;
    // Read before unshare, since inside a new user namespace unmapped ids no longer show the real
    // ones.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) == 0) {
      state = 1;
    } else if (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
      // As an ordinary user: root of a user namespace of our own, which may mount a tmpfs.
      const bool mapped = WriteWhole("/proc/self/setgroups", "deny") &&
                          WriteWhole("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                          WriteWhole("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
      // setgroups must be denied before an unprivileged process may write gid_map; "0 1000 1"
      // would map id 0 inside to 1000 outside, one id only.
      if (mapped) {
        state = 1;
      } else {
        reason = "the user namespace could not be mapped";
      }
    } else {
      reason = std::string("no mount namespace: ") + std::strerror(errno);
    }
    // Nothing mounted here may reach the rest of the system.
    if (state == 1 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      // Recursively private mounts keep later tmpfs mounts from propagating to the parent
      // namespace; failing that, the namespace counts as refused.
      reason = std::string("mounts cannot be made private: ") + std::strerror(errno);
      state = -1;
    }
  }
  why = reason;
  return state == 1;
}

Tmpfs::Tmpfs(const std::string& directory, std::size_t bytes, bool read_only) : directory_(directory) {
  // Size is in bytes, and mode 0777 lets a run as another user write there.
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  unsigned long flags = MS_NOSUID | MS_NODEV;
  if (read_only) flags |= MS_RDONLY;
  if (mount("tmpfs", directory.c_str(), "tmpfs", flags, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    // Failure is kept for error() rather than thrown; mounted() stays false.
    error_ = std::string("mount: ") + std::strerror(errno);
  }
}

Tmpfs::~Tmpfs() {
  // A lazy detach unmounts even while a file is still open below it.
  if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
}

// Probes in a forked child that takes the user's ids; access checks the real ids, which setuid has
// set to that user.
bool UserCanRun(uid_t user, const std::string& dir) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(1);
    const std::string bin = BinDir();
    const bool ok = access((bin + "/vesk4").c_str(), X_OK) == 0 && access((bin + "/veskmsg.dat").c_str(), R_OK) == 0 &&
                    access((bin + "/veskdef.dat").c_str(), R_OK) == 0 && access(dir.c_str(), X_OK) == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Any setup failure or a child ended by a signal counts as false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vesk::testing
