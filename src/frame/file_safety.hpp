// Written data on disk, and files written in place at their end.
//
// A job puts what it wrote on disk (fsync) before the file takes its final name, before a
// file appended to counts as done, and always before an input file is deleted; sync=no
// leaves the first two out (the data reach the disk when the system writes them back), never
// the last.
//
// A file that members are added to (add) or output is appended to (append) is written in
// place behind its old end. AppendGuard makes that all or nothing and one writer at a time:
// it holds the file's advisory lock (flock, exclusive) from before the first byte is read
// until the job is done with the file, and a failure cuts the file back to the length it had.
// A job killed while it appends (kill -9, a power cut) cannot cut back: the file keeps the
// part written, behind its old content.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "support/status.hpp"

namespace vesk {

enum class SyncToDisk : bool { kNo = false, kYes = true };

// fsync of an open file, or of the file or directory a path names. Files that cannot be
// synced (pipes, terminals, devices) pass. Os(errno) when the system reports a failure.
Status SyncDescriptor(int fd);
Status SyncPath(const std::string& path);
// fsync of the directory that holds path, so that a name made or changed in it is on disk.
Status SyncDirectoryOf(const std::string& path);

class AppendGuard {
 public:
  AppendGuard() = default;
  // A guard that was neither finished nor abandoned abandons: the file is cut back.
  ~AppendGuard();
  AppendGuard(AppendGuard&& other) noexcept;
  AppendGuard& operator=(AppendGuard&& other) noexcept;
  AppendGuard(const AppendGuard&) = delete;
  AppendGuard& operator=(const AppendGuard&) = delete;

  // Takes the file `name` for appending. A regular file is opened and locked: when another
  // job holds the lock, the job waits for it (with tell_waiting, note 1138 names the file). A file that does
  // not exist yet is made empty, so that it can be locked; it goes again when the job fails.
  // Other files (devices, pipes) get a guard that does nothing. Os(errno) when the file cannot
  // be opened for writing.
  static Result<AppendGuard> Take(const std::string& name, bool tell_waiting);

  bool active() const { return fd_ >= 0; }
  // The file's length when it was taken.
  off_t old_length() const { return length_; }

  // The writing succeeded and the file is closed: with sync, its data go to disk first (on
  // failure the file is cut back and Os(errno) returned). The lock is released.
  Status Finish(SyncToDisk sync);
  // The writing failed (the file's writer is closed or gone): the file is cut back to its old
  // length, or removed when the guard made it. The lock is released.
  void Abandon();

 private:
  void Release();

  int fd_ = -1;
  std::string name_;
  off_t length_ = 0;
  bool made_ = false;
};

}  // namespace vesk
