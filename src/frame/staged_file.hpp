// Safe output: a new output file or compressed file is written under a temporary name in its
// target directory and renamed into place only when it is complete, so that a failed or
// interrupted job never leaves a partial file under the final name nor replaces an existing
// file with a broken one.
//
// The temporary name is hidden (".<name>.XXXXXX") so that wildcard searches pass it over.
// An interrupt (SIGINT, SIGTERM, SIGHUP, SIGPIPE) removes the temporary files still open
// before the program ends with the signal's default action.
#pragma once

#include <string>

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
  // existing regular file. Devices, pipes and the like are written in place.
  static bool Wanted(const std::string& final_name);

  // Reserves a temporary file beside final_name (created empty, with the permissions a new
  // file gets). Os(errno) when the directory is missing or not writable; Os(EISDIR) when
  // final_name is a directory; Os(EACCES) when final_name exists and may not be written.
  static Result<StagedFile> Create(const std::string& final_name);

  bool active() const { return !temporary_.empty(); }
  const std::string& temporary() const { return temporary_; }
  const std::string& final_name() const { return final_name_; }

  // Renames the temporary file to the final name. Os(errno) on failure (the temporary file
  // is then removed).
  Status Commit();
  // Removes the temporary file.
  void Discard();

 private:
  std::string final_name_;
  std::string temporary_;
  int slot_ = -1;  // entry in the interrupt cleanup list, -1 none
};

}  // namespace vesk
