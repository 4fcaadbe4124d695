// Shared test helpers: temporary directories, files, the corpus, running the programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/hex_digits.hpp"
#include "support/status.hpp"

namespace vesk {

// Lets GoogleTest print statuses in failures.
inline void PrintTo(const Status& s, std::ostream* os) { *os << s.ToString(); }

namespace testing {

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Hexadecimal text as bytes: "00 06 69 41" -> {0x00, 0x06, 0x69, 0x41}. Characters other
// than digits (blanks, line breaks) are passed over; a last odd digit is dropped.
inline std::vector<std::uint8_t> Hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : text) {
    const int v = HexDigitValue(static_cast<unsigned char>(c));
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& data);
void WriteFileText(const std::string& path, const std::string& text);
std::string ReadFileText(const std::string& path);

// Where the shared corpus of real record files is looked for: the environment variable
// VESK_CORPUS, else the folder the build was configured with (VESK_CORPUS_DIR, by default
// ../shared/corpus beside the repository).
std::string CorpusLocation();
// That folder, or nullopt when it is absent.
std::optional<std::string> CorpusDir();
// Records the running test as skipped for want of the corpus; after the run ctest lists
// these tests once, with the reason (tests/corpus_notice.cmake).
void NoteCorpusSkip();
// Skips the test with a visible message when the corpus is absent.
#define VESK_REQUIRE_CORPUS(var)                                                                \
  auto var##_opt = ::vesk::testing::CorpusDir();                                                \
  if (!var##_opt) {                                                                             \
    ::vesk::testing::NoteCorpusSkip();                                                          \
    GTEST_SKIP() << "no corpus at " << ::vesk::testing::CorpusLocation()                        \
                 << " (set VESK_CORPUS or configure with -DVESK_CORPUS_DIR=...): test skipped"; \
  }                                                                                             \
  const std::string var = *var##_opt

// Where the built programs and support files are.
std::string BinDir();
std::string SourceDir();

struct RunResult {
  int exit_code = -1;  // the process's exit status (0..255), or -1 when it did not exit
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string out;     // standard output
  std::string err;     // standard error
};
// Runs a program with arguments (no shell), optional standard input and extra environment
// settings (name -> value; an empty value unsets the name).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stdin_text = {}, const std::map<std::string, std::string>& env = {},
                     const std::string& cwd = {});

}  // namespace testing
}  // namespace vesk
