// fsync of files and directories, and the guard of a file written at its end.
#include "frame/file_safety.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "messages/messages.hpp"
#include "support/message_numbers.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

Status LastError() { return Status::Os(static_cast<std::uint32_t>(errno)); }

// Errors of fsync that say the file cannot be synced, not that its data were lost.
bool CannotBeSynced(int e) { return e == EINVAL || e == EROFS || e == ENOTSUP; }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

Status SyncDescriptor(int fd) {
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (CannotBeSynced(errno)) return Status::Ok();
    return LastError();
  }
  return Status::Ok();
}

Status SyncPath(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return LastError();
  const Status s = SyncDescriptor(fd);
  close(fd);
  return s;
}

Status SyncDirectoryOf(const std::string& path) {
  const std::string full = FullPath(path);
  const auto slash = full.rfind('/');
  return SyncPath(slash == 0 ? std::string("/") : full.substr(0, slash));
}

AppendGuard::~AppendGuard() { Abandon(); }

AppendGuard::AppendGuard(AppendGuard&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)), length_(other.length_), made_(other.made_) {}

AppendGuard& AppendGuard::operator=(AppendGuard&& other) noexcept {
  if (this != &other) {
    Abandon();
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    length_ = other.length_;
    made_ = other.made_;
  }
  return *this;
}

Result<AppendGuard> AppendGuard::Take(const std::string& name, bool tell_waiting) {
  AppendGuard guard;
  bool waited = false;
  for (;;) {
    struct stat st {};
    bool made = false;
    int fd = -1;
    if (stat(name.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return guard;
      fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
    } else if (errno == ENOENT) {
      fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      made = fd >= 0;
      if (fd < 0 && errno == EEXIST) continue;  // made by another job meanwhile
    } else {
      return LastError();
    }
    if (fd < 0) return LastError();
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        if (!waited && tell_waiting) IssueNote(kWaitingForWriter, name);
        waited = true;
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
      }
      // A file system without locks (ENOLCK, EOPNOTSUPP) is written without one.
    }
    // While the job waited, another may have replaced or removed the file: the lock must be
    // that of the file the name stands for.
    struct stat locked {};
    struct stat now {};
    if (fstat(fd, &locked) != 0) {
      const Status failed = LastError();
      close(fd);
      return failed;
    }
    if (stat(name.c_str(), &now) != 0 || !SameFile(locked, now)) {
      close(fd);
      continue;
    }
    guard.fd_ = fd;
    guard.name_ = name;
    guard.length_ = locked.st_size;
    guard.made_ = made;
    return guard;
  }
}

Status AppendGuard::Finish(SyncToDisk sync) {
  if (!active()) return Status::Ok();
  if (sync == SyncToDisk::kYes) {
    Status s = SyncDescriptor(fd_);
    if (s.ok() && made_) s = SyncDirectoryOf(name_);
    if (!s.ok()) {
      Abandon();
      return s;
    }
  }
  Release();
  return Status::Ok();
}

void AppendGuard::Abandon() {
  if (!active()) return;
  if (made_) {
    unlink(name_.c_str());
  } else {
    (void)!ftruncate(fd_, length_);
  }
  Release();
}

void AppendGuard::Release() {
  close(fd_);  // releases the lock
  fd_ = -1;
  made_ = false;
}

}  // namespace vesk
