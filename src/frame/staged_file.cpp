// Temporary files renamed into place, and their removal on an interrupt.
#include "frame/staged_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "recordio/record_file.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

// The temporary files an interrupt must remove. Written by the job, read by the signal
// handler: a slot's path is complete before its flag is set, and the flag is cleared before
// the path changes.
constexpr int kSlots = 8;
constexpr std::size_t kPathRoom = 4096;
char g_paths[kSlots][kPathRoom];
volatile std::sig_atomic_t g_used[kSlots];
bool g_handlers_installed = false;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void RemoveStagedFilesAndRaise(int sig) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i] != 0) unlink(g_paths[i]);
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void InstallHandlers() {
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  for (int sig : kCleanupSignals) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0) continue;
    // A signal the caller ignores or handles stays as it is.
    if (current.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = RemoveStagedFilesAndRaise;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

// Holds the cleanup signals back for its lifetime; one that arrives meanwhile is delivered
// when they are released.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~CleanupSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

int Register(const std::string& path) {
  if (path.size() >= kPathRoom) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i] != 0) continue;
    std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
    g_used[i] = 1;
    return i;
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0 && slot < kSlots) g_used[slot] = 0;
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// Longest part of the final name kept in the temporary name, so that the name with its
// prefix and suffix stays within the file system's limit.
constexpr std::size_t kMaxBaseKept = 200;

}  // namespace

StagedFile::~StagedFile() { Discard(); }

StagedFile::StagedFile(StagedFile&& other) noexcept
    : final_name_(std::move(other.final_name_)), temporary_(std::move(other.temporary_)), slot_(other.slot_) {
  other.temporary_.clear();
  other.slot_ = -1;
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    final_name_ = std::move(other.final_name_);
    temporary_ = std::move(other.temporary_);
    slot_ = other.slot_;
    other.temporary_.clear();
    other.slot_ = -1;
  }
  return *this;
}

bool StagedFile::Wanted(const std::string& final_name) {
  if (recordio::IsStandardStreamName(final_name)) return false;
  struct stat st {};
  if (stat(final_name.c_str(), &st) != 0) return true;
  return S_ISREG(st.st_mode);
}

Result<StagedFile> StagedFile::Create(const std::string& final_name) {
  struct stat st {};
  if (stat(final_name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status::Os(EISDIR);
    if (access(final_name.c_str(), W_OK) != 0) return Status::Os(static_cast<std::uint32_t>(errno));
  }
  const std::string full = FullPath(final_name);
  const auto slash = full.rfind('/');
  const std::string directory = full.substr(0, slash + 1);
  std::string base = full.substr(slash + 1);
  if (base.size() > kMaxBaseKept) base.resize(kMaxBaseKept);

  std::string pattern = directory + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  InstallHandlers();
  // An interrupt waits until the new file is on the cleanup list, so that it cannot come
  // between the file's creation and its registration and leave the file behind.
  const CleanupSignalsHeld held;
  const int fd = mkstemp(name.data());
  if (fd < 0) return Status::Os(static_cast<std::uint32_t>(errno));
  const int chmod_rc = fchmod(fd, NewFileMode());
  const int chmod_errno = errno;
  close(fd);
  StagedFile staged;
  staged.final_name_ = final_name;
  staged.temporary_ = name.data();
  staged.slot_ = Register(staged.temporary_);
  if (chmod_rc != 0) return Status::Os(static_cast<std::uint32_t>(chmod_errno));  // staged removes it
  return staged;
}

Status StagedFile::Commit() {
  if (!active()) return Status::Ok();
  if (rename(temporary_.c_str(), final_name_.c_str()) != 0) {
    const int e = errno;
    Discard();
    return Status::Os(static_cast<std::uint32_t>(e));
  }
  Unregister(slot_);
  slot_ = -1;
  temporary_.clear();
  return Status::Ok();
}

void StagedFile::Discard() {
  if (!active()) return;
  unlink(temporary_.c_str());
  Unregister(slot_);
  slot_ = -1;
  temporary_.clear();
}

}  // namespace vesk
