// Safe output: a new output file or compressed file is written under a temporary name in its
// target directory and takes its final name only when it is complete, so that a failed or
// interrupted job never leaves a partial file under the final name nor replaces an existing
// file with a broken one.
//
// Overwriting an existing file keeps what its owner set up:
// - a final name that is a symbolic link writes the file the link points to (the link stays
//   a link, and the temporary file is made beside the file it points to);
// - the new file gets the old file's permission bits, owner and group, so that restored data
//   is never readable by more people than before;
// - where the new file could not be the same as the old one in these respects (the job may not
//   give it the old owner or group, the old file carries an access control list) or the old
//   file has further names (hard links), the complete data is copied into the old file in
//   place instead, once everything is written: the file keeps its identity, and every name of
//   it sees the new data.
//
// The copy in place never destroys the only complete copy of the new data. Before it begins,
// the complete temporary file is renamed to ".<name>.XXXXXX.new" (and, with sync, put on
// disk). The copy reserves the room first (fallocate), so that a full file system stops it
// before the old content is touched; where the file system cannot reserve room, the part of
// the new content beyond the old file's end is written first, and a failure there cuts the
// file back to its old length. A copy that fails after it touched the old content keeps the
// ".new" file (kept() names it; the job says so with note 1136); one that is killed (kill -9, a power cut) leaves it
// too. The file itself may then hold a mixture: copying the ".new" file into it (cp, which
// writes into the existing file, so that every name sees the content) completes the job.
//
// With sync, the data are on disk before the file takes its name: the temporary file is
// synced before the rename and its directory after it; a copy in place is synced before the
// ".new" file goes.
//
// The temporary name is hidden (".<name>.XXXXXX") so that wildcard searches pass it over.
// An interrupt (SIGINT, SIGTERM, SIGHUP, SIGPIPE) removes the temporary files still open
// before the program ends with the signal's default action; one that arrives during a copy
// in place waits until the copy is done.
#pragma once

#include <string>

#include "frame/file_safety.hpp"
#include "support/status.hpp"

namespace vesk {

class StagedFile {
 public:
  StagedFile() = default;
  // Removes the temporary file unless it was committed.
  ~StagedFile();
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Whether the file named `final_name` is written through a temporary file: a new file or an
  // existing regular file (also through symbolic links). Devices, pipes and the like are
  // written in place.
  static bool Wanted(const std::string& final_name);

  // Reserves a temporary file beside the file final_name stands for (created empty, with the
  // permissions a new file gets, or those of the file it replaces). Os(errno) when the
  // directory is missing or not writable; Os(EISDIR) when final_name is a directory;
  // Os(EACCES) when final_name exists and may not be written; Os(ELOOP) for a loop of
  // symbolic links. When the file exists and may be written but no new file can be made in
  // its directory, `directory` (if given) receives that directory, so that the caller can
  // name it.
  static Result<StagedFile> Create(const std::string& final_name, std::string* directory = nullptr);

  bool active() const { return !temporary_.empty(); }
  const std::string& temporary() const { return temporary_; }
  // The file that gets the data: the final name with its symbolic links followed.
  const std::string& target() const { return target_; }
  // Whether the commit copies the data into the existing file rather than renaming.
  bool in_place() const { return in_place_; }
  // The file that holds the complete new content after a failed copy in place; empty
  // otherwise.
  const std::string& kept() const { return kept_; }

  // Gives the target the temporary file's data: by renaming it, or by copying it into the
  // existing file (see above); with sync, on disk. Os(errno) on failure; the temporary file is
  // removed, except after a copy in place that failed once it had touched the old content
  // (kept() names it then).
  Status Commit(SyncToDisk sync = SyncToDisk::kYes);
  // Removes the temporary file.
  void Discard();

 private:
  Status CommitInPlace(SyncToDisk sync);
  Status CopyIntoTarget(SyncToDisk sync, bool& touched);

  std::string target_;
  std::string temporary_;
  std::string kept_;
  bool in_place_ = false;
  int slot_ = -1;  // entry in the interrupt cleanup list, -1 none
};

}  // namespace vesk
