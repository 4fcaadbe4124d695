// Text lines of a parameter or password file.
//
// The parser reads these files only through LineSource, one text line at a time, as the
// record reader hands out the records of a text file: a line ends with LF or CR LF (neither
// is part of it), a last line without LF still counts, and a line longer than
// kMaxParameterLine bytes is cut there, its rest following as the next line.
#pragma once

#include <memory>
#include <string>

#include "support/status.hpp"

namespace vesk {

inline constexpr std::size_t kMaxParameterLine = 266;

class LineSource {
 public:
  virtual ~LineSource() = default;
  // Stores the next line and returns true; false at the end of the file; an OS error status
  // when reading fails.
  virtual Result<bool> Next(std::string& line) = 0;
};

// Opens a text file for reading its lines; an OS error status when it cannot be opened.
Result<std::unique_ptr<LineSource>> OpenTextLines(const std::string& path);

}  // namespace vesk
