// Temporary files that take their final name when complete, and their removal on an
// interrupt.
#include "frame/staged_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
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
// the path changes. A decompression keeps every file of its member selection until the job
// has succeeded, so there is room for many.
constexpr int kSlots = 256;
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

Status LastError() { return Status::Os(static_cast<std::uint32_t>(errno)); }

// Longest part of the final name kept in the temporary name, so that the name with its
// prefix and suffix stays within the file system's limit.
constexpr std::size_t kMaxBaseKept = 200;
// Symbolic links followed from a final name before it counts as a loop (the system's own
// limit).
constexpr int kMaxLinks = 40;

// The file a name stands for: the name itself, or, when it is a symbolic link, what the link
// points to, followed through further links. The file need not exist (a link to a missing
// file names the file to make).
Result<std::string> FollowLinks(std::string path) {
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buffer(PATH_MAX);
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return LastError();
    if (n == 0) return Status::Os(ENOENT);
    std::string link(buffer.data(), static_cast<std::size_t>(n));
    if (link.front() != '/') {
      const auto slash = path.rfind('/');
      if (slash != std::string::npos) link = path.substr(0, slash + 1) + link;
    }
    path = std::move(link);
  }
  return Status::Os(ELOOP);
}

// Whether the file carries an access control list beyond its permission bits.
bool HasAccessList(const std::string& path) {
  return getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
}

// Gives the new file `fd` the owner, group and permission bits of the file `old` replaces.
// False when it cannot be the same (it then gets permissions for its owner only, since the
// data go into the old file in place).
bool TakeOverIdentity(int fd, const std::string& old_name, const struct stat& old) {
  struct stat now {};
  bool same = fstat(fd, &now) == 0;
  if (same && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
    same = fchown(fd, old.st_uid, old.st_gid) == 0;
  }
  same = same && old.st_nlink <= 1 && !HasAccessList(old_name);
  return same;
}

}  // namespace

StagedFile::~StagedFile() { Discard(); }

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      kept_(std::move(other.kept_)),
      in_place_(other.in_place_),
      slot_(other.slot_) {
  other.temporary_.clear();
  other.slot_ = -1;
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    kept_ = std::move(other.kept_);
    in_place_ = other.in_place_;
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

Result<StagedFile> StagedFile::Create(const std::string& final_name, std::string* directory_out) {
  ASSIGN_OR_RETURN(const std::string target, FollowLinks(final_name));
  struct stat old {};
  const bool exists = stat(target.c_str(), &old) == 0;
  if (exists) {
    if (S_ISDIR(old.st_mode)) return Status::Os(EISDIR);
    if (access(target.c_str(), W_OK) != 0) return LastError();
  }
  const std::string full = FullPath(target);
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
  if (fd < 0) {
    const int e = errno;
    if (exists && directory_out != nullptr) *directory_out = directory;
    return Status::Os(static_cast<std::uint32_t>(e));
  }
  StagedFile staged;
  staged.target_ = target;
  staged.temporary_ = name.data();
  staged.slot_ = Register(staged.temporary_);
  mode_t mode = NewFileMode();
  if (exists && S_ISREG(old.st_mode)) {
    staged.in_place_ = !TakeOverIdentity(fd, target, old);
    mode = staged.in_place_ ? S_IRUSR | S_IWUSR : old.st_mode & 07777;
  }
  const int chmod_rc = fchmod(fd, mode);
  const int chmod_errno = errno;
  close(fd);
  if (chmod_rc != 0) return Status::Os(static_cast<std::uint32_t>(chmod_errno));  // staged removes it
  return staged;
}

Status StagedFile::Commit(SyncToDisk sync) {
  if (!active()) return Status::Ok();
  if (in_place_) return CommitInPlace(sync);
  if (sync == SyncToDisk::kYes) {
    if (const Status synced = SyncPath(temporary_); !synced.ok()) {
      Discard();
      return synced;
    }
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    const Status failed = LastError();
    Discard();
    return failed;
  }
  Unregister(slot_);
  slot_ = -1;
  temporary_.clear();
  return sync == SyncToDisk::kYes ? SyncDirectoryOf(target_) : Status::Ok();
}

Status StagedFile::CommitInPlace(SyncToDisk sync) {
  // An interrupt waits until the old file holds the whole new content.
  const CleanupSignalsHeld held;
  // The complete new content takes the name that says so, before the old content is touched.
  const std::string complete = temporary_ + ".new";
  Status s;
  if (sync == SyncToDisk::kYes) s = SyncPath(temporary_);
  if (s.ok() && rename(temporary_.c_str(), complete.c_str()) != 0) s = LastError();
  if (!s.ok()) {
    Discard();
    return s;
  }
  Unregister(slot_);
  temporary_ = complete;
  slot_ = Register(temporary_);
  if (sync == SyncToDisk::kYes) s = SyncDirectoryOf(temporary_);
  bool touched = false;
  if (s.ok()) s = CopyIntoTarget(sync, touched);
  if (s.ok() || !touched) {
    Discard();
    return s;
  }
  // The old content is gone in part: the new one stays where it is complete.
  Unregister(slot_);
  slot_ = -1;
  kept_ = std::move(temporary_);
  temporary_.clear();
  return s;
}

namespace {

// Copies the bytes [from, to) of `in` to the same offsets of `out`.
Status CopyRange(int in, int out, off_t from, off_t to) {
  if (from >= to) return Status::Ok();
  if (lseek(out, from, SEEK_SET) < 0) return LastError();
  std::vector<char> buffer(1u << 16);
  for (off_t at = from; at < to;) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(to - at, static_cast<off_t>(buffer.size())));
    const ssize_t n = pread(in, buffer.data(), want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) return Status::Os(EIO);  // the file was cut meanwhile
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return LastError();
      done += w;
    }
    at += n;
  }
  return Status::Ok();
}

}  // namespace

Status StagedFile::CopyIntoTarget(SyncToDisk sync, bool& touched) {
  touched = false;
  const int in = open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return LastError();
  const int out = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
  if (out < 0) {
    const Status failed = LastError();
    close(in);
    return failed;
  }
  Status s;
  struct stat st {};
  struct stat old {};
  if (fstat(in, &st) != 0 || fstat(out, &old) != 0) s = LastError();
  const off_t size = st.st_size;
  const off_t old_size = old.st_size;
  off_t copy_end = size;
  // The room first: where it is missing, the old content stays untouched.
  if (s.ok() && size > 0 && fallocate(out, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
      s = LastError();
    } else if (size > old_size) {
      // The file system cannot reserve room: the part beyond the old end is written first
      // and synced (some file systems report a lack of room only then); a failure there
      // leaves the old content as it was.
      s = CopyRange(in, out, old_size, size);
      if (s.ok()) s = SyncDescriptor(out);
      if (!s.ok()) (void)!ftruncate(out, old_size);
      copy_end = old_size;
    }
  }
  if (s.ok()) {
    touched = true;
    s = CopyRange(in, out, 0, copy_end);
  }
  if (s.ok() && ftruncate(out, size) != 0) s = LastError();
  if (s.ok() && sync == SyncToDisk::kYes) s = SyncDescriptor(out);
  if (close(out) != 0 && s.ok()) s = LastError();
  close(in);
  return s;
}

void StagedFile::Discard() {
  if (!active()) return;
  unlink(temporary_.c_str());
  Unregister(slot_);
  slot_ = -1;
  temporary_.clear();
}

}  // namespace vesk
