// Input selection: the files that a name with wildcards stands for, the check that two
// names do not denote one file, and the deletion of processed files.
//
// Wildcards are '*' and '?' in the last component of a name; a name without them stands
// for itself. With a wildcard, only regular files whose names do not begin with '.' (hidden)
// match, in sorted (byte) order; names ending in ".lnk" never match.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/status.hpp"

namespace vesk {

// Search states, owned by the caller of FindNextMatch.
inline constexpr std::int32_t kSearchQuery = 0;           // only ask whether the name has wildcards
inline constexpr std::int32_t kSearchFirst = 1;           // before the first match of a name
inline constexpr std::int32_t kSearchMatched = 3;         // after a match
inline constexpr std::int32_t kSearchClose = 0x7FFFFFFF;  // end the search

// True when the last component of the name holds '*' or '?'.
bool HasWildcards(std::string_view pattern);

// The search context of one name at a time. The matches of a wildcard are read from the
// directory when the search starts, so files created meanwhile do not join it.
class FileSearch {
 public:
  FileSearch() = default;
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;

  bool active() const { return active_; }
  void Close();

 private:
  friend Status FindNextMatch(FileSearch& search, std::int32_t& state, std::string_view pattern, std::string& slot);
  Status Start(std::string_view pattern);

  bool active_ = false;
  bool wildcard_ = false;
  std::string pattern_;
  std::string directory_;  // the pattern's directory with its trailing '/', or empty
  std::vector<std::string> entries_;
  std::size_t next_ = 0;
};

// The next file that pattern stands for.
// - state kSearchClose: ends the search; status 0.
// - empty pattern: status 0 once (state not kSearchMatched; the slot is left as it is, an
//   empty name stands for the standard stream), then kEndOfData.
// - state kSearchQuery: kHasWildcards or 0, nothing searched; state becomes kSearchMatched.
// - otherwise: status 0 with the full path of the next match in slot and state
//   kSearchMatched; kEndOfData when no further file matches (a caller that gets it while the
//   state is still kSearchFirst had no match at all); Os(errno) when the directory cannot be
//   read for another reason than its absence; Internal when a search of another name is
//   still active.
Status FindNextMatch(FileSearch& search, std::int32_t& state, std::string_view pattern, std::string& slot);

// Status 85 when both names denote one file: equal full paths, or both exist with the same
// device and inode. An empty name (a standard stream) never conflicts.
Status CheckSameFile(std::string_view a, std::string_view b);

// Deletes every file that matches each name, up to the first empty name. Status 103 when a
// match cannot be deleted (the deletion stops there) or a name cannot be searched.
Status DeleteMatchingFiles(const std::vector<std::string>& names);

// Deletes the files named (full paths, as the job recorded them); 103 at the first failure.
Status DeleteFiles(const std::vector<std::string>& paths);

}  // namespace vesk
