// Helpers shared by the fuzz targets.
#include "fuzz_util.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "messages/message_file.hpp"
#include "support/support_files.hpp"

namespace vesk::fuzz {

// Prints the failed condition with its place and flushes stderr before abort(), so the message
// reaches the log before the process dies and the fuzzer records the input as a crash.
void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
  std::fflush(stderr);
  std::abort();
}

// memfd_create gives a file that lives only in memory; the /proc/self/fd path lets code that opens
// files by name reach it. A failed creation stops the run at once, because every later use needs
// the descriptor.
MemoryFile::MemoryFile(const char* name) : fd_(memfd_create(name, 0)) {
  FUZZ_CHECK(fd_ >= 0);
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() { close(fd_); }

// Truncating first means a shorter input leaves none of the previous run's tail behind. pwrite at
// explicit offsets handles partial writes; a write of zero bytes would never advance `done`, so
// the check requires progress.
void MemoryFile::Set(ByteSpan bytes) {
  FUZZ_CHECK(ftruncate(fd_, 0) == 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    FUZZ_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
}

// pread from an explicit offset ignores the descriptor's file position, so reads are unaffected by
// whatever the record layer did with that position; 64 KiB chunks are read until pread returns 0
// at the end.
Bytes MemoryFile::Get() const {
  Bytes out;
  std::uint8_t buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd_, buffer, sizeof buffer, at);
    FUZZ_CHECK(n >= 0);
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
    at += n;
  }
  return out;
}

// The loop runs one step past the last byte so the final part is always added: n separators give n
// + 1 parts, and empty input gives one empty part. For example "a,,b" split at ',' gives "a", ""
// and "b".
std::vector<ByteSpan> SplitAt(ByteSpan bytes, std::uint8_t separator) {
  std::vector<ByteSpan> parts;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == separator) {
      parts.push_back(bytes.subspan(begin, i - begin));
      begin = i + 1;
    }
  }
  return parts;
}

// Any operating-system or internal status counts as a parser ending, besides the listed message
// numbers.
bool ParserStatus(Status s) {
  if (s.is_os_error() || s.internal()) return true;
  // 95: a password file without a password line.
  for (std::uint32_t n : {20u, 22u, 29u, 33u, 34u, 35u, 81u, 82u, 89u, 90u, 95u, 112u, 113u, 114u, 115u}) {
    if (s.raw() == n) return true;
  }
  return false;
}

void LoadSupportFiles() {
  // The static local is initialised once, so only the first call redirects standard input and
  // loads the files. Any failed check aborts, so later calls can rely on the files being loaded.
  static const bool loaded = [] {
    // Nothing a target does may wait for input: a name that stands for the standard input
    // reads an empty file.
    const int null = open("/dev/null", O_RDONLY);
    FUZZ_CHECK(null >= 0 && dup2(null, STDIN_FILENO) == STDIN_FILENO);
    close(null);
    FUZZ_CHECK(SetProgramPath("").ok());
    auto paths = LocateSupportFiles();
    FUZZ_CHECK(paths.ok());
    FUZZ_CHECK(LoadMessageFile(paths->message_file, 1033).ok());
    FUZZ_CHECK(LoadDefinitionFile(paths->definition_file).ok());
    return true;
  }();
  (void)loaded;
}

}  // namespace vesk::fuzz
