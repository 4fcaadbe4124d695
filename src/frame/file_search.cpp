// Wildcard search, same-file check and deletion on Linux.
#include "frame/file_search.hpp"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/system.hpp"

namespace vesk {
namespace {

// Names that end in this extension are passed over by FindNextMatch, with or without wildcards in
// the pattern.
constexpr std::string_view kLinkExtension = ".lnk";

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// fnmatch knows bracket expressions and backslash escapes; only '*' and '?' are wildcards
// here, so everything else is escaped.
std::string FnmatchPattern(std::string_view component) {
  // Example: the component "a[1]*" becomes "a\[1\]*", so fnmatch takes the brackets literally and
  // only the star matches.
  std::string out;
  for (char c : component) {
    if (c == '[' || c == ']' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// stat follows a symbolic link, so a link to a regular file counts as a regular file.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// lstat does not follow links, so a dangling symbolic link still exists here.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool HasWildcards(std::string_view pattern) {
  const auto slash = pattern.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  return last.find_first_of("*?") != std::string_view::npos;
}

void FileSearch::Close() {
  active_ = false;
  wildcard_ = false;
  pattern_.clear();
  directory_.clear();
  entries_.clear();
  next_ = 0;
}

// A pattern without wildcards gives one entry, the name itself, or kEndOfData when nothing of that
// name exists. A wildcard pattern lists its directory, or "." when it has none; a missing
// directory is kEndOfData, not an error. The entries are sorted, so matches come in name order.
Status FileSearch::Start(std::string_view pattern) {
  Close();
  pattern_ = std::string(pattern);
  const auto slash = pattern.rfind('/');
  std::string_view last = pattern;
  if (slash != std::string_view::npos) {
    directory_ = std::string(pattern.substr(0, slash + 1));
    last = pattern.substr(slash + 1);
  }
  wildcard_ = HasWildcards(pattern);
  if (!wildcard_) {
    if (!Exists(pattern_)) return kEndOfData;
    entries_.emplace_back(last);
  } else {
    const std::string dir = directory_.empty() ? std::string(".") : directory_;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
      const int e = errno;
      if (e == ENOENT || e == ENOTDIR) return kEndOfData;
      return Status::Os(static_cast<std::uint32_t>(e));
    }
    const std::string match = FnmatchPattern(last);
    while (const dirent* entry = readdir(d)) {
      const std::string_view name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;  // hidden, and "." and ".."
      if (fnmatch(match.c_str(), entry->d_name, 0) == 0) entries_.emplace_back(name);
    }
    closedir(d);
    std::sort(entries_.begin(), entries_.end());
  }
  active_ = true;
  return Status::Ok();
}

// kSearchClose only closes the search. An empty pattern matches once, leaving slot unchanged, then
// gives kEndOfData. kSearchQuery only reports whether the pattern has wildcards. While a search is
// active, the pattern must stay the same, or the result is Internal.
Status FindNextMatch(FileSearch& search, std::int32_t& state, std::string_view pattern, std::string& slot) {
  if (state == kSearchClose) {
    search.Close();
    return Status::Ok();
  }
  if (pattern.empty()) {
    if (state == kSearchMatched) return kEndOfData;
    state = kSearchMatched;
    return Status::Ok();
  }
  if (state == kSearchQuery) {
    state = kSearchMatched;
    return HasWildcards(pattern) ? kHasWildcards : Status::Ok();
  }
  if (!search.active_) {
    RETURN_IF_ERROR(search.Start(pattern));
  } else if (search.pattern_ != pattern) {
    return Status::Internal();
  }
  while (search.next_ < search.entries_.size()) {
    const std::string& name = search.entries_[search.next_++];
    if (EndsWith(name, kLinkExtension)) continue;
    const std::string path = search.directory_ + name;
    // An entry of a pattern without wildcards is taken even when it is a directory.
    if (search.wildcard_ && !IsRegularFile(path)) continue;  // directories, devices, pipes
    state = kSearchMatched;
    slot = FullPath(path);
    return Status::Ok();
  }
  // The search closes at its end, so the next call starts the pattern over.
  search.Close();
  return kEndOfData;
}

Status CheckSameFile(std::string_view a, std::string_view b) {
  // An empty name, as for a standard stream, never counts as the same file.
  if (a.empty() || b.empty()) return Status::Ok();
  if (FullPath(a) == FullPath(b)) return kSameFile;
  struct stat sa {};
  struct stat sb {};
  // A file that cannot be stat'ed, such as an output not yet made, is taken as different.
  if (stat(std::string(a).c_str(), &sa) != 0 || stat(std::string(b).c_str(), &sb) != 0) return Status::Ok();
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? kSameFile : Status::Ok();
}

Status DeleteMatchingFiles(const std::vector<std::string>& names) {
  FileSearch search;
  for (const std::string& name : names) {
    // An empty name ends the list.
    if (name.empty()) break;
    std::int32_t state = kSearchFirst;
    std::string slot;
    for (;;) {
      const Status s = FindNextMatch(search, state, name, slot);
      if (s == kEndOfData) break;
      // The first failure closes the search and returns kDeleteFailed; the files already deleted
      // stay deleted.
      if (!s.ok() || unlink(slot.c_str()) != 0) {
        search.Close();
        return kDeleteFailed;
      }
    }
  }
  return Status::Ok();
}

Status DeleteFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    // The loop stops at the first failed unlink, and the earlier paths stay deleted.
    if (unlink(path.c_str()) != 0) return kDeleteFailed;
  }
  return Status::Ok();
}

}  // namespace vesk
