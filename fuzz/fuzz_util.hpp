// Helpers shared by the fuzz targets: the entry point's declaration, a check that stops the
// run with a message, files in memory that the record layer can open by name, and the
// support files the parser needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/bytes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace vesk::fuzz {

// Inputs above this size are passed over: every decoder and parser works on far less.
inline constexpr std::size_t kMaxInput = 1 << 20;

// Stops the run (abort) with the condition's text and the location: a finding.
[[noreturn]] void Fail(const char* what, const char* file, int line);
#define FUZZ_CHECK(condition)                                             \
  do {                                                                    \
    if (!(condition)) ::vesk::fuzz::Fail(#condition, __FILE__, __LINE__); \
  } while (false)

// A file in memory (memfd) with a path that open() accepts, so the record layer reads and
// writes it as any disk file. One per target, reused from run to run.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::string& path() const { return path_; }
  // Replaces the contents.
  void Set(ByteSpan bytes);
  Bytes Get() const;

 private:
  int fd_ = -1;
  std::string path_;
};

// The key of the encrypted containers among the seeds. They are written, and read, with the
// cheap key derivation of KdfSettings::Cheap(), so that a run stays fast; a reader under it
// refuses a container asking for more.
inline constexpr const char* kFuzzKey = "fuzz key";

// The bytes of an input, taken apart front to back: option bytes, then the rest. Reads past
// the end give 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data, size) {}
  std::uint8_t Byte() { return pos_ < data_.size() ? data_[pos_++] : 0; }
  std::uint32_t Be16() { return (std::uint32_t{Byte()} << 8) | Byte(); }
  std::uint32_t Be24() { return (Be16() << 8) | Byte(); }
  ByteSpan Rest() const { return data_.subspan(pos_); }

 private:
  ByteSpan data_;
  std::size_t pos_ = 0;
};

// The input cut at each occurrence of `separator` (the separator itself dropped).
std::vector<ByteSpan> SplitAt(ByteSpan bytes, std::uint8_t separator);
inline std::string AsText(ByteSpan bytes) { return std::string(bytes.begin(), bytes.end()); }

// The statuses the parameter parser ends with (besides success).
bool ParserStatus(Status s);

// Loads the message file and the definition file beside the running program, once. Aborts
// when they are missing: the targets are built beside them.
void LoadSupportFiles();

}  // namespace vesk::fuzz
